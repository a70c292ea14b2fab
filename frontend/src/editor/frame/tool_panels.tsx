// Tool id → the panel it opens. Each panel's owner adds its line here.
import type { ComponentType } from "react";
import { AudioPanel } from "../audio/audio_panel";
import { FollowTool, FramingTool } from "../framing/placed";
import { TidyPanel } from "../transcript/tidy_panel";
import { TextPanel } from "../overlays/text_panel";
import { MediaPanel } from "../overlays/media_panel";

export type PanelRegistry = Readonly<Record<string, ComponentType>>;

export const TOOL_PANELS: PanelRegistry = {
  audio: AudioPanel,
  framing: FramingTool,
  follow: FollowTool,
  tidy: TidyPanel,
  text: TextPanel,
  media: MediaPanel,
};

export function noPanelFor(id: string): string {
  return `No panel for tool: ${id}`;
}

/** Draws the tool's panel; an id the registry lacks stops with its sentence. */
export function ToolPanel({ id, panels = TOOL_PANELS }: { id: string; panels?: PanelRegistry }) {
  const Panel = Object.prototype.hasOwnProperty.call(panels, id) ? panels[id] : undefined;
  if (!Panel) {
    return (
      <p role="alert" className="editor-panel-missing">
        {noPanelFor(id)}
      </p>
    );
  }
  return <Panel />;
}
