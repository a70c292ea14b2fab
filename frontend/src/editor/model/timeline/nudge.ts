// Nudging the chosen overlays, markers, sound layers and caption phrases by whole frames.
import { phraseMove, type TimedPhrase, type TimedWord, type WordTiming } from "./captions";
import type { LaneId } from "./lanes";
import { layerLane, nudgeShift, overlayLane, shiftItems, type TimedLayer, type TimedMarker, type TimedOverlay } from "./ripple";

export interface NudgeChoice {
  overlays?: readonly string[];
  layers?: readonly string[];
  markers?: readonly string[];
  phrases?: readonly number[];
}

export interface Nudged<O, L, M, W extends TimedWord> {
  overlays: O[];
  layers: L[];
  markers: M[];
  timings: WordTiming<W>[];
  byMs: number;
  describing: string;
}

const counted = (n: number, one: string, many: string) => (n === 1 ? one : `${n} ${many}`);

export function nudge<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker, W extends TimedWord>(
  items: { overlays: O[]; layers: L[]; markers: M[]; phrases: readonly TimedPhrase<W>[]; lengthMs: number },
  choice: NudgeChoice,
  frames: number,
  options: { frameRate?: number | null; locked?: ReadonlySet<LaneId> } = {},
): Nudged<O, L, M, W> | null {
  const locked = options.locked ?? new Set<LaneId>();
  const overlays = items.overlays.filter((o) => choice.overlays?.includes(o.id) && !locked.has(overlayLane(o.kind)));
  const layers = items.layers.filter((l) => choice.layers?.includes(l.id) && !locked.has(layerLane(l.kind)));
  const markers = items.markers.filter((m) => choice.markers?.includes(m.id));
  const phrases = locked.has("captions") ? [] : (choice.phrases ?? []).filter((p) => items.phrases[p]?.words.length);
  const starts = [
    ...overlays.map((o) => o.range.start),
    ...layers.map((l) => l.range.start),
    ...markers.map((m) => m.atMs),
    ...phrases.map((p) => items.phrases[p].words[0].range.start),
  ];
  const ends = [
    ...overlays.map((o) => o.range.end),
    ...layers.map((l) => l.range.end),
    ...markers.map((m) => m.atMs + m.durationMs),
    ...phrases.map((p) => items.phrases[p].words[items.phrases[p].words.length - 1].range.end),
  ];
  if (starts.length === 0) return null;
  let by = nudgeShift(Math.min(...starts), Math.max(...ends), frames, items.lengthMs, options.frameRate);
  if (phrases.length > 0) by = phraseMove(items.phrases, phrases, by, items.lengthMs);
  if (by === 0) return null;
  const timings: WordTiming<W>[] = [];
  for (const p of [...phrases].sort((a, b) => a - b)) {
    for (const word of items.phrases[p].words) {
      const shift = word.shift ?? { startMs: 0, endMs: 0 };
      timings.push({ kind: "wordTiming", word, startShiftMs: shift.startMs + by, endShiftMs: shift.endMs + by });
    }
  }
  const moved = shiftItems(
    { overlays: items.overlays, layers: items.layers, markers: items.markers },
    { overlays: overlays.map((o) => o.id), layers: layers.map((l) => l.id), markers: markers.map((m) => m.id) },
    by,
  );
  const others = overlays.length + layers.length + markers.length;
  let describing: string;
  if (phrases.length === 0) {
    const kinds = [overlays.length, layers.length, markers.length].filter((n) => n > 0).length;
    const what =
      kinds > 1
        ? `${others} items`
        : overlays.length > 0
          ? counted(overlays.length, "an overlay", "overlays")
          : layers.length > 0
            ? counted(layers.length, "a sound", "sounds")
            : counted(markers.length, "a marker", "markers");
    describing = `nudging ${what}`;
  } else if (others === 0) {
    describing = `nudging ${counted(phrases.length, "a caption", "captions")}`;
  } else {
    describing = `nudging ${others + phrases.length} items`;
  }
  return { ...moved, timings, byMs: by, describing };
}
