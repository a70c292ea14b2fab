// The framing and follow views as the frame places them, each with the editor's command runner.
import { useCommandState } from "../commands/provider";
import { FollowDialog } from "../follow/dialog";
import { FollowPanel } from "../follow/panel";
import { CanvasBarFraming } from "./canvas_bar";
import type { ReactNode } from "react";
import { BoxStageRoom } from "./box_stage";
import { FramingCanvasLayer } from "./canvas_layer";
import "./framing.css";
import { FramingPanel } from "./panel";

export function FramingTool() {
  return <FramingPanel commands={useCommandState()} />;
}

export function FollowTool() {
  return <FollowPanel commands={useCommandState()} />;
}

export function FramingMenus() {
  return <CanvasBarFraming commands={useCommandState()} />;
}

export function FollowDialogPlaced() {
  return <FollowDialog commands={useCommandState()} />;
}

export function FramingLayerPlaced({ width, height }: { width: number; height: number }) {
  return <FramingCanvasLayer commands={useCommandState()} width={width} height={height} />;
}

/** Decides whether the box stage is drawn beside the preview; `children` draws the canvas area with it. */
export function BoxStageRoomPlaced({ children }: { children: (stage: ReactNode | null) => ReactNode }) {
  return <BoxStageRoom commands={useCommandState()}>{children}</BoxStageRoom>;
}
