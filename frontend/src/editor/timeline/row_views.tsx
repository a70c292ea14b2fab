// The timeline's rows and the items on them. Each row, each run of a row's items and each item is
// memoised: during a drag only the dragged item (and the pieces a drag moves) draw again, and a
// corrected caption draws its run again, not the whole Captions row.
import { memo, useEffect, useMemo, useRef, useState, type PointerEvent as ReactPointerEvent } from "react";
import type { LaneId } from "../model/timeline/lanes";
import { pieceLength, type SequenceClip } from "../model/timeline/pieces";
import { msToPx } from "../model/timeline/scale";
import { formatTimecode } from "../model/timeline/time";
import type { EditorView, Range, SoundLayer } from "../model/view";
import type { EditorState } from "../context/state";
import type { EditorStore } from "../context/providers";
import { draggedGain, gainLabel, type DragGrip, type DragState, type ItemKind } from "./drags";
import { transitionName } from "./cut_bar";
import { Filmstrip, SpeechLevels, Waveform } from "./pictures";
import { FOLDED_HEIGHT, MIX_CHANNEL, ROW_HEIGHT, type Row, type RowItem } from "./rows";
import { STACKED_LANES, tiersOf, type Tier } from "./view_math";

/** What the rows ask the timeline to do; one object for the timeline's life, so it never redraws a row. */
export interface RowActions {
  startDrag(event: ReactPointerEvent, row: LaneId, item: RowItem, grip: DragGrip, kind?: ItemKind): void;
  /** A pointer moving over an item: a drag's move, or cut mode's line. */
  moveOnItem(event: ReactPointerEvent, row: LaneId): void;
  endDrag(): void;
  leaveItem(row: LaneId): void;
  contextItem(id: string): void;
  startMarquee(event: ReactPointerEvent, row: LaneId): void;
  moveOnTrack(event: ReactPointerEvent, row: LaneId): void;
  endMarquee(): void;
  leaveTrack(row: LaneId): void;
  fold(row: LaneId): void;
  mute(row: LaneId): void;
  solo(row: LaneId): void;
  lock(row: LaneId): void;
}

const selectedIds = (selection: EditorState["selection"]): string[] =>
  selection.kind === "none" ? [] : selection.kind === "overlay" ? [selection.id] : selection.ids;

/** An item's range while it is dragged (a piece's comes from the drag's arrangement instead). */
export function itemRange(item: RowItem, drag: DragState | null): Range {
  if (!drag || drag.id !== item.id || drag.item === "clip") return item;
  if (drag.grip === "whole") return { start: item.start + drag.byMs, end: item.end + drag.byMs };
  if (drag.grip === "start") return { start: Math.min(item.end, item.start + drag.byMs), end: item.end };
  if (drag.grip === "end") return { start: item.start, end: Math.max(item.start, item.end + drag.byMs) };
  return item;
}

export interface RowProps {
  row: Row;
  folded: boolean;
  locked: boolean;
  muted: boolean;
  soloed: boolean;
  editable: boolean;
  /** Whether the row's movable items show their grips. */
  handles: boolean;
  pps: number;
  seenStart: number;
  seenEnd: number;
  selection: EditorState["selection"];
  /** The drag, only when it holds one of this row's items. */
  drag: DragState | null;
  /** The Video row's pieces (a drag's arrangement while it lasts); null on other rows. */
  pieces: ReadonlyMap<string, SequenceClip> | null;
  /** The view the Video and Audio rows draw their pictures from; null on other rows. */
  picturesView: EditorView | null;
  /** The sound layers, on the rows of layers. */
  layers: readonly SoundLayer[] | null;
  frameRate: number | null;
  /** Where pieces of the recording meet, on the Video row. */
  segmentCuts: readonly number[] | null;
  /** The bed's beats, on the Music row. */
  beats: readonly { atMs: number }[] | null;
  /** Cut mode's line, on the Video row. */
  cutLine: number | null;
  store: EditorStore;
  actions: RowActions;
}

export const TimelineRow = memo(function TimelineRow(props: RowProps) {
  const { row, folded, locked, muted, soloed, editable, handles, pps, seenStart, seenEnd, selection, drag, pieces, picturesView: view, layers, frameRate, segmentCuts, beats, cutLine, store, actions } = props;
  const selected = useMemo(() => new Set(selectedIds(selection)), [selection]);
  const px = (ms: number) => msToPx(ms, pps);
  const seen = useMemo(() => ({ start: seenStart, end: seenEnd }), [seenStart, seenEnd]);
  const kept = useRef<RowItem[][]>([]);
  const runs = useMemo(() => (kept.current = runsOf(row.items, kept.current)), [row.items]);
  const tiers = useMemo(() => (STACKED_LANES.includes(row.id) ? tiersOf(row.items) : null), [row.id, row.items]);
  return (
    <div
      className={`edtl-lane${locked ? " locked" : ""}${muted ? " muted" : ""}`}
      style={{ height: folded ? FOLDED_HEIGHT : ROW_HEIGHT[row.id] }}
      data-row={row.id}
    >
      <RowHeader row={row} folded={folded} locked={locked} muted={muted} soloed={soloed} editable={editable} actions={actions} />
      <div
        className="edtl-track"
        onPointerDown={(e) => actions.startMarquee(e, row.id)}
        onPointerMove={(e) => actions.moveOnTrack(e, row.id)}
        onPointerUp={actions.endMarquee}
        onPointerLeave={() => actions.leaveTrack(row.id)}
      >
        {!folded &&
          runs.map((items, n) => (
            <ItemRun
              key={n}
              row={row.id}
              items={items}
              tiers={tiers}
              drag={drag && items.some((item) => item.id === drag.id) ? drag : null}
              selected={selected}
              pps={pps}
              seenStart={seenStart}
              seenEnd={seenEnd}
              pieces={pieces}
              layers={layers}
              handles={handles}
              frameRate={frameRate}
              view={view}
              store={store}
              actions={actions}
            />
          ))}
        {!folded && segmentCuts?.filter((t) => t >= seenStart && t <= seenEnd).map((t) => <span key={t} className="edtl-segment-cut" style={{ left: px(t) }} />)}
        {!folded && beats?.filter((b) => b.atMs >= seenStart && b.atMs <= seenEnd).map((b, n) => <span key={n} className="edtl-beat" style={{ left: px(b.atMs) }} />)}
        {!folded && row.id === "audio" && view && <SpeechLevels view={view} pps={pps} seen={seen} />}
        {cutLine !== null && <span className="edtl-cut-line" style={{ left: px(cutLine) }} />}
      </div>
    </div>
  );
});

/** How many of a row's items are drawn together: a change to one item draws its run again, not the row. */
export const RUN_LENGTH = 48;

/** The items in runs of RUN_LENGTH, each run the same array as before while its items are the same objects. */
export function runsOf(items: readonly RowItem[], previous: readonly RowItem[][]): RowItem[][] {
  const runs: RowItem[][] = [];
  for (let first = 0, n = 0; first < items.length; first += RUN_LENGTH, n += 1) {
    const run = items.slice(first, first + RUN_LENGTH);
    const before = previous[n];
    runs.push(before && before.length === run.length && before.every((item, k) => item === run[k]) ? before : run);
  }
  return runs;
}

type RunProps = Pick<RowProps, "pps" | "seenStart" | "seenEnd" | "pieces" | "layers" | "handles" | "frameRate" | "store" | "actions"> & {
  row: LaneId;
  items: readonly RowItem[];
  tiers: Map<string, Tier> | null;
  /** The drag, only when it holds one of this run's items. */
  drag: DragState | null;
  selected: ReadonlySet<string>;
  view: EditorView | null;
};

/** The run's items within the seen window. */
const ItemRun = memo(function ItemRun({ row, items, tiers, drag, selected, pps, seenStart, seenEnd, pieces, layers, handles, frameRate, view, store, actions }: RunProps) {
  return (
    <>
      {items.map((item) => {
        if (item.end < seenStart || item.start > seenEnd) return null;
        const piece = pieces?.get(item.id);
        return (
          <TimelineItem
            key={item.id}
            row={row}
            item={item}
            tier={tiers?.get(item.id) ?? null}
            drag={drag?.id === item.id ? drag : null}
            selected={selected.has(item.id)}
            pps={pps}
            seenStart={piece ? seenStart : 0}
            seenEnd={piece ? seenEnd : 0}
            piece={piece}
            layer={layers?.find((l) => l.id === item.id)}
            handles={handles && item.movable}
            frameRate={frameRate}
            view={piece ? view : null}
            store={store}
            actions={actions}
          />
        );
      })}
    </>
  );
});

/** An item's band of its row when the row is shared out in tiers (the row's 2 px margins kept). */
function tierPlace(tier: Tier | null, rowHeight: number): { top?: number; bottom?: "auto"; height?: number } {
  if (!tier) return {};
  const band = (rowHeight - 4) / tier.of;
  return { top: 2 + tier.tier * band, bottom: "auto", height: Math.max(1, band - 1) };
}

/** At this width or less an item's border and padding clip all of its label (and the label's
 *  shadow) away: the label is not drawn, which spares painting a long clip's captions when zoomed out. */
export const LABEL_CLIPPED_PX = 4;

/** The items the editor's menu acts on by their id. */
const TARGET_KINDS: readonly string[] = ["clip", "overlay", "layer", "phrase"];

interface ItemProps {
  /** The item's row. */
  row: LaneId;
  item: RowItem;
  /** Its tier when items of its row overlap in time, else null (the whole row). */
  tier: Tier | null;
  /** The drag, only when it holds this item. */
  drag: DragState | null;
  selected: boolean;
  pps: number;
  /** The seen window, for a piece's filmstrip (0 for other items). */
  seenStart: number;
  seenEnd: number;
  piece: SequenceClip | undefined;
  layer: SoundLayer | undefined;
  handles: boolean;
  frameRate: number | null;
  /** Only for a piece, whose pictures and sound read it: other items skip a change of view. */
  view: EditorView | null;
  store: EditorStore;
  actions: RowActions;
}

const TimelineItem = memo(function TimelineItem({ row, item, tier, drag, selected, pps, seenStart, seenEnd, piece, layer, handles, frameRate, view, store, actions }: ItemProps) {
  const px = (ms: number) => msToPx(ms, pps);
  const range = itemRange(item, drag);
  const left = px(range.start);
  const w = Math.max(1, px(range.end) - left);
  const grips =
    row === "captions"
      ? { start: "Move where this caption starts", end: "Move where this caption ends" }
      : { start: "Trim the start", end: "Trim the end" };
  const seen = useMemo(() => ({ start: seenStart, end: seenEnd }), [seenStart, seenEnd]);
  return (
    <div
      className={`edtl-item${selected ? " selected" : ""}${drag ? " dragging" : ""}`}
      data-timeline-item={item.kind}
      data-target={item.id}
      data-target-kind={TARGET_KINDS.includes(item.kind) ? item.kind : undefined}
      data-target-id={TARGET_KINDS.includes(item.kind) ? item.id : undefined}
      style={{ left, width: w, ...tierPlace(tier, ROW_HEIGHT[row]) }}
      data-tier={tier?.tier}
      title={item.label}
      onPointerDown={(e) => actions.startDrag(e, row, item, "whole")}
      onPointerMove={(e) => actions.moveOnItem(e, row)}
      onPointerUp={actions.endDrag}
      onPointerLeave={() => actions.leaveItem(row)}
      onContextMenu={() => !selected && actions.contextItem(item.id)}
    >
      {piece && view && (
        <Filmstrip
          piece={piece}
          view={view}
          width={w}
          height={ROW_HEIGHT.video - 14}
          seen={{ from: Math.max(0, px(seen.start) - left), to: Math.min(w, px(seen.end) - left) }}
        />
      )}
      {piece && view && <Waveform piece={piece} view={view} width={w} />}
      {w > LABEL_CLIPPED_PX && (
        <span className="edtl-label">
          {piece && piece.audio.kind === "muted" ? "🔇 " : ""}
          {item.label}
        </span>
      )}
      {piece && (
        <span className="edtl-badges">
          <span className="edtl-badge">{piece.audio.kind === "detached" ? "Audio unlinked" : "Audio linked"}</span>
          {piece.framing.kind !== "auto" && (
            <span className="edtl-badge">
              Framed: {piece.framing.kind === "fit" ? "Fit" : piece.framing.kind === "fill" ? "Fill" : piece.framing.layout}
            </span>
          )}
        </span>
      )}
      {piece?.transition && (
        <span className="edtl-transition" title={`Arrives by: ${transitionName(piece.transition.kind)}`} style={{ width: px(piece.transition.ms) }} />
      )}
      {drag && (drag.grip === "start" || drag.grip === "end" || drag.mode === "slip") && piece && (
        <span className="edtl-readout">
          {formatTimecode(piece.sourceStartMs, frameRate)} → {formatTimecode(piece.sourceEndMs, frameRate)} · {formatTimecode(pieceLength(piece), frameRate)}
        </span>
      )}
      {drag && row === "captions" && (
        <span className="edtl-readout">
          {formatTimecode(range.start, frameRate)} → {formatTimecode(range.end, frameRate)}
        </span>
      )}
      {layer && <Fades layer={layer} px={px} editable={handles} onGrip={(e, grip) => actions.startDrag(e, row, item, grip, "fade")} />}
      {layer && handles && <VolumePoints layer={layer} px={px} height={ROW_HEIGHT[row]} store={store} />}
      {handles && (
        <>
          <span role="slider" aria-label={grips.start} aria-valuenow={Math.round(range.start)} className="edtl-grip start" onPointerDown={(e) => actions.startDrag(e, row, item, "start")} />
          <span role="slider" aria-label={grips.end} aria-valuenow={Math.round(range.end)} className="edtl-grip end" onPointerDown={(e) => actions.startDrag(e, row, item, "end")} />
        </>
      )}
      {handles && piece?.transition && (
        <span
          role="slider"
          aria-label="Transition length"
          aria-valuenow={piece.transition.ms}
          className="edtl-grip transition"
          style={{ left: px(piece.transition.ms) - 3 }}
          onPointerDown={(e) => actions.startDrag(e, row, item, "transition", "transition")}
        />
      )}
    </div>
  );
});

type HeaderProps = Pick<RowProps, "row" | "folded" | "locked" | "muted" | "soloed" | "editable"> & {
  actions: Pick<RowActions, "fold" | "mute" | "solo" | "lock">;
};

function RowHeader({ row, folded, locked, muted, soloed, editable, actions }: HeaderProps) {
  const channel = MIX_CHANNEL[row.id];
  return (
    <div className="edtl-lane-header">
      <button type="button" aria-label={folded ? `Open the ${row.label} row` : `Fold the ${row.label} row`} title={folded ? "Open this row" : "Fold this row"} onClick={() => actions.fold(row.id)}>
        {folded ? "▸" : "▾"}
      </button>
      <span className="edtl-row-label">{row.label}</span>
      {channel && (
        <>
          <button
            type="button"
            aria-pressed={muted}
            disabled={!editable}
            aria-label={muted ? `Unmute the ${row.label} row in the clip` : `Mute the ${row.label} row in the clip`}
            title={muted ? "Unmute in the clip" : "Mute in the clip"}
            onClick={() => actions.mute(row.id)}
          >
            M
          </button>
          <button
            type="button"
            aria-pressed={soloed}
            aria-label={soloed ? `Stop soloing the ${row.label} row` : `Solo the ${row.label} row in the preview`}
            title={soloed ? "Stop soloing" : "Solo in the preview"}
            onClick={() => actions.solo(row.id)}
          >
            S
          </button>
        </>
      )}
      <button
        type="button"
        aria-pressed={locked}
        aria-label={locked ? `Unlock the ${row.label} track` : `Lock the ${row.label} track`}
        title={locked ? "Locked. Click to unlock." : "Lock this track"}
        onClick={() => actions.lock(row.id)}
      >
        {locked ? "🔒" : "🔓"}
      </button>
    </div>
  );
}

function Fades({ layer, px, editable, onGrip }: { layer: SoundLayer; px: (ms: number) => number; editable: boolean; onGrip: (e: ReactPointerEvent, grip: DragGrip) => void }) {
  const width = px(layer.range.end - layer.range.start);
  return (
    <>
      <span className="edtl-fade in" style={{ width: px(layer.fadeInMs) }} />
      <span className="edtl-fade out" style={{ width: px(layer.fadeOutMs) }} />
      {editable && (
        <>
          <span role="slider" aria-label="Fade in" aria-valuenow={layer.fadeInMs} className="edtl-grip fade" style={{ left: px(layer.fadeInMs) - 3 }} onPointerDown={(e) => onGrip(e, "fadeIn")} />
          <span role="slider" aria-label="Fade out" aria-valuenow={layer.fadeOutMs} className="edtl-grip fade" style={{ left: width - px(layer.fadeOutMs) - 3 }} onPointerDown={(e) => onGrip(e, "fadeOut")} />
        </>
      )}
    </>
  );
}

function VolumePoints({ layer, px, height, store }: { layer: SoundLayer; px: (ms: number) => number; height: number; store: EditorStore }) {
  const [moving, setMoving] = useState<{ n: number; y: number; gain: number } | null>(null);
  const gainTop = (db: number) => ((6 - db) / 36) * height;
  useEffect(() => {
    if (!moving) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && setMoving(null);
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [moving]);
  return (
    <>
      {layer.envelope.map((point, n) => {
        const gain = moving?.n === n ? moving.gain : point.gainDb;
        return (
          <span
            key={n}
            role="slider"
            aria-label={gainLabel(n + 1, gain)}
            aria-valuenow={gain}
            className="edtl-volume-point"
            style={{ left: px(point.atMs - layer.range.start) - 3, top: gainTop(gain) - 3 }}
            onPointerDown={(e) => {
              e.stopPropagation();
              (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
              setMoving({ n, y: e.clientY, gain: point.gainDb });
            }}
            onPointerMove={(e) => moving?.n === n && setMoving({ ...moving, gain: draggedGain(point.gainDb, e.clientY - moving.y, height) })}
            onPointerUp={() => {
              if (!moving || moving.n !== n) return;
              setMoving(null);
              if (moving.gain === point.gainDb) return;
              const view = store.snapshot().view;
              const layers = view.audio.layers.map((l) =>
                l.id === layer.id ? { ...l, envelope: l.envelope.map((p, k) => (k === n ? { ...p, gainDb: moving.gain } : p)) } : l,
              );
              store.run({ kind: "audioLayers", layers, describing: "shaping a sound’s volume" });
            }}
          />
        );
      })}
    </>
  );
}
