// How the box stage and the preview share the canvas area: side by side when the area is wide,
// the recording above the preview otherwise, each given half.

export interface Size {
  width: number;
  height: number;
}

export const STAGE_GAP = 8;

/** The four box colours, in order: box, region outline and pane n all use colour n. */
export const BOX_COLOURS = ["#3b82f6", "#f59e0b", "#10b981", "#ec4899"];

export const boxColour = (index: number) => BOX_COLOURS[index % BOX_COLOURS.length];

export interface StageSplit {
  direction: "beside" | "above";
  /** The room the recording is drawn in (first: left, or on top). */
  stage: Size;
  /** The room the preview is drawn in. */
  preview: Size;
}

/** The canvas area cut in two halves with a gap between them. */
export function stageSplit(room: Size): StageSplit {
  const width = Math.max(0, room.width);
  const height = Math.max(0, room.height);
  if (width >= height) {
    const half = { width: Math.max(0, Math.floor((width - STAGE_GAP) / 2)), height };
    return { direction: "beside", stage: half, preview: half };
  }
  const half = { width, height: Math.max(0, Math.floor((height - STAGE_GAP) / 2)) };
  return { direction: "above", stage: half, preview: half };
}

/** The largest box of that aspect (width / height) that fits the room. */
export function fitInside(aspect: number, room: Size): Size {
  if (!(aspect > 0) || room.width <= 0 || room.height <= 0) return { width: 0, height: 0 };
  let height = room.height;
  let width = height * aspect;
  if (width > room.width) {
    width = room.width;
    height = width / aspect;
  }
  return { width: Math.floor(width), height: Math.floor(height) };
}
