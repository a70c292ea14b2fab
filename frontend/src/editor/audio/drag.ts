// The drag maths the timeline uses on sound layers: envelope points and fade handles.
import { LIMITS } from "./gains";
import type { SoundLayer } from "../model/view";

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

/** An envelope point's level after dragging it by some decibels. */
export function dragPointDb(startDb: number, byDb: number): number {
  const r = Math.round((startDb + byDb) * 2) / 2;
  return clamp(r, LIMITS.pointShown.least, LIMITS.pointShown.most);
}

const lengthOf = (layer: Pick<SoundLayer, "range">) => Math.max(0, layer.range.end - layer.range.start);

/** The fade-in after dragging its handle by d ms: never into the fade-out, never past 10 s. */
export function dragFadeIn(layer: Pick<SoundLayer, "range" | "fadeInMs" | "fadeOutMs">, d: number): number {
  const most = Math.max(0, Math.min(LIMITS.fade.most, lengthOf(layer) - layer.fadeOutMs));
  return Math.round(clamp(layer.fadeInMs + d, 0, most));
}

/** The fade-out after dragging its handle by d ms (rightwards shortens it). */
export function dragFadeOut(layer: Pick<SoundLayer, "range" | "fadeInMs" | "fadeOutMs">, d: number): number {
  const most = Math.max(0, Math.min(LIMITS.fade.most, lengthOf(layer) - layer.fadeInMs));
  return Math.round(clamp(layer.fadeOutMs - d, 0, most));
}
