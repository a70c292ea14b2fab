// The editor's bottom surface: the clip's rows over time, with the ruler, markers, playhead and drags.
import {
  memo,
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type DragEvent as ReactDragEvent,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
  type Ref,
} from "react";
import { flushSync } from "react-dom";
import type { EditAction } from "../model/actions";
import { move_phrases, drag_phrase_edge } from "../model/timeline/captions";
import { drag_pieces, drag_transition, split_at } from "../model/timeline/edits";
import type { LaneId } from "../model/timeline/lanes";
import { clip_length, pieces_of, type SequenceClip } from "../model/timeline/pieces";
import { follow_playhead, ms_to_px, pixels_per_second, px_to_ms, zoom_in, zoom_out, zoom_to_fit, zoom_to_selection } from "../model/timeline/scale";
import { format_timecode, snap_to_frame } from "../model/timeline/time";
import type { EditorView, Marker, Range, SoundLayer } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { ClipViewKeeper } from "../storage/clip_view";
import { read_clip_view } from "../storage/settings";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState } from "../context/state";
import { MEDIA_TYPE } from "../kits/media_type";
import {
  draggedFade,
  draggedItemRange,
  droppedPieces,
  operationFor,
  snapsDuring,
  type DragGrip,
  type DragState,
  type ItemKind,
  type TimelineMode,
} from "./drags";
import { ClipSelectionBar, SelectionLane } from "./range_bar";
import { MIX_CHANNEL, rowsAfter, silencesInClip, withPieces, type LaidRows, type RowItem } from "./rows";
import { TimelineRow, type RowActions } from "./row_views";
import { SelectedCutBar } from "./cut_bar";
import { beatsOf, snapRange, snapsNow, SnapTargets, type Grip } from "./snapping";
import { TimelineToolbar } from "./toolbar";
import { HoverPreview } from "./pictures";
import { CAPTION_MARGIN_PX, clampZoom, HEADER_PX, isClick, openingZoom, pinchZoom, rulerMarks, seenWindow, wheelZoom } from "./view_math";
import "./timeline.css";


// The bars above the rows do not follow a drag: they draw again only when their own props change.
const RangeBar = memo(ClipSelectionBar);
const Toolbar = memo(TimelineToolbar);
const CutBar = memo(SelectedCutBar);

export interface TimelineHandle {
  zoomTimeline(how: "fit" | "in" | "out" | Range): void;
}

export interface TimelineProps {
  /** Runs an editor command; buttons for commands are disabled without it. */
  runCommand?: (id: string, target?: unknown) => void;
  commandRefusal?: (id: string, target?: unknown) => string | null;
  /** The "Followed" lane, drawn under the markers. */
  followedLane?: (scale: { pixelsPerSecond: number; seen: Range }) => ReactNode;
  /** The video-below chooser for a selected cut with such a layout. */
  videoBelow?: (piece: SequenceClip) => ReactNode;
  /** Opens the marker dialog. */
  onOpenMarker?: (id: string) => void;
  handle?: Ref<TimelineHandle>;
  /** The width used before the timeline has been measured. */
  initialWidth?: number;
}

interface Marquee {
  row: LaneId | null;
  x0: number;
  y0: number;
  x1: number;
  y1: number;
  add: boolean;
  atMs: number;
}

const selectedIds = (selection: EditorState["selection"]): string[] =>
  selection.kind === "none" ? [] : selection.kind === "overlay" ? [selection.id] : selection.ids;

export function Timeline({ runCommand, commandRefusal, followedLane, videoBelow, onOpenMarker, handle, initialWidth = 1000 }: TimelineProps) {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const view = state.view as EditorView & { silence?: Range[] };
  const length = clip_length(view);
  const frameRate = view.source.frameRate;
  const editable = view.capabilities.rerenderable && !view.preparing && state.busy !== "exporting";
  const prefs = state.preferences;
  const mode = prefs.trimMode as TimelineMode;

  const area = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(initialWidth);
  const [height, setHeight] = useState(240);
  const stored = useMemo(() => read_clip_view(view.clip.id), [view.clip.id]);
  const [zoom, setZoomState] = useState<number>(() => stored?.zoom ?? openingZoom(length, initialWidth));
  const [scrollPx, setScrollPx] = useState(0);
  const [shown, setShown] = useState(true);
  const [drag, setDrag] = useState<DragState | null>(null);
  const dragRef = useRef<DragState | null>(null);
  const [marquee, setMarquee] = useState<Marquee | null>(null);
  const [hover, setHover] = useState<{ atMs: number; x: number } | null>(null);
  const [cutLine, setCutLine] = useState<number | null>(null);
  const [solo, setSolo] = useState<LaneId | null>(null);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  const pps = pixels_per_second(zoom);
  const rowsWidth = Math.max(0, width - HEADER_PX);
  const seen = seenWindow(scrollPx, rowsWidth, pps);
  const captionsSeen = seenWindow(scrollPx, rowsWidth, pps, CAPTION_MARGIN_PX);

  // --- Measuring and the view memory -----------------------------------------------------------
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown]);

  const keeper = useMemo(
    () => new ClipViewKeeper(view.clip.id, () => ({ atMs: player.snapshot(), zoom: zoomRef.current })),
    [view.clip.id, player],
  );
  useEffect(() => {
    if (stored) player.seek(Math.min(stored.atMs, length));
    keeper.open();
    return () => keeper.close();
    // The stored place is taken once, when the clip opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keeper]);

  // A scroll asked for with a new zoom is applied once the rows have their new width.
  const wantedScroll = useRef<number | null>(null);
  const scrollTo = useCallback((px: number) => {
    const next = Math.max(0, px);
    wantedScroll.current = next;
    setScrollPx(next);
    if (area.current) area.current.scrollLeft = next;
  }, []);
  useLayoutEffect(() => {
    if (wantedScroll.current !== null && area.current) area.current.scrollLeft = wantedScroll.current;
    wantedScroll.current = null;
  });

  const setZoom = useCallback(
    (next: number, scroll?: number) => {
      const z = clampZoom(next);
      setZoomState(z);
      zoomRef.current = z;
      if (scroll !== undefined) scrollTo(scroll);
      keeper.zoomed();
    },
    [keeper, scrollTo],
  );

  const fit = useCallback(() => setZoom(zoom_to_fit(length, rowsWidth), 0), [length, rowsWidth, setZoom]);
  useImperativeHandle(
    handle,
    () => ({
      zoomTimeline(how) {
        const now = zoomRef.current ?? 2;
        if (how === "fit") fit();
        else if (how === "in") setZoom(zoom_in(now));
        else if (how === "out") setZoom(zoom_out(now));
        else {
          const { zoom: z, scrollPx: s } = zoom_to_selection(how, rowsWidth);
          setZoom(z, Math.max(0, s - 16));
        }
      },
    }),
    [fit, rowsWidth, setZoom],
  );

  // Ctrl+wheel zooms around the pointer; a pinch where the web view has gestures.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const pointer = event.clientX - el.getBoundingClientRect().left - HEADER_PX;
      const next = wheelZoom(zoomRef.current, event, el.clientHeight || height, el.scrollLeft, Math.max(0, pointer));
      setZoom(next.zoom, next.scrollPx);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    let pinchFrom = zoomRef.current;
    const hasGestures = "GestureEvent" in window;
    const onGestureStart = () => (pinchFrom = zoomRef.current);
    const onGesture = (event: Event) => {
      event.preventDefault();
      setZoom(pinchZoom(pinchFrom, (event as Event & { scale: number }).scale));
    };
    if (hasGestures) {
      el.addEventListener("gesturestart", onGestureStart);
      el.addEventListener("gesturechange", onGesture);
    }
    return () => {
      el.removeEventListener("wheel", onWheel);
      if (hasGestures) {
        el.removeEventListener("gesturestart", onGestureStart);
        el.removeEventListener("gesturechange", onGesture);
      }
    };
  }, [shown, height, setZoom]);

  // --- What is drawn ---------------------------------------------------------------------------
  // Kept while what they are made of stays: a change of words or looks leaves the pieces as they were.
  const { sequence, edit, source } = view;
  const pieces = useMemo(() => pieces_of({ sequence, edit, source }), [sequence, edit, source]);
  // The pictures (filmstrips, waveforms, speech levels) read only these parts of the view.
  const { media, waveform } = view;
  const picturesView = useMemo(() => view, [sequence, edit, source, media, waveform]);
  const dragPieces = useMemo(() => {
    if (!drag || drag.item !== "clip" || drag.byMs === 0) return pieces;
    if (drag.grip === "transition") return drag_transition(pieces, drag.id, drag.byMs);
    const op = operationFor("clip", drag.grip, drag.mode, false);
    if (op.op !== "pieces") return pieces;
    return drag_pieces(pieces, { id: drag.id, grip: op.grip, byMs: drag.byMs }, op.mode, pieceFacts(view));
  }, [drag, pieces, view]);
  // Only the Video row follows a drag of pieces: the other rows stay the same objects.
  const laid = useRef<LaidRows | null>(null);
  const committedRows = useMemo(() => (laid.current = rowsAfter(laid.current, view, pieces)).rows, [view, pieces]);
  const rows = useMemo(() => (dragPieces === pieces ? committedRows : withPieces(committedRows, view, dragPieces)), [committedRows, view, pieces, dragPieces]);
  const drawnPieces = useMemo(() => new Map(dragPieces.map((p) => [p.id, p])), [dragPieces]);
  const selected = selectedIds(state.selection);
  const selectedSet = new Set(selected);
  const onePiece = selected.length === 1 ? pieces.find((p) => p.id === selected[0]) ?? null : null;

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
      return Math.min(length, px_to_ms(clientX - left - HEADER_PX + (el?.scrollLeft ?? scrollPx), pps));
    },
    [length, pps, scrollPx],
  );

  const snapOne = useCallback(
    (t: number, altKey: boolean, dragged: { id: string | null; playhead?: boolean }) => {
      if (!snapsNow(prefs.snapping, altKey)) return t;
      return SnapTargets.of(snapSources(), dragged).nearest(t, pps) ?? t;
    },
    [prefs.snapping, snapSources, pps],
  );

  // --- Drags -----------------------------------------------------------------------------------
  const run = (action: EditAction, key?: string) => store.run(action, key);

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
      run({ kind: "sequence", clips: split_at(pieces, at, frameRate), describing: op.describing });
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
  const setDragNow = (update: (shown: DragState | null) => DragState | null) => flushSync(() => setDrag(update));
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
    applyDrag(done);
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

  const applyDrag = (done: DragState) => {
    const op = operationFor(done.item, done.grip, done.mode, false, done.subKind);
    const by = done.byMs;
    switch (op.op) {
      case "pieces":
        run({ kind: "sequence", clips: drag_pieces(pieces, { id: done.id, grip: op.grip, byMs: by }, op.mode, pieceFacts(view)), describing: op.describing });
        return;
      case "transition":
        run({ kind: "sequence", clips: drag_transition(pieces, done.id, by), describing: op.describing });
        return;
      case "item": {
        const overlay = view.overlays.find((o) => o.id === done.id);
        if (overlay) {
          const file = overlay.kind === "video" ? fileLength(view, overlay.path) : null;
          const fileStart = overlay.kind === "video" ? overlay.range.start - overlay.fromMs : undefined;
          const range = draggedItemRange(overlay.range, op.grip, by, {
            lengthMs: length,
            frameRate,
            fileStart,
            fileEnd: fileStart !== undefined && file !== null ? fileStart + file : undefined,
          });
          const fromMs = overlay.kind === "video" ? overlay.fromMs + (range.start - overlay.range.start) * (op.grip === "start" ? 1 : 0) : overlay.fromMs;
          run({ kind: "overlays", overlays: view.overlays.map((o) => (o.id === done.id ? { ...o, range, fromMs } : o)), describing: op.describing });
          return;
        }
        const layer = view.audio.layers.find((l) => l.id === done.id);
        if (!layer) return;
        const file = fileLength(view, layer.path);
        const fileStart = layer.range.start - layer.fromMs;
        const range = draggedItemRange(layer.range, op.grip, by, {
          lengthMs: length,
          frameRate,
          fileStart,
          fileEnd: file !== null ? fileStart + file : undefined,
        });
        const fromMs = layer.fromMs + (op.grip === "start" ? range.start - layer.range.start : 0);
        run({ kind: "audioLayers", layers: view.audio.layers.map((l) => (l.id === done.id ? { ...l, range, fromMs } : l)), describing: op.describing });
        return;
      }
      case "fade": {
        const layer = view.audio.layers.find((l) => l.id === done.id);
        if (!layer) return;
        const long = layer.range.end - layer.range.start;
        const next: SoundLayer =
          op.grip === "fadeIn"
            ? { ...layer, fadeInMs: draggedFade(layer.fadeInMs, by, long, layer.fadeOutMs) }
            : { ...layer, fadeOutMs: draggedFade(layer.fadeOutMs, -by, long, layer.fadeInMs) };
        run({ kind: "audioLayers", layers: view.audio.layers.map((l) => (l.id === done.id ? next : l)), describing: op.describing });
        return;
      }
      case "caption": {
        const index = Number(done.id.replace("phrase-", ""));
        const moves = move_phrases(view.captions.phrases, [index], by, length, frameRate);
        if (moves.length) run({ kind: "batch", describing: op.describing, commands: moves.map((m) => ({ ...m, word: m.word })) });
        return;
      }
      case "wordTiming": {
        const index = Number(done.id.replace("phrase-", ""));
        const move = drag_phrase_edge(view.captions.phrases, index, op.grip, by, length);
        if (move) run(move);
        return;
      }
      default:
        return;
    }
  };

  const selectItem = (item: { id: string; start: number }, event: { shiftKey: boolean; metaKey: boolean; ctrlKey: boolean }) => {
    let id = item.id;
    if (id === "speech" || id === "music") {
      const at = player.snapshot();
      id = pieces.find((p) => at >= p.timelineStartMs && at < p.timelineEndMs)?.id ?? pieces[0]?.id ?? id;
    }
    if (event.shiftKey || event.metaKey || event.ctrlKey) store.toggleSelected(id);
    else if (!(selectedSet.has(id) && selected.length === 1)) store.select({ kind: "overlay", id });
  };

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

  // --- Rows ------------------------------------------------------------------------------------
  const toggleCollapsed = (row: LaneId) =>
    store.setPreference("collapsed", prefs.collapsed.includes(row) ? prefs.collapsed.filter((r) => r !== row) : [...prefs.collapsed, row]);
  const toggleMute = (row: LaneId) => {
    const bus = MIX_CHANNEL[row];
    if (!bus) return;
    const mix = view.audio.mix;
    run({ kind: "audioMix", mix: { ...mix, [bus]: { ...mix[bus], muted: !mix[bus].muted } } });
  };
  const toggleSolo = (row: LaneId) => {
    const next = solo === row ? null : row;
    setSolo(next);
    player.setSolo(next as "audio" | "voiceover" | "music" | "sfx" | null);
  };

  const px = (ms: number) => ms_to_px(ms, pps);
  const fullWidth = Math.max(rowsWidth, px(length) + 40);
  const inView = (r: { start: number; end: number }) => r.end >= seen.start && r.start <= seen.end;

  // The rows call the timeline through one object that always reaches its latest handlers.
  const handlers = {
    startDrag,
    moveOnItem: (event: ReactPointerEvent, row: LaneId) => {
      moveDrag(event);
      if (row === "video" && mode === "cut" && !dragRef.current) setCutLine(snapOne(timeAt(event.clientX), event.altKey, { id: null }));
    },
    endDrag,
    leaveItem: (row: LaneId) => row === "video" && setCutLine(null),
    contextItem: (id: string) => store.select({ kind: "overlay", id }),
    startMarquee,
    moveOnTrack: (event: ReactPointerEvent, row: LaneId) => {
      moveMarquee(event);
      if (row === "video" && !event.buttons) setHover({ atMs: timeAt(event.clientX), x: event.clientX });
    },
    endMarquee,
    leaveTrack: (row: LaneId) => row === "video" && setHover(null),
    fold: toggleCollapsed,
    mute: toggleMute,
    solo: toggleSolo,
    lock: (row: LaneId) => store.toggleLock(row),
  } satisfies RowActions;
  const latest = useRef(handlers);
  latest.current = handlers;
  const actions = useMemo<RowActions>(
    () => ({
      startDrag: (...a) => latest.current.startDrag(...a),
      moveOnItem: (...a) => latest.current.moveOnItem(...a),
      endDrag: () => latest.current.endDrag(),
      leaveItem: (...a) => latest.current.leaveItem(...a),
      contextItem: (...a) => latest.current.contextItem(...a),
      startMarquee: (...a) => latest.current.startMarquee(...a),
      moveOnTrack: (...a) => latest.current.moveOnTrack(...a),
      endMarquee: () => latest.current.endMarquee(),
      leaveTrack: (...a) => latest.current.leaveTrack(...a),
      fold: (...a) => latest.current.fold(...a),
      mute: (...a) => latest.current.mute(...a),
      solo: (...a) => latest.current.solo(...a),
      lock: (...a) => latest.current.lock(...a),
    }),
    [],
  );
  const segmentCuts = useMemo(() => (view.sequence.length ? [] : pieces.slice(1).map((p) => p.timelineStartMs)), [view.sequence.length, pieces]);

  const markers = useMemo(() => rulerMarks(seen.start, Math.min(seen.end, length), pps), [seen.start, seen.end, length, pps]);
  const beats = useMemo(
    () =>
      view.audio.music
        ? beatsOf({ lengthMs: length, bed: { beatsMs: view.audio.music.beatsMs, durationMs: view.audio.music.durationMs }, cues: [] })
        : [],
    [view.audio.music, length],
  );

  return (
    <section className="edtl" aria-label="Timeline">
      <RangeBar />
      <Toolbar
        shown={shown}
        onShown={setShown}
        zoom={zoom}
        onZoom={setZoom}
        onFit={fit}
        runCommand={runCommand}
        commandRefusal={commandRefusal}
        onePiece={onePiece}
      />
      {shown && onePiece && (
        <CutBar piece={onePiece} pieces={pieces} runCommand={runCommand} commandRefusal={commandRefusal} videoBelow={videoBelow} />
      )}
      {shown && (
        <>
          <Minimap length={length} scrollPx={scrollPx} rowsWidth={rowsWidth} pps={pps} onCentre={(ms) => scrollTo(px(ms) - rowsWidth / 2)} />
          <div
            className="edtl-area"
            ref={area}
            onScroll={(e) => setScrollPx((e.target as HTMLElement).scrollLeft)}
            onDragOver={onDragOver}
            onDrop={onDrop}
          >
            <div className="edtl-canvas" style={{ width: HEADER_PX + fullWidth }}>
              <SelectionLane px={px} timeAt={timeAt} />
              <div className="edtl-lane edtl-ruler" aria-label="Ruler">
                <div className="edtl-lane-header" />
                <div className="edtl-track" onPointerDown={(e) => player.seek(timeAt(e.clientX))}>
                  {markers.map((m) => (
                    <span key={m.atMs} className={m.label ? "edtl-tick major" : "edtl-tick"} style={{ left: px(m.atMs) }}>
                      {m.label}
                    </span>
                  ))}
                </div>
              </div>
              <MarkersLane markers={view.markers.filter((m) => inView({ start: m.atMs, end: m.atMs + m.durationMs }))} all={view.markers} px={px} pps={pps} editable={editable} length={length} frameRate={frameRate} onOpenMarker={onOpenMarker} />
              {followedLane?.({ pixelsPerSecond: pps, seen })}
              {rows.map((row) => {
                const channel = MIX_CHANNEL[row.id];
                const locked = state.locked.includes(row.id);
                return (
                  <TimelineRow
                    key={row.id}
                    row={row}
                    folded={prefs.collapsed.includes(row.id)}
                    locked={locked}
                    muted={channel ? view.audio.mix[channel].muted : false}
                    soloed={solo === row.id}
                    editable={editable}
                    handles={editable && !locked && !(row.id === "video" && mode === "cut")}
                    pps={pps}
                    seenStart={row.id === "captions" ? captionsSeen.start : seen.start}
                    seenEnd={row.id === "captions" ? captionsSeen.end : seen.end}
                    selection={state.selection}
                    drag={drag?.row === row.id ? drag : null}
                    pieces={row.id === "video" ? drawnPieces : null}
                    picturesView={row.id === "video" || row.id === "audio" ? picturesView : null}
                    layers={row.id === "voiceover" || row.id === "music" || row.id === "sfx" ? view.audio.layers : null}
                    frameRate={frameRate}
                    segmentCuts={row.id === "video" ? segmentCuts : null}
                    beats={row.id === "music" ? beats : null}
                    cutLine={row.id === "video" && mode === "cut" ? cutLine : null}
                    store={store}
                    actions={actions}
                  />
                );
              })}
              {drag?.at != null && <span className="edtl-guide" style={{ left: HEADER_PX + px(drag.at) }} />}
              {marquee && !isClick(marquee.x1 - marquee.x0, marquee.y1 - marquee.y0) && <MarqueeBox m={marquee} area={area.current} />}
              <Playhead px={px} timeAt={timeAt} length={length} frameRate={frameRate} snap={snapOne} />
              <Follower on={prefs.followPlayhead} pps={pps} width={rowsWidth} scrollPx={scrollPx} scrollTo={scrollTo} />
            </div>
          </div>
          {hover && !drag && !marquee && !player.isPlaying() && <HoverPreview view={view} atMs={hover.atMs} x={hover.x} area={area.current} />}
        </>
      )}
    </section>
  );
}

const fileLength = (view: EditorView, path: string | null): number | null =>
  view.media.find((m) => m.path === path)?.durationMs ?? null;

function pieceFacts(view: EditorView) {
  return {
    frameRate: view.source.frameRate,
    fileLength: (media: string | null) => (media === null ? view.source.durationMs : fileLength(view, media)),
  };
}


function MarkersLane({
  markers,
  all,
  px,
  pps,
  editable,
  length,
  frameRate,
  onOpenMarker,
}: {
  markers: Marker[];
  all: Marker[];
  px: (ms: number) => number;
  pps: number;
  editable: boolean;
  length: number;
  frameRate: number | null;
  onOpenMarker?: (id: string) => void;
}) {
  const { store } = useEditing();
  const player = usePlayer();
  const selected = new Set(selectedIds(useEditorState().selection));
  const [moving, setMoving] = useState<{ id: string; x: number; at: number; to: number } | null>(null);
  return (
    <div className="edtl-lane edtl-markers" style={{ height: 24 }} aria-label="Markers">
      <div className="edtl-lane-header">Markers</div>
      <div className="edtl-track">
        {markers.map((m) => {
          const at = moving?.id === m.id ? moving.to : m.atMs;
          const name = m.name || `${m.category.charAt(0).toUpperCase()}${m.category.slice(1)} marker`;
          return (
            <button
              type="button"
              key={m.id}
              data-target={m.id}
              data-target-kind="marker"
              data-target-id={m.id}
              aria-pressed={selected.has(m.id)}
              className={`edtl-marker category-${m.category}${selected.has(m.id) ? " selected" : ""}`}
              style={{ left: px(at), width: Math.max(10, px(m.durationMs)) }}
              aria-label={`${name} at ${format_timecode(at, frameRate)}`}
              title={m.description ? `${name}: ${m.description}` : name}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                player.seek(m.atMs);
                store.select({ kind: "overlay", id: m.id });
                if (!editable) return;
                (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
                setMoving({ id: m.id, x: e.clientX, at: m.atMs, to: m.atMs });
              }}
              onPointerMove={(e) => {
                if (moving?.id !== m.id) return;
                const raw = moving.at + ((e.clientX - moving.x) / pps) * 1000;
                const to = Math.min(Math.max(0, snap_to_frame(raw, frameRate)), length);
                setMoving({ ...moving, to });
              }}
              onPointerUp={() => {
                if (moving?.id !== m.id) return;
                setMoving(null);
                if (moving.to !== m.atMs) {
                  store.run({ kind: "markers", markers: all.map((k) => (k.id === m.id ? { ...k, atMs: moving.to } : k)), describing: "moving a marker" });
                  store.select({ kind: "overlay", id: m.id });
                }
              }}
              onClick={() => store.select({ kind: "overlay", id: m.id })}
              onDoubleClick={() => onOpenMarker?.(m.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === "F2") && onOpenMarker?.(m.id)}
            >
              {m.name}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function Playhead({
  px,
  timeAt,
  length,
  frameRate,
  snap,
}: {
  px: (ms: number) => number;
  timeAt: (x: number) => number;
  length: number;
  frameRate: number | null;
  snap: (t: number, alt: boolean, d: { id: string | null; playhead?: boolean }) => number;
}) {
  const player = usePlayer();
  const at = usePlayhead();
  const [held, setHeld] = useState(false);
  return (
    <div className="edtl-playhead" style={{ left: HEADER_PX + px(at) }}>
      <span
        role="slider"
        aria-label="Drag the playhead"
        aria-valuemin={0}
        aria-valuemax={length}
        aria-valuenow={Math.round(at)}
        className="edtl-playhead-grip"
        onPointerDown={(e) => {
          e.stopPropagation();
          (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
          setHeld(true);
        }}
        onPointerMove={(e) => held && player.seek(Math.min(length, snap_to_frame(snap(timeAt(e.clientX), e.altKey, { id: null, playhead: true }), frameRate)))}
        onPointerUp={() => setHeld(false)}
      />
    </div>
  );
}

/** Keeps the playhead in view while playing. */
function Follower({ on, pps, width, scrollPx, scrollTo }: { on: boolean; pps: number; width: number; scrollPx: number; scrollTo: (px: number) => void }) {
  const player = usePlayer();
  const at = usePlayhead();
  useEffect(() => {
    if (!on || !player.isPlaying()) return;
    const next = follow_playhead(ms_to_px(at, pps), scrollPx, width);
    if (next !== scrollPx) scrollTo(next);
  }, [on, at, pps, width, scrollPx, scrollTo, player]);
  return null;
}

function Minimap({ length, scrollPx, rowsWidth, pps, onCentre }: { length: number; scrollPx: number; rowsWidth: number; pps: number; onCentre: (ms: number) => void }) {
  const strip = useRef<HTMLDivElement>(null);
  const [held, setHeld] = useState(false);
  const fullPx = Math.max(1, ms_to_px(length, pps));
  const startFrac = Math.min(1, scrollPx / fullPx);
  const widthFrac = Math.min(1 - startFrac, rowsWidth / fullPx);
  const centre = (clientX: number) => {
    const r = strip.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    onCentre(((clientX - r.left) / r.width) * length);
  };
  return (
    <div
      ref={strip}
      className="edtl-minimap"
      role="img"
      aria-label="The whole clip"
      onPointerDown={(e) => {
        (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
        setHeld(true);
        centre(e.clientX);
      }}
      onPointerMove={(e) => held && centre(e.clientX)}
      onPointerUp={() => setHeld(false)}
    >
      <span className="edtl-minimap-box" style={{ left: `${startFrac * 100}%`, width: `${widthFrac * 100}%` }} />
    </div>
  );
}

function MarqueeBox({ m, area }: { m: Marquee; area: HTMLElement | null }) {
  const r = area?.getBoundingClientRect();
  const left = Math.min(m.x0, m.x1) - (r?.left ?? 0) + (area?.scrollLeft ?? 0);
  const top = Math.min(m.y0, m.y1) - (r?.top ?? 0) + (area?.scrollTop ?? 0);
  return <span className="edtl-marquee" style={{ left, top, width: Math.abs(m.x1 - m.x0), height: Math.abs(m.y1 - m.y0) }} />;
}
