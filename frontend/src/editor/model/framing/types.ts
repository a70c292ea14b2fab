// Shapes of framing shared by the timeline's pieces and the framing geometry.
import type { CropKeyframe, CropPlan, Rect } from "../view";

export type { CropKeyframe, CropPlan, ManualFraming, ManualKeyframe, PaneBox, Range, Rect } from "../view";

/** One pane of a drawn layout: the window of the source it shows. */
export interface Pane {
  crop: Rect;
  fitted?: boolean;
}

export type PlanKeyframe = CropKeyframe;
export type FramePlan = CropPlan;
