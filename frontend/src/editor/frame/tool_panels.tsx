// Tool id → the panel it opens. Each panel's owner adds its line here.
import type { ComponentType } from "react";
import { AudioPanel } from "../audio/audio_panel";
import { CaptionsPanel } from "../captions/panel";
import { FollowTool, FramingTool } from "../framing/placed";
import { TidyPanel } from "../transcript/tidy_panel";
import { InspectorPanel } from "../inspector/inspector";
import { MarkersPanel } from "../markers/markers_panel";
import { DetailsPanel } from "../details/details_panel";
import { HistoryPanel } from "../history/history_panel";
import { BrandPanel } from "../brand/brand_panel";
import { BrollPanel } from "../broll/broll_panel";
import { TextPanel } from "../overlays/text_panel";
import { MediaPanel } from "../overlays/media_panel";

export type PanelRegistry = Readonly<Record<string, ComponentType>>;

export const TOOL_PANELS: PanelRegistry = {
  audio: AudioPanel,
  captions: CaptionsPanel,
  framing: FramingTool,
  follow: FollowTool,
  tidy: TidyPanel,
  inspector: InspectorPanel,
  markers: MarkersPanel,
  wording: DetailsPanel,
  history: HistoryPanel,
  brand: BrandPanel,
  broll: BrollPanel,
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
