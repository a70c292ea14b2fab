// The clip times editor: typed rows under a zoomable timeline of the whole recording, with grips
// that drag and take the arrow keys.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode, type PointerEvent as ReactPointerEvent } from "react";
import { GripVertical, Minus, Plus, Maximize2, X } from "lucide-react";
import { capitalised, format_count } from "../../lib/format";
import type { ClipRange } from "../../lib/options/options";
import {
  checkRows,
  mergeSegments,
  moveRange,
  newRow,
  parseTime,
  rangeLength,
  rowHasText,
  shortLength,
  tick_label,
  tickSpacing,
  totalSelected,
  validRanges,
  write_time,
  zoomIn,
  zoomOut,
  ZOOM_MAX,
  type Grip,
  type RowCheck,
  type TimeRow,
} from "../../lib/options/times";
import "./options.css";

const CHART_COLOURS = ["#6366f1", "#f59e0b", "#10b981", "#ef4444", "#0ea5e9", "#a855f7", "#84cc16", "#ec4899"];
export const rowColour = (i: number) => CHART_COLOURS[i % CHART_COLOURS.length];

const MIN_BLOCK_PX = 8;
const TICK_MARGIN_PX = 240;
const KEY_STEP_MS = 1000;
const SHIFT_STEP_MS = 5000;

const known = (duration: number | null | undefined): duration is number =>
  typeof duration === "number" && Number.isFinite(duration) && duration > 0;

/** h:mm:ss, the hours always shown. */
function longClock(ms: number): string {
  const s = Math.max(0, Math.round(ms / 1000));
  const two = (n: number) => String(n).padStart(2, "0");
  return `${Math.floor(s / 3600)}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}

const rangeText = (r: ClipRange): TimeRow => ({ start: write_time(r.start_ms), end: write_time(r.end_ms) });

interface Drag {
  row: number;
  grip: Grip;
}

/**
 * A drag that follows the pointer across the whole window until release or cancel; `move` gets
 * the horizontal movement in points since the press.
 */
function startWindowDrag(event: ReactPointerEvent, move: (dx: number) => void, done: () => void) {
  event.preventDefault();
  event.stopPropagation();
  const x0 = event.clientX;
  const pointerMoved = (e: PointerEvent) => move(e.clientX - x0);
  const finish = () => {
    window.removeEventListener("pointermove", pointerMoved);
    window.removeEventListener("pointerup", finish);
    window.removeEventListener("pointercancel", finish);
    done();
  };
  window.addEventListener("pointermove", pointerMoved);
  window.addEventListener("pointerup", finish);
  window.addEventListener("pointercancel", finish);
}

interface BlockProps {
  index: number;
  range: ClipRange;
  duration: number;
  msPerPx: number;
  noun: string;
  disabled: boolean;
  where: "timeline" | "row";
  held: boolean;
  onMove: (range: ClipRange) => void;
  onHold: (held: boolean) => void;
}

/** One range on a track: a block with a grip at each end, all three draggable, the grips sliders. */
function RangeBlock(p: BlockProps) {
  const end = Math.min(p.range.end_ms, p.duration);
  const left = p.range.start_ms / p.msPerPx;
  const width = Math.max(MIN_BLOCK_PX, (end - p.range.start_ms) / p.msPerPx);
  const n = p.index + 1;
  const Noun = capitalised(p.noun);

  const press = (grip: Grip) => (event: ReactPointerEvent) => {
    if (p.disabled || event.button !== 0) return;
    const from = p.range;
    p.onHold(true);
    startWindowDrag(
      event,
      (dx) => p.onMove(moveRange(from, grip, dx * p.msPerPx, p.duration)),
      () => p.onHold(false),
    );
  };
  const key = (grip: "start" | "end") => (event: KeyboardEvent) => {
    if (p.disabled || (event.key !== "ArrowLeft" && event.key !== "ArrowRight")) return;
    event.preventDefault();
    const step = (event.shiftKey ? SHIFT_STEP_MS : KEY_STEP_MS) * (event.key === "ArrowLeft" ? -1 : 1);
    p.onMove(moveRange(p.range, grip, step, p.duration));
  };
  const grip = (which: "start" | "end") => {
    const value = which === "start" ? p.range.start_ms : p.range.end_ms;
    return (
      <span
        className={`range-grip ${which}`}
        role="slider"
        tabIndex={p.disabled ? -1 : 0}
        aria-label={`${Noun} ${n} ${which}`}
        aria-valuemin={0}
        aria-valuemax={Math.round(p.duration / 1000)}
        aria-valuenow={Math.round(value / 1000)}
        aria-valuetext={write_time(value)}
        aria-disabled={p.disabled || undefined}
        data-testid={`${p.where}-grip-${which}-${n}`}
        onPointerDown={press(which)}
        onKeyDown={key(which)}
      />
    );
  };
  return (
    <div
      className={`range-block${p.held ? " held" : ""}`}
      style={{ left, width, background: rowColour(p.index) }}
      data-testid={`${p.where}-block-${n}`}
      onPointerDown={press("block")}
    >
      {grip("start")}
      <span className="range-number">{n}</span>
      {grip("end")}
      {p.held && (
        <span className="range-held" data-testid={`${p.where}-held-${n}`}>
          {write_time(p.range.start_ms)} → {write_time(p.range.end_ms)}
        </span>
      )}
    </div>
  );
}

/** Follows an element's width; tests give the width instead. */
function useWidth(given: number | undefined) {
  const ref = useRef<HTMLDivElement>(null);
  const [measured, setMeasured] = useState(0);
  useLayoutEffect(() => {
    if (given !== undefined || !ref.current) return;
    const element = ref.current;
    setMeasured(element.clientWidth);
    const observer = new ResizeObserver(() => setMeasured(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [given]);
  return [ref, given ?? measured] as const;
}

export interface ClipTimesEditorProps {
  rows: TimeRow[];
  onRowsChange: (rows: TimeRow[]) => void;
  /** The most clips a project may have; null for none. */
  limit: number | null;
  durationMs: number | null;
  combined: boolean;
  disabled?: boolean;
  /** The timeline's width in points, when it is not to be measured. */
  width?: number;
}

export function ClipTimesEditor(p: ClipTimesEditorProps) {
  const noun = p.combined ? "segment" : "clip";
  const disabled = p.disabled ?? false;
  const duration = known(p.durationMs) ? p.durationMs : null;
  const checks = checkRows(p.rows, duration, p.combined);
  const ranges = validRanges(checks);
  const total = totalSelected(ranges, duration, p.combined);
  const [held, setHeld] = useState<Drag | null>(null);
  const [zoom, setZoom] = useState(1);
  const [scroll, setScroll] = useState(0);
  const [trackRef, width] = useWidth(p.width);
  const rowsRef = useRef(p.rows);
  rowsRef.current = p.rows;

  const setRow = (i: number, row: TimeRow) => {
    const next = [...rowsRef.current];
    next[i] = row;
    p.onRowsChange(next);
  };
  const moveRow = (i: number, range: ClipRange) => setRow(i, rangeText(range));
  const at_limit = p.limit !== null && p.rows.length >= p.limit;

  const innerWidth = Math.max(1, width * zoom);
  const msPerPx = duration ? duration / innerWidth : 1;

  const ticks: { at: number; half: boolean }[] = [];
  if (duration && width > 0) {
    const spacing = tickSpacing(msPerPx);
    const from = Math.max(0, (scroll - TICK_MARGIN_PX) * msPerPx);
    const to = Math.min(duration, (scroll + width + TICK_MARGIN_PX) * msPerPx);
    for (let t = Math.floor(from / spacing) * spacing; t <= to; t += spacing) {
      ticks.push({ at: t, half: false });
      if (t + spacing / 2 <= duration) ticks.push({ at: t + spacing / 2, half: true });
    }
  }

  const named = p.rows.filter(rowHasText).length;
  const badge = p.combined ? "1 combined clip" : format_count(ranges.length, "clip");
  const footer = [duration ? `Video duration ${longClock(duration)}` : "Reading how long the recording runs"];
  if (ranges.length > 0) {
    footer.push(
      p.combined ? `${format_count(ranges.length, "segment")} in one clip` : `${format_count(ranges.length, "clip")} selected`,
      `${write_time(total)} selected`,
    );
  }

  return (
    <div className="clip-times" data-testid="clip-times">
      <div className="timeline-head">
        <span className="label">Timeline overview</span>
        <span className="badge" data-testid="clip-times-badge">
          {badge}
        </span>
        <span className="zoom-buttons">
          {(
            [
              ["Zoom out", "timeline-zoom-out", Minus, zoom <= 1, zoomOut],
              ["Zoom in", "timeline-zoom-in", Plus, zoom >= ZOOM_MAX, zoomIn],
              ["Fit", "timeline-fit", Maximize2, zoom === 1, () => 1],
            ] as const
          ).map(([label, testid, Icon, at_bound, next]) => (
            <button
              key={label}
              type="button"
              className="icon-button"
              aria-label={label}
              title={label}
              data-testid={testid}
              disabled={!duration || at_bound}
              onClick={() => setZoom(next)}
            >
              <Icon size={16} aria-hidden />
            </button>
          ))}
        </span>
      </div>
      <div className="timeline-scroll" ref={trackRef} onScroll={(e) => setScroll(e.currentTarget.scrollLeft)}>
        <div className="timeline-track" style={{ width: innerWidth }} data-testid="timeline-track">
          {ticks.map((tick) => (
            <span
              key={tick.at}
              className={`timeline-tick${tick.half ? " half" : ""}`}
              style={{ left: tick.at / msPerPx }}
            >
              {!tick.half && <span className="tick-label">{tick_label(tick.at)}</span>}
            </span>
          ))}
          {duration &&
            checks.map((check, i) =>
              check.range && check.range.start_ms < duration ? (
                <RangeBlock
                  key={i}
                  index={i}
                  range={check.range}
                  duration={duration}
                  msPerPx={msPerPx}
                  noun={noun}
                  disabled={disabled}
                  where="timeline"
                  held={held?.row === i}
                  onMove={(r) => moveRow(i, r)}
                  onHold={(on) => setHeld(on ? { row: i, grip: "block" } : null)}
                />
              ) : null,
            )}
        </div>
      </div>
      <p className="muted small" data-testid="clip-times-footer">
        {footer.join(" \u00b7 ")}
      </p>

      {p.rows.length === 0 ? (
        <p className="muted clip-times-empty">
          No {noun}s yet. Add one, then type its start and end or drag it along the timeline.
        </p>
      ) : (
        <TimeRows
          rows={p.rows}
          checks={checks}
          duration={duration}
          noun={noun}
          disabled={disabled}
          width={width}
          onRow={setRow}
          onRows={p.onRowsChange}
        />
      )}

      <div className="clip-times-add">
        <button
          type="button"
          className="button"
          data-testid="clip-times-add"
          disabled={disabled || at_limit}
          onClick={() => p.onRowsChange([...p.rows, newRow(ranges, duration)])}
        >
          <Plus size={14} aria-hidden /> Add a {noun}
        </button>
        <span className="muted small" data-testid="clip-times-count">
          {named === 0 ? `No ${noun}s named yet` : format_count(named, noun)}
          {p.combined && named > 0 ? " \u00b7 1 combined clip" : ""}
          {total > 0 ? ` \u00b7 ${shortLength(total)}` : ""}
        </span>
      </div>
      {at_limit && (
        <p className="muted small">
          This edition allows up to {p.limit} {noun}s per project.
        </p>
      )}
    </div>
  );
}

/** A row's own bar across the whole recording, scaled to its own width. */
function RowBar(p: { duration: number; fallbackWidth: number; children: (msPerPx: number) => ReactNode }) {
  const [ref, measured] = useWidth(undefined);
  const width = measured > 0 ? measured : p.fallbackWidth;
  return (
    <div className="row-bar" ref={ref}>
      {p.children(width > 0 ? p.duration / width : 1)}
    </div>
  );
}

function TimeRows(p: {
  rows: TimeRow[];
  checks: RowCheck[];
  duration: number | null;
  noun: string;
  disabled: boolean;
  width: number;
  onRow: (i: number, row: TimeRow) => void;
  onRows: (rows: TimeRow[]) => void;
}) {
  const listRef = useRef<HTMLOListElement>(null);
  const [held, setHeld] = useState<number | null>(null);
  const [dragging, setDragging] = useState<{ from: number; to: number } | null>(null);
  const Noun = capitalised(p.noun);
  const single = p.rows.length < 2;

  const reorder = (from: number, to: number) => {
    if (from === to) return;
    const next = [...p.rows];
    const [moved] = next.splice(from, 1);
    next.splice(to > from ? to - 1 : to, 0, moved);
    p.onRows(next);
  };

  /** The drop place (0..n) from the rows' vertical midpoints. */
  const placeAt = (y: number) => {
    const items = Array.from(listRef.current?.children ?? []).filter((el) => el.tagName === "LI");
    let place = 0;
    items.forEach((el, i) => {
      const box = el.getBoundingClientRect();
      if (y > box.top + box.height / 2) place = i + 1;
    });
    return place;
  };

  const pressHandle = (i: number) => (event: ReactPointerEvent) => {
    if (p.disabled || single || event.button !== 0) return;
    event.preventDefault();
    let to = i;
    setDragging({ from: i, to: i });
    const pointerMoved = (e: PointerEvent) => {
      to = placeAt(e.clientY);
      setDragging({ from: i, to });
    };
    const finish = (e: PointerEvent) => {
      window.removeEventListener("pointermove", pointerMoved);
      window.removeEventListener("pointerup", finish);
      window.removeEventListener("pointercancel", finish);
      setDragging(null);
      if (e.type === "pointerup") reorder(i, to);
    };
    window.addEventListener("pointermove", pointerMoved);
    window.addEventListener("pointerup", finish);
    window.addEventListener("pointercancel", finish);
  };

  const handleKey = (i: number) => (event: KeyboardEvent) => {
    if (p.disabled || single) return;
    if (event.key === "ArrowUp" && i > 0) reorder(i, i - 1);
    else if (event.key === "ArrowDown" && i < p.rows.length - 1) reorder(i, i + 2);
    else return;
    event.preventDefault();
  };

  return (
    <ol className="time-rows" ref={listRef}>
      {p.rows.map((row, i) => {
        const check = p.checks[i];
        const n = i + 1;
        const field = (which: "start" | "end") => (
          <input
            className="input time-input"
            aria-label={`${Noun} ${n} ${which}`}
            placeholder={which === "start" ? "00:00:15" : "00:00:45"}
            value={row[which]}
            disabled={p.disabled}
            data-testid={`clip-time-${which}-${n}`}
            onChange={(e) => p.onRow(i, { ...row, [which]: e.target.value })}
            onBlur={() => {
              const ms = parseTime(row[which]);
              if (ms !== null && write_time(ms) !== row[which]) p.onRow(i, { ...row, [which]: write_time(ms) });
            }}
          />
        );
        return (
          <li
            key={i}
            className={`time-row${dragging && dragging.to === i ? " drop-before" : ""}${
              dragging && dragging.to === p.rows.length && i === p.rows.length - 1 ? " drop-after" : ""
            }`}
            data-testid={`clip-time-row-${n}`}
          >
            <div className="time-row-line">
              <button
                type="button"
                className="icon-button reorder-handle"
                aria-label={`Reorder ${p.noun} ${n}`}
                title={`Reorder ${p.noun} ${n}`}
                disabled={p.disabled || single}
                data-testid={`clip-time-reorder-${n}`}
                onPointerDown={pressHandle(i)}
                onKeyDown={handleKey(i)}
              >
                <GripVertical size={16} aria-hidden />
              </button>
              <span className="row-number" style={{ background: rowColour(i) }}>
                {n}
              </span>
              <label className="time-field">
                <span className="small muted">Start</span>
                {field("start")}
              </label>
              <span aria-hidden>→</span>
              <label className="time-field">
                <span className="small muted">End</span>
                {field("end")}
              </label>
              <span className="row-length small muted" data-testid={`clip-time-length-${n}`}>
                {check.range ? shortLength(rangeLength(check.range, p.duration)) : ""}
              </span>
              <button
                type="button"
                className="icon-button"
                aria-label={`Remove ${p.noun} ${n}`}
                title="Remove"
                disabled={p.disabled}
                data-testid={`clip-time-remove-${n}`}
                onClick={() => p.onRows(p.rows.filter((_, j) => j !== i))}
              >
                <X size={16} aria-hidden />
              </button>
            </div>
            {p.duration && check.range && check.range.start_ms < p.duration && (
              <RowBar fallbackWidth={p.width} duration={p.duration}>
                {(msPerPx) => (
                  <RangeBlock
                    index={i}
                    range={check.range!}
                    duration={p.duration!}
                    msPerPx={msPerPx}
                    noun={p.noun}
                    disabled={p.disabled}
                    where="row"
                    held={held === i}
                    onMove={(r) => p.onRow(i, rangeText(r))}
                    onHold={(on) => setHeld(on ? i : null)}
                  />
                )}
              </RowBar>
            )}
            {check.message && (
              <p
                className={`small ${check.blocking ? "error-text" : "muted"}`}
                data-testid={`clip-time-message-${n}`}
                role={check.blocking ? "alert" : undefined}
              >
                {check.message}
              </p>
            )}
          </li>
        );
      })}
    </ol>
  );
}

/** How combined segments will play: one clip, joined with hard cuts. */
export function CombinedSummary({ ranges, durationMs }: { ranges: ClipRange[]; durationMs: number | null }) {
  const duration = known(durationMs) ? durationMs : null;
  const segments = mergeSegments(ranges, duration);
  const total = segments.reduce((sum, r) => sum + rangeLength(r, duration), 0);
  return (
    <div className="combined-summary" data-testid="combined-summary">
      <div className="timeline-head">
        <span className="label">Plays as one clip</span>
        <span className="badge">1 combined clip · {write_time(total)}</span>
      </div>
      <div className="combined-bar" aria-hidden>
        {segments.map((r, i) => (
          <span
            key={i}
            style={{ flexGrow: Math.max(1, rangeLength(r, duration)), background: rowColour(i) }}
          />
        ))}
      </div>
      <p className="small muted">Segments in the order they play</p>
      <ol className="segment-list">
        {segments.map((r, i) => (
          <li key={i} data-testid={`combined-segment-${i + 1}`}>
            <span className="row-number" style={{ background: rowColour(i) }}>
              {i + 1}
            </span>
            <span>
              {write_time(r.start_ms)} → {write_time(r.end_ms)}
            </span>
            <span className="muted">{shortLength(rangeLength(r, duration))}</span>
          </li>
        ))}
      </ol>
      <p className="small muted">A hard cut at each join. The footage between segments is left out.</p>
    </div>
  );
}
