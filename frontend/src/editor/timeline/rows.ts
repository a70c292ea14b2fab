// The rows the timeline draws for a view, with what each item needs to be drawn and dragged.
import { fileName, timelineLanes, type Lane, type LaneId, type LaneItem, type LanesView } from "../model/timeline/lanes";
import { clip_length, piecesOf, piecesToPlay, type SequenceClip } from "../model/timeline/pieces";
import type { EditorView, Range } from "../model/view";
import type { ItemKind } from "./drags";

export const ROW_HEIGHT: Record<LaneId, number> = {
  video: 64,
  broll: 34,
  overlay: 34,
  text: 28,
  captions: 24,
  audio: 40,
  voiceover: 28,
  music: 28,
  sfx: 24,
};
export const FOLDED_HEIGHT = 20;

/** The mix bus a row mutes. */
export const MIX_CHANNEL: Partial<Record<LaneId, "speech" | "voiceover" | "music" | "effects">> = {
  audio: "speech",
  voiceover: "voiceover",
  music: "music",
  sfx: "effects",
};

export interface RowItem {
  id: string;
  start: number;
  end: number;
  label: string;
  movable: boolean;
  kind: ItemKind;
  /** The overlay's or layer's own kind ("video", "image", "text", "voiceover", "music", "effect"). */
  subKind: string;
}

export interface Row {
  id: LaneId;
  label: string;
  items: RowItem[];
}

const kindOf = (lane: LaneId): ItemKind =>
  lane === "video" ? "clip" : lane === "captions" ? "phrase" : lane === "broll" || lane === "overlay" || lane === "text" ? "overlay" : "layer";

function lanesView(view: EditorView, pieces: readonly SequenceClip[]): LanesView {
  return {
    projectName: view.project.name,
    lengthMs: clip_length(view),
    clips: pieces,
    media: view.media,
    overlays: view.overlays,
    phrases: view.captions.phrases,
    layers: view.audio.layers,
    music: view.audio.music,
  };
}

// Row items by the lane item they were made from, reused while they would come out the same.
const rowItems = new WeakMap<LaneItem, RowItem>();

function rowOf(lane: Lane, view: EditorView, kinds: Map<string, string>): Row {
  const kind = kindOf(lane.id);
  return {
    id: lane.id,
    label: lane.label,
    items: lane.items.map((item) => {
      const subKind = kinds.get(item.id) ?? "";
      const label = item.id === "music" && lane.id === "music" && view.audio.music ? fileName(view.audio.music.path) : item.label;
      const movable = item.movable && item.id !== "speech" && item.id !== "music";
      const kept = rowItems.get(item);
      if (kept && kept.kind === kind && kept.subKind === subKind && kept.label === label && kept.movable === movable) return kept;
      const made = { ...item, kind, subKind, label, movable };
      rowItems.set(item, made);
      return made;
    }),
  };
}

/** The own kind of each overlay and sound layer, by id. */
const kindsOf = (view: EditorView): Map<string, string> =>
  new Map<string, string>([...view.audio.layers.map((l) => [l.id, l.kind] as const), ...view.overlays.map((o) => [o.id, o.kind] as const)]);

/** The rows of a view; the Video row draws the given pieces (a drag's arrangement while it lasts). */
export function rowsOf(view: EditorView, pieces: readonly SequenceClip[] = piecesOf(view)): Row[] {
  const kinds = kindsOf(view);
  return timelineLanes(lanesView(view, pieces)).map((lane) => rowOf(lane, view, kinds));
}

const sameItem = (a: RowItem, b: RowItem): boolean =>
  a.id === b.id && a.start === b.start && a.end === b.end && a.label === b.label && a.movable === b.movable && a.kind === b.kind && a.subKind === b.subKind;

/**
 * `next` with every item and row that did not change since `previous` kept as the same object, so
 * that an edit draws again only what it changed (a corrected caption, not all of them).
 */
export function keptFrom(previous: readonly Row[] | null, next: Row[]): Row[] {
  if (!previous) return next;
  const rowsBefore = new Map(previous.map((row) => [row.id, row]));
  return next.map((row) => {
    const before = rowsBefore.get(row.id);
    if (!before) return row;
    // Items mostly keep their places: look them up by id only when they moved.
    let was: Map<string, RowItem> | null = null;
    const items = row.items.map((item, n) => {
      const at = before.items[n];
      if (at === item) return at;
      if (at?.id === item.id) return sameItem(at, item) ? at : item;
      was ??= new Map(before.items.map((i) => [i.id, i]));
      const old = was.get(item.id);
      return old && sameItem(old, item) ? old : item;
    });
    const same = row.label === before.label && items.length === before.items.length && items.every((item, n) => item === before.items[n]);
    return same ? before : { ...row, items };
  });
}

/** Rows laid out for a view and its pieces, for the next layout to start from. */
export interface LaidRows {
  view: EditorView;
  pieces: readonly SequenceClip[];
  rows: Row[];
}

// Whether what every row but Captions is made of is the same in both views.
const sameBesideWords = (a: EditorView, b: EditorView): boolean =>
  a.project.name === b.project.name &&
  a.media === b.media &&
  a.overlays === b.overlays &&
  a.audio.layers === b.audio.layers &&
  a.audio.music === b.audio.music &&
  clip_length(a) === clip_length(b);

/**
 * The rows of a view, with what did not change since the last layout kept as the same objects. A
 * change of words alone (the pieces and everything else the same) lays out the Captions row only.
 */
export function rowsAfter(last: LaidRows | null, view: EditorView, pieces: readonly SequenceClip[]): LaidRows {
  if (last && last.pieces === pieces && sameBesideWords(last.view, view)) {
    if (last.view.captions.phrases === view.captions.phrases) return { view, pieces, rows: last.rows };
    const lane = timelineLanes({ ...lanesView(view, pieces), clips: [], overlays: [], layers: [], music: null }).find((l) => l.id === "captions");
    const before = last.rows.findIndex((r) => r.id === "captions");
    // Captions that appear or go away move the rows below: those are laid out whole.
    if (lane && before >= 0) {
      const [row] = keptFrom([last.rows[before]], [rowOf(lane, view, kindsOf(view))]);
      return { view, pieces, rows: row === last.rows[before] ? last.rows : last.rows.map((r, n) => (n === before ? row : r)) };
    }
    if (!lane && before < 0) return { view, pieces, rows: last.rows };
  }
  return { view, pieces, rows: keptFrom(last?.rows ?? null, rowsOf(view, pieces)) };
}

/**
 * The rows with only the Video row drawn again from other pieces (a drag's arrangement): every
 * other row, and each piece that did not change, stays the same object, so what draws them can
 * skip them.
 */
export function withPieces(rows: Row[], view: EditorView, pieces: readonly SequenceClip[]): Row[] {
  const lane = timelineLanes({ ...lanesView(view, pieces), overlays: [], phrases: [], layers: [], music: null }).find((l) => l.id === "video");
  const before = rows.find((r) => r.id === "video");
  if (!lane || !before) return rows;
  const was = new Map(before.items.map((item) => [item.id, item]));
  const items = rowOf(lane, view, new Map()).items.map((item) => {
    const old = was.get(item.id);
    return old && sameItem(old, item) ? old : item;
  });
  if (items.length === before.items.length && items.every((item, n) => item === before.items[n])) return rows;
  return rows.map((row) => (row === before ? { ...before, items } : row));
}

/** Where the recording's silent stretches play in the clip. */
export function silencesInClip(view: EditorView & { silence?: Range[] }): Range[] {
  const pieces = piecesToPlay(view);
  const found: Range[] = [];
  for (const s of view.silence ?? []) {
    for (const piece of pieces) {
      if (piece.media !== null) continue;
      const sourceEnd = piece.fromMs + (piece.clip.end - piece.clip.start) * piece.speed;
      const start = Math.max(s.start, piece.fromMs);
      const end = Math.min(s.end, sourceEnd);
      if (end > start) {
        found.push({
          start: piece.clip.start + (start - piece.fromMs) / piece.speed,
          end: piece.clip.start + (end - piece.fromMs) / piece.speed,
        });
      }
    }
  }
  return found;
}
