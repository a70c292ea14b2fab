// Sound layers laid over the clip: adding one at the playhead, and the points of its volume over time.
import type { EnvelopePoint, SoundLayer } from "../model/view";
import { envelopeDb, fileSpan, keptPoints, LIMITS, UNKNOWN_LENGTH_MS } from "./gains";

export const LAYER_KINDS = ["voiceover", "music", "effect"] as const;
export type LayerKind = (typeof LAYER_KINDS)[number];

export const LAYER_BUTTONS: Record<LayerKind, string> = { voiceover: "Voiceover", music: "Music cue", effect: "Effect" };

export const POINT_REFUSALS = {
  outside: "Move the playhead over this sound first.",
  full: "A sound carries at most 64 points.",
} as const;

/** The next free "layer-{n}". */
export function nextLayerId(layers: readonly Pick<SoundLayer, "id">[]): string {
  let n = 0;
  for (const l of layers) {
    const m = /^layer-(\d+)$/.exec(l.id);
    if (m) n = Math.max(n, Number(m[1]));
  }
  return `layer-${n + 1}`;
}

export interface PickedSound {
  path: string;
  url: string | null;
  durationMs: number | null;
}

/** A new layer at the playhead lasting its file (5 s when unknown), ending by the clip's end; null when nothing fits. */
export function newLayer(
  layers: readonly SoundLayer[],
  kind: LayerKind,
  file: PickedSound,
  atMs: number,
  clipMs: number,
): SoundLayer | null {
  const start = Math.max(0, Math.round(atMs));
  const length = file.durationMs && file.durationMs > 0 ? file.durationMs : UNKNOWN_LENGTH_MS;
  const end = Math.min(Math.round(clipMs), start + Math.round(length));
  if (end <= start) return null;
  return {
    id: nextLayerId(layers),
    kind,
    path: file.path,
    url: file.url,
    range: { start, end },
    fromMs: 0,
    gainDb: 0,
    fadeInMs: 0,
    fadeOutMs: 0,
    muted: false,
    envelope: [],
    beatsMs: null,
  };
}

/** Why no point can be added at the playhead, or null. */
export function pointRefusal(layer: SoundLayer, playheadMs: number): string | null {
  if (playheadMs < layer.range.start || playheadMs > layer.range.end) return POINT_REFUSALS.outside;
  if (keptPoints(layer.envelope).length >= LIMITS.points) return POINT_REFUSALS.full;
  return null;
}

/** The layer with a point at the playhead holding the level the envelope has there; null when refused. */
export function withPointAt(layer: SoundLayer, playheadMs: number): SoundLayer | null {
  if (pointRefusal(layer, playheadMs)) return null;
  const atMs = Math.round(layer.fromMs + (playheadMs - layer.range.start));
  const gainDb = Math.round(envelopeDb(layer, atMs) * 10) / 10;
  const others = layer.envelope.filter((p) => p.atMs !== atMs);
  return { ...layer, envelope: keptPoints([...others, { atMs, gainDb }]) };
}

export function withPointLevel(layer: SoundLayer, index: number, gainDb: number): SoundLayer {
  const points = keptPoints(layer.envelope);
  if (!points[index]) return layer;
  const clamped = Math.min(LIMITS.pointShown.most, Math.max(LIMITS.pointShown.least, Math.round(gainDb * 2) / 2));
  points[index] = { ...points[index], gainDb: clamped };
  return { ...layer, envelope: points };
}

export function withoutPoint(layer: SoundLayer, index: number): SoundLayer {
  return { ...layer, envelope: keptPoints(layer.envelope).filter((_, i) => i !== index) };
}

/** Where a point (file time) shows on the timeline, or where it lies outside the layer. */
export function pointPlace(layer: SoundLayer, point: EnvelopePoint): { atMs: number } | "before" | "after" {
  const span = fileSpan(layer);
  if (point.atMs < span.start) return "before";
  if (point.atMs > span.end) return "after";
  return { atMs: layer.range.start + (point.atMs - layer.fromMs) };
}
