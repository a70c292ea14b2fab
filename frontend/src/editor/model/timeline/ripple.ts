// Ripple deletes, paste and nudging: pieces and the items laid over them move together.
import type { Range } from "../framing/types";
import { splitAt, uniqueId } from "./edits";
import { layOut, pieceAt, playPieceOf, piecesLength, SHORTEST_ITEM_MS, type SequenceClip } from "./pieces";
import { frameMs, snapToFrame } from "./time";
import type { LaneId } from "./lanes";

export interface TimedOverlay {
  id: string;
  kind: string;
  range: Range;
  fromMs: number;
}

export interface TimedLayer {
  id: string;
  kind: string;
  range: Range;
  fromMs: number;
}

export interface TimedMarker {
  id: string;
  atMs: number;
  durationMs: number;
}

export interface TimelineItems<O extends TimedOverlay = TimedOverlay, L extends TimedLayer = TimedLayer, M extends TimedMarker = TimedMarker> {
  clips: SequenceClip[];
  overlays: O[];
  layers: L[];
  markers: M[];
}

export function overlayLane(kind: string): LaneId {
  return kind === "video" ? "broll" : kind === "text" ? "text" : "overlay";
}

export function layerLane(kind: string): LaneId {
  return kind === "voiceover" ? "voiceover" : kind === "music" ? "music" : "sfx";
}

/** A ranged item pulled into a gap, or null when it becomes shorter than 100 ms. */
function pullRange<T extends { range: Range; fromMs: number }>(item: T, gap: Range, advances: boolean): T | null {
  const length = gap.end - gap.start;
  const { start, end } = item.range;
  if (end <= gap.start) return item;
  if (start >= gap.end) return { ...item, range: { start: start - length, end: end - length } };
  const range = { start: Math.min(start, gap.start), end: end <= gap.end ? gap.start : end - length };
  if (range.end - range.start < SHORTEST_ITEM_MS) return null;
  const fromMs = advances && start > gap.start ? item.fromMs + (gap.end - start) : item.fromMs;
  return { ...item, range, fromMs };
}

function pullMarker<M extends TimedMarker>(marker: M, gap: Range): M | null {
  const length = gap.end - gap.start;
  const end = marker.atMs + marker.durationMs;
  if (marker.atMs >= gap.end) return { ...marker, atMs: marker.atMs - length };
  if (marker.atMs >= gap.start) return null;
  if (end <= gap.start) return marker;
  return { ...marker, durationMs: end > gap.end ? marker.durationMs - length : gap.start - marker.atMs };
}

/** Pulls every item after a gap in; items on locked lanes are left alone. */
export function closeGap<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker>(
  items: Omit<TimelineItems<O, L, M>, "clips">,
  gap: Range,
  locked: ReadonlySet<LaneId> = new Set(),
): Omit<TimelineItems<O, L, M>, "clips"> {
  if (gap.end <= gap.start) return items;
  const kept = <T,>(list: (T | null)[]) => list.filter((item): item is T => item !== null);
  return {
    overlays: kept(items.overlays.map((o) => (locked.has(overlayLane(o.kind)) ? o : pullRange(o, gap, o.kind === "video")))),
    layers: kept(items.layers.map((l) => (locked.has(layerLane(l.kind)) ? l : pullRange(l, gap, true)))),
    markers: kept(items.markers.map((m) => pullMarker(m, gap))),
  };
}

/** Deletes the pieces, latest first, pulling in what lies after each. */
export function rippleDeletePieces<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker>(
  state: TimelineItems<O, L, M>,
  ids: readonly string[],
  locked: ReadonlySet<LaneId> = new Set(),
): TimelineItems<O, L, M> {
  const doomed = state.clips.filter((clip) => ids.includes(clip.id)).sort((a, b) => b.timelineStartMs - a.timelineStartMs);
  let next: TimelineItems<O, L, M> = { ...state, clips: layOut(state.clips) };
  for (const clip of doomed) {
    const before = piecesLength(next.clips);
    const clips = layOut(next.clips.filter((c) => c.id !== clip.id));
    const start = next.clips.find((c) => c.id === clip.id)?.timelineStartMs ?? clip.timelineStartMs;
    const gap = { start, end: start + (before - piecesLength(clips)) };
    next = { clips, ...closeGap(next, gap, locked) };
  }
  return next;
}

/** Makes a point a cut: the piece under it is split there, or the point moves to its nearer edge. */
function cutPoint(clips: SequenceClip[], t: number, frameRate?: number | null): { clips: SequenceClip[]; at: number } {
  const length = piecesLength(clips);
  const under = pieceAt(clips.map(playPieceOf), t);
  if (!under || t <= under.clip.start || t >= under.clip.end) return { clips, at: Math.min(length, Math.max(0, t)) };
  const split = splitAt(clips, t, frameRate);
  const first = split.find((clip) => clip.id === under.clipId);
  if (split.length > clips.length && first) return { clips: split, at: first.timelineEndMs };
  const nearer = t - under.clip.start <= under.clip.end - t ? under.clip.start : under.clip.end;
  return { clips, at: nearer };
}

/** Deletes the timeline between In and Out and pulls everything after it in; null when nothing would change. */
export function rippleDeleteRange<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker>(
  state: TimelineItems<O, L, M>,
  range: Range,
  options: { frameRate?: number | null; locked?: ReadonlySet<LaneId> } = {},
): TimelineItems<O, L, M> | null {
  let clips = layOut(state.clips);
  const before = piecesLength(clips);
  const first = cutPoint(clips, Math.min(range.start, range.end), options.frameRate);
  const second = cutPoint(first.clips, Math.max(range.start, range.end), options.frameRate);
  clips = second.clips;
  const inPoint = Math.min(first.at, second.at);
  const outPoint = Math.max(first.at, second.at);
  const kept = clips.filter((clip) => clip.timelineEndMs <= inPoint || clip.timelineStartMs >= outPoint);
  if (kept.length === 0 || kept.length === clips.length) return null;
  const taken = new Set<string>();
  const renamed = kept.map((clip) => {
    const id = uniqueId(clip.id, taken);
    taken.add(id);
    return id === clip.id ? clip : { ...clip, id };
  });
  const after = layOut(renamed);
  const gap = { start: inPoint, end: inPoint + (before - piecesLength(after)) };
  return { clips: after, ...closeGap(state, gap, options.locked) };
}

export interface PasteResult<O, L, M> extends TimelineItems<O & TimedOverlay, L & TimedLayer, M & TimedMarker> {
  skipped: number;
  /** The pasted items by their places in the new lists. */
  selection: string[];
}

function freshId(prefix: string, taken: ReadonlySet<string>, from: number): [string, number] {
  let n = from;
  while (taken.has(`${prefix}-${n}`)) n += 1;
  return [`${prefix}-${n}`, n + 1];
}

/** Pastes what the clipboard holds at the playhead. */
export function paste<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker>(
  state: TimelineItems<O, L, M>,
  clipboard: TimelineItems<O, L, M>,
  playheadMs: number,
  options: { frameRate?: number | null; locked?: ReadonlySet<LaneId> } = {},
): PasteResult<O, L, M> {
  const locked = options.locked ?? new Set<LaneId>();
  const at = snapToFrame(playheadMs, options.frameRate);
  let { clips, overlays, layers, markers } = { ...state, clips: layOut(state.clips) };
  const selection: string[] = [];
  let pasted = 0;

  if (clipboard.clips.length > 0 && !locked.has("video")) {
    const before = piecesLength(clips);
    const under = pieceAt(clips.map(playPieceOf), at);
    const index = under ? clips.findIndex((clip) => clip.id === under.clipId) + 1 : clips.length;
    const after = under ? under.clip.end : before;
    const taken = new Set(clips.map((clip) => clip.id));
    let n = 0;
    const fresh = clipboard.clips.map((clip) => {
      const [id, next] = freshId("pasted-clip", taken, n);
      n = next;
      return { ...clip, id };
    });
    clips = layOut([...clips.slice(0, index), ...fresh, ...clips.slice(index)]);
    const added = piecesLength(clips) - before;
    overlays = overlays.map((o) => (!locked.has(overlayLane(o.kind)) && o.range.start >= after ? shiftRange(o, added) : o));
    layers = layers.map((l) => (!locked.has(layerLane(l.kind)) && l.range.start >= after ? shiftRange(l, added) : l));
    markers = markers.map((m) => (m.atMs >= after ? { ...m, atMs: m.atMs + added } : m));
    fresh.forEach((_, k) => selection.push(`clip-${index + k}`));
    pasted += fresh.length;
  }

  const length = piecesLength(clips);
  const newOverlays = clipboard.overlays.filter((o) => !locked.has(overlayLane(o.kind)));
  const newLayers = clipboard.layers.filter((l) => !locked.has(layerLane(l.kind)));
  const starts = [...newOverlays.map((o) => o.range.start), ...newLayers.map((l) => l.range.start), ...clipboard.markers.map((m) => m.atMs)];
  if (starts.length > 0) {
    const shift = at - Math.min(...starts);
    const clipped = <T extends { range: Range }>(item: T): T | null => {
      const range = { start: item.range.start + shift, end: Math.min(length, item.range.end + shift) };
      return range.end - range.start < SHORTEST_ITEM_MS ? null : { ...item, range };
    };
    const place = <T extends { id: string }>(list: T[], fresh: (T | null)[], prefix: string, kind: string) => {
      const taken = new Set(list.map((item) => item.id));
      let n = 0;
      const added: T[] = [];
      for (const item of fresh) {
        if (!item) continue;
        const [id, next] = freshId(prefix, taken, n);
        n = next;
        added.push({ ...item, id });
      }
      added.forEach((_, k) => selection.push(`${kind}-${list.length + k}`));
      pasted += added.length;
      return [...list, ...added];
    };
    overlays = place(overlays, newOverlays.map(clipped), "pasted-overlay", "overlay");
    markers = place(
      markers,
      clipboard.markers.map((m) => {
        const atMs = m.atMs + shift;
        return atMs > length ? null : { ...m, atMs, durationMs: Math.min(m.durationMs, length - atMs) };
      }),
      "pasted-marker",
      "marker",
    );
    layers = place(layers, newLayers.map(clipped), "pasted-layer", "layer");
  }
  const held = clipboard.clips.length + clipboard.overlays.length + clipboard.layers.length + clipboard.markers.length;
  return { clips, overlays, layers, markers, skipped: held - pasted, selection };
}

function shiftRange<T extends { range: Range }>(item: T, by: number): T {
  return { ...item, range: { start: item.range.start + by, end: item.range.end + by } };
}

/** How far a set of items starting at earliest and ending at latest moves for n frames, kept inside the clip. */
export function nudgeShift(earliest: number, latest: number, frames: number, lengthMs: number, frameRate?: number | null): number {
  const wanted = snapToFrame(earliest + frames * frameMs(frameRate), frameRate) - earliest;
  return boundedShift(wanted, -earliest, lengthMs - latest);
}

function boundedShift(value: number, low: number, high: number): number {
  return low > high ? 0 : Math.min(high, Math.max(low, value));
}

export function shiftItems<O extends TimedOverlay, L extends TimedLayer, M extends TimedMarker>(
  items: Omit<TimelineItems<O, L, M>, "clips">,
  chosen: { overlays?: readonly string[]; layers?: readonly string[]; markers?: readonly string[] },
  by: number,
): Omit<TimelineItems<O, L, M>, "clips"> {
  const moves = (ids: readonly string[] | undefined, id: string) => by !== 0 && (ids ?? []).includes(id);
  return {
    overlays: items.overlays.map((o) => (moves(chosen.overlays, o.id) ? shiftRange(o, by) : o)),
    layers: items.layers.map((l) => (moves(chosen.layers, l.id) ? shiftRange(l, by) : l)),
    markers: items.markers.map((m) => (moves(chosen.markers, m.id) ? { ...m, atMs: m.atMs + by } : m)),
  };
}
