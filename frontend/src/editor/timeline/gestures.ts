// What the pointer does on the timeline: dragging items (drawn at most once a frame, dropped on
// release or Escape), selecting them, marquee selection, the cut line and hover point, and media
// dropped on the Video row.
import { useCallback, useEffect, useRef, useState, type DragEvent as ReactDragEvent, type PointerEvent as ReactPointerEvent, type RefObject } from "react";
import { flushSync } from "react-dom";
import type { EditAction } from "../model/actions";
import { splitAt } from "../model/timeline/edits";
import type { LaneId } from "../model/timeline/lanes";
import { pxToMs } from "../model/timeline/scale";
import type { SequenceClip } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { PreviewPlayerApi } from "../context/player";
import type { EditorStore } from "../context/providers";
import type { EditorState } from "../context/state";
import { MEDIA_TYPE } from "../kits/media_type";
import { dragEdit } from "./drag_edits";
import { droppedPieces, operationFor, snapsDuring, type DragGrip, type DragState, type ItemKind, type TimelineMode } from "./drags";
import { silencesInClip, type RowItem } from "./rows";
import type { RowActions } from "./row_views";
import { beatsOf, snapRange, snapsNow, SnapTargets, type Grip } from "./snapping";
import { HEADER_PX, isClick } from "./view_math";

export interface Marquee {
  row: LaneId | null;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  add: boolean;
  atMs: number;
}

export const selectedIds = (selection: EditorState["selection"]): string[] =>
  selection.kind === "none" ? [] : selection.kind === "overlay" ? [selection.id] : selection.ids;

interface Facts {
  view: EditorView & { silence?: { start: number; end: number }[] };
  state: EditorState;
  store: EditorStore;
  player: PreviewPlayerApi;
  pieces: SequenceClip[];
  area: RefObject<HTMLDivElement | null>;
  pps: number;
  scrollPx: number;
  lengthMs: number;
  editable: boolean;
  mode: TimelineMode;
}

export type GestureActions = Omit<RowActions, "fold" | "mute" | "solo" | "lock">;

export function useTimelineGestures({ view, state, store, player, pieces, area, pps, scrollPx, lengthMs: length, editable, mode }: Facts) {
  const prefs = state.preferences;
  const frameRate = view.source.frameRate;
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const [hover, setHover] = useState<{ atMs: number; x: number } | null>(null);
  const [cutLine, setCutLine] = useState<number | null>(null);
  const selected = selectedIds(state.selection);
  const run = (action: EditAction, key?: string) => store.run(action, key);

  const snapSources = useCallback(() => {
    const layers = view.audio.layers;
    return {
      lengthMs: length,
      playheadMs: player.snapshot(),
      selection: state.exportRange,
      pieces: pieces.map((p) => ({ id: p.id, start: p.timelineStartMs, end: p.timelineEndMs })),
      items: [
        ...view.overlays.map((o) => ({ id: o.id, start: o.range.start, end: o.range.end })),
        ...layers.map((l) => ({ id: l.id, start: l.range.start, end: l.range.end })),
      ],
      markers: view.markers.map((m) => ({ id: m.id, atMs: m.atMs, durationMs: m.durationMs })),
      words: view.captions.phrases.flatMap((p, n) => p.words.map((w) => ({ id: `phrase-${n}`, start: w.range.start, end: w.range.end }))),
      silences: silencesInClip(view),
      beats: beatsOf({
        lengthMs: length,
        bed: view.audio.music ? { beatsMs: view.audio.music.beatsMs, durationMs: view.audio.music.durationMs } : null,
        cues: layers.filter((l) => l.kind === "music").map((l) => ({ id: l.id, range: l.range, fromMs: l.fromMs, beatsMs: l.beatsMs })),
      }),
    };
  }, [view, length, player, pieces, state.exportRange]);

  const timeAt = useCallback(
    (clientX: number) => {
      const el = area.current;
      const left = el ? el.getBoundingClientRect().left : 0;
      return Math.min(length, pxToMs(clientX - left - HEADER_PX + (el?.scrollLeft ?? scrollPx), pps));
    },
    [length, pps, scrollPx, area],
  );

  const snapOne = useCallback(
    (t: number, altKey: boolean, dragged: { id: string | null; playhead?: boolean }) => {
      if (!snapsNow(prefs.snapping, altKey)) return t;
      return SnapTargets.of(snapSources(), dragged).nearest(t, pps) ?? t;
    },
    [prefs.snapping, snapSources, pps],
  );

  const selectItem = (item: { id: string; start: number }, event: { shiftKey: boolean; metaKey: boolean; ctrlKey: boolean }) => {
    let id = item.id;
    if (id === "speech" || id === "music") {
      const at = player.snapshot();
      id = pieces.find((p) => at >= p.timelineStartMs && at < p.timelineEndMs)?.id ?? pieces[0]?.id ?? id;
    }
    if (event.shiftKey || event.metaKey || event.ctrlKey) store.toggleSelected(id);
    else if (!(selected.includes(id) && selected.length === 1)) store.select({ kind: "overlay", id });
  };

  // --- Drags -----------------------------------------------------------------------------------
  const startDrag = (event: ReactPointerEvent, row: LaneId, item: RowItem, grip: DragGrip, item_kind: ItemKind = item.kind) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    if (event.shiftKey || event.metaKey || event.ctrlKey) {
      selectItem(item, event);
      return;
    }
    if (!editable || state.locked.includes(row) || prefs.collapsed.includes(row) || !item.movable) {
      selectItem(item, event);
      return;
    }
    const op = operationFor(item_kind, grip, mode, true, item.subKind);
    if (op.op === "split") {
      const at = snapOne(timeAt(event.clientX), event.altKey, { id: null });
      run({ kind: "sequence", clips: splitAt(pieces, at, frameRate), describing: op.describing });
      return;
    }
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    const snaps = snapsDuring(item_kind, grip, mode) && snapsNow(prefs.snapping, event.altKey);
    const next: DragState = {
      id: item.id,
      row,
      item: item_kind,
      subKind: item.subKind,
      grip,
      mode,
      startX: event.clientX,
      range: { start: item.start, end: item.end },
      targets: snaps ? SnapTargets.of(snapSources(), { id: item.id }) : null,
      byMs: 0,
      at: null,
    };
    dragRef.current = next;
    setDrag(next);
    selectItem(item, event);
  };

  // The drag always holds the latest move; the timeline draws it at most once per animation frame.
  const drawnFrame = useRef<number | null>(null);
  const setDragNow = (update: (shown: DragState | null) => DragState | null) => flushSync(() => setDrag(update));
  const showDrag = () => {
    if (drawnFrame.current !== null) return;
    setDrag(dragRef.current);
    drawnFrame.current = requestAnimationFrame(() => {
      drawnFrame.current = null;
      const latest = dragRef.current;
      // Moves that came after the one drawn are drawn now, before the frame is painted.
      setDragNow((shown) => (latest && latest !== shown ? latest : shown));
    });
  };
  const dropDrag = () => {
    dragRef.current = null;
    if (drawnFrame.current !== null) cancelAnimationFrame(drawnFrame.current);
    drawnFrame.current = null;
    setDrag(null);
  };
  useEffect(() => () => {
    if (drawnFrame.current !== null) cancelAnimationFrame(drawnFrame.current);
  }, []);

  const moveDrag = (event: ReactPointerEvent) => {
    const now = dragRef.current;
    if (!now) return;
    const raw = ((event.clientX - now.startX) / pps) * 1000;
    const edgeGrip: Grip = now.grip === "start" || now.grip === "end" ? now.grip : now.grip === "whole" ? "whole" : "end";
    const range = now.grip === "fadeIn" || now.grip === "fadeOut" ? null : now.range;
    const snapped = range ? snapRange(range, edgeGrip, raw, now.targets, pps) : { byMs: raw, at: null };
    if (snapped.byMs === now.byMs && snapped.at === now.at) return;
    dragRef.current = { ...now, byMs: snapped.byMs, at: snapped.at };
    showDrag();
  };

  const endDrag = () => {
    const done = dragRef.current;
    dropDrag();
    if (!done || done.byMs === 0) return;
    const edit = dragEdit(done, view, pieces, length);
    if (edit) run(edit);
  };

  useEffect(() => {
    if (!drag) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      dropDrag();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [drag !== null]);

  // --- Marquee and dropping --------------------------------------------------------------------
  const startMarquee = (event: ReactPointerEvent, row: LaneId | null) => {
    if (event.button !== 0 || event.target !== event.currentTarget) return;
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    setMarquee({ row, x0: event.clientX, y0: event.clientY, x1: event.clientX, y1: event.clientY, add: event.shiftKey, atMs: timeAt(event.clientX) });
  };
  const moveMarquee = (event: ReactPointerEvent) => {
    if (marquee) setMarquee({ ...marquee, x1: event.clientX, y1: event.clientY });
  };
  const endMarquee = () => {
    const m = marquee;
    setMarquee(null);
    if (!m) return;
    if (isClick(m.x1 - m.x0, m.y1 - m.y0)) {
      player.seek(m.atMs);
      return;
    }
    const box = { left: Math.min(m.x0, m.x1), right: Math.max(m.x0, m.x1), top: Math.min(m.y0, m.y1), bottom: Math.max(m.y0, m.y1) };
    const hit = [...(area.current?.querySelectorAll<HTMLElement>("[data-target]") ?? [])]
      .filter((el) => {
        const r = el.getBoundingClientRect();
        return r.right >= box.left && r.left <= box.right && r.bottom >= box.top && r.top <= box.bottom;
      })
      .map((el) => el.dataset.target!);
    const ids = [...new Set([...(m.add ? selected : []), ...hit])];
    store.select(ids.length === 0 ? { kind: "none" } : ids.length === 1 ? { kind: "overlay", id: ids[0] } : { kind: "items", ids });
  };

  const videoLocked = state.locked.includes("video");
  const onDragOver = (event: ReactDragEvent) => {
    if (!editable || videoLocked || !event.dataTransfer.types.includes(MEDIA_TYPE)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  };
  const onDrop = (event: ReactDragEvent) => {
    if (!editable || videoLocked) return;
    const id = event.dataTransfer.getData(MEDIA_TYPE);
    if (!id) return;
    event.preventDefault();
    const next = droppedPieces(pieces, view.media.find((m) => m.id === id), timeAt(event.clientX));
    if (next) run({ kind: "sequence", clips: next, describing: "adding a clip" });
  };

  const handlers: GestureActions = {
    startDrag,
    moveOnItem: (event, row) => {
      moveDrag(event);
      if (row === "video" && mode === "cut" && !dragRef.current) setCutLine(snapOne(timeAt(event.clientX), event.altKey, { id: null }));
    },
    endDrag,
    leaveItem: (row) => row === "video" && setCutLine(null),
    contextItem: (id) => store.select({ kind: "overlay", id }),
    startMarquee,
    moveOnTrack: (event, row) => {
      moveMarquee(event);
      if (row === "video" && !event.buttons) setHover({ atMs: timeAt(event.clientX), x: event.clientX });
    },
    endMarquee,
    leaveTrack: (row) => row === "video" && setHover(null),
  };
  return { drag, marquee, hover, cutLine, timeAt, snapOne, handlers, onDragOver, onDrop };
}
