// The editor's bottom surface: the clip's rows over time, with the ruler, markers, playhead and drags.
import { memo, useMemo, useRef, useState, type ReactNode, type Ref } from "react";
import { clip_length, piecesOf, type SequenceClip } from "../model/timeline/pieces";
import { msToPx } from "../model/timeline/scale";
import type { EditorView, Range } from "../model/view";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import type { TimelineMode } from "./drags";
import { selectedIds, useTimelineGestures } from "./gestures";
import { Follower, MarkersLane, MarqueeBox, Minimap, Playhead, RulerLane } from "./lanes";
import { ClipSelectionBar, SelectionLane } from "./range_bar";
import { useTimelineRows } from "./row_state";
import { MIX_CHANNEL } from "./rows";
import { TimelineRow, type RowActions } from "./row_views";
import { SelectedCutBar } from "./cut_bar";
import { TimelineToolbar } from "./toolbar";
import { HoverPreview } from "./pictures";
import { HEADER_PX, isClick, rulerMarks } from "./view_math";
import { useZoomAndScroll, type TimelineHandle } from "./zoom_scroll";
import "./timeline.css";

export type { TimelineHandle } from "./zoom_scroll";

// The bars above the rows do not follow a drag: they draw again only when their own props change.
const RangeBar = memo(ClipSelectionBar);
const Toolbar = memo(TimelineToolbar);
const CutBar = memo(SelectedCutBar);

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
  const [shown, setShown] = useState(true);
  const { area, zoom, setZoom, fit, scrollPx, setScrollPx, scrollTo, pps, rowsWidth, seen, captionsSeen } = useZoomAndScroll({
    clipId: view.clip.id,
    lengthMs: length,
    initialWidth,
    shown,
    player,
    handle,
  });

  // Kept while what they are made of stays: a change of words or looks leaves the pieces as they were.
  const { sequence, edit, source } = view;
  const pieces = useMemo(() => piecesOf({ sequence, edit, source }), [sequence, edit, source]);
  const gestures = useTimelineGestures({ view, state, store, player, pieces, area, pps, scrollPx, lengthMs: length, editable, mode });
  const { drag, marquee, hover, cutLine, timeAt, snapOne } = gestures;
  const { rows, drawnPieces, picturesView, segmentCuts, beats, solo, switches } = useTimelineRows({
    view,
    pieces,
    drag,
    lengthMs: length,
    preferences: prefs,
    store,
    player,
  });
  const selected = selectedIds(state.selection);
  const onePiece = selected.length === 1 ? (pieces.find((p) => p.id === selected[0]) ?? null) : null;

  const px = (ms: number) => msToPx(ms, pps);
  const fullWidth = Math.max(rowsWidth, px(length) + 40);
  const inView = (r: { start: number; end: number }) => r.end >= seen.start && r.start <= seen.end;

  // The rows call the timeline through one object that always reaches its latest handlers.
  const latest = useRef<RowActions>({ ...gestures.handlers, ...switches });
  latest.current = { ...gestures.handlers, ...switches };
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
  const markers = useMemo(() => rulerMarks(seen.start, Math.min(seen.end, length), pps), [seen.start, seen.end, length, pps]);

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
            onDragOver={gestures.onDragOver}
            onDrop={gestures.onDrop}
          >
            <div className="edtl-canvas" style={{ width: HEADER_PX + fullWidth }}>
              <SelectionLane px={px} timeAt={timeAt} />
              <RulerLane marks={markers} px={px} timeAt={timeAt} />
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
