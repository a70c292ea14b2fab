import type { Rect } from "../model/view";

/** Absolute placement of a rectangle given in shares of its container. */
export const place = (rect: Rect) => ({
  position: "absolute" as const,
  left: `${rect.x * 100}%`,
  top: `${rect.y * 100}%`,
  width: `${rect.width * 100}%`,
  height: `${rect.height * 100}%`,
});
