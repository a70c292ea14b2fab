// Shapes of framing shared by the timeline's pieces and the framing geometry.

/** A time range in milliseconds. */
export interface Range {
  start: number;
  end: number;
}

/** A window of the source picture: top-left corner and size, as fractions of the picture. */
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** One engine keyframe: the window's top-left corner at a time, and how far it punches in. */
export interface PlanKeyframe {
  timeMs: number;
  x: number;
  y: number;
  punch: number;
}

export interface Pane {
  crop: Rect;
  fitted?: boolean;
}

/** A crop plan: the engine's keyframed window and its layout. */
export interface FramePlan {
  keyframes: PlanKeyframe[];
  layout: string;
  cropWidth: number;
  cropHeight: number;
  panes: Pane[] | unknown;
  frameStrip: number;
  fitted?: boolean;
}

/** A pane's box placed by hand: centre, zoom 1..4, and an optional shape of its own. */
export interface PaneBox {
  x: number;
  y: number;
  zoom: number;
  shape?: number;
}

/** One hand keyframe: the window's centre at a source time. */
export interface ManualKeyframe {
  sourceMs: number;
  x: number;
  y: number;
  punch: number;
}

export interface ManualFraming {
  zoom: number;
  keyframes: ManualKeyframe[];
  automatic: string;
}
