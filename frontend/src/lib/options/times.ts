// Clip times as the user types them: reading and writing times, checking rows, merging segments.
import { format_clock, format_hms } from "../format";
import type { ClipRange } from "./options";

/** One row of the clip times editor, as typed. */
export interface TimeRow {
  start: string;
  end: string;
}

export const MIN_LENGTH_MS = 1000;
export const NEW_ROW_MS = 30_000;
export const JOIN_GAP_MS = 50;

const WHOLE = /^\d+$/;
const LAST = /^\d+(\.\d{1,3})?$/;

/** Seconds, m:ss or h:mm:ss (the last part may carry up to three decimals) in whole ms; null if not a time. */
export function parseTime(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const parts = trimmed.split(":");
  if (parts.length > 3) return null;
  let seconds = 0;
  for (let i = 0; i < parts.length; i++) {
    const last = i === parts.length - 1;
    if (!(last ? LAST : WHOLE).test(parts[i])) return null;
    const value = Number(parts[i]);
    if (i > 0 && value >= 60) return null;
    seconds = seconds * 60 + value;
  }
  return Math.round(seconds * 1000);
}

/** HH:MM:SS from the ms rounded to whole seconds. */
export const write_time = format_hms;

/** A short length: 45s, 2m, 2m 5s. */
export function shortLength(ms: number): string {
  const seconds = Math.max(0, Math.round(ms / 1000));
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest === 0 ? `${minutes}m` : `${minutes}m ${rest}s`;
}

/** A timeline tick: 4:05, or 1:04:05 from an hour on. */
export const tick_label = format_clock;

const TICK_SPACINGS = [
  100, 250, 500, 1000, 2000, 5000, 10_000, 15_000, 30_000, 60_000, 120_000, 300_000, 600_000, 900_000, 1_800_000,
  3_600_000,
];
export const MIN_TICK_POINTS = 90;

/** The first tick spacing at least 90 points wide. */
export function tickSpacing(ms_per_point: number): number {
  return TICK_SPACINGS.find((ms) => ms / ms_per_point >= MIN_TICK_POINTS) ?? 3_600_000;
}

const known = (duration: number | null | undefined): duration is number =>
  typeof duration === "number" && Number.isFinite(duration) && duration > 0;

/** The row's range when both texts parse and the end is after the start. */
export function rowRange(row: TimeRow): ClipRange | null {
  const start = parseTime(row.start);
  const end = parseTime(row.end);
  return start !== null && end !== null && end > start ? { start_ms: start, end_ms: end } : null;
}

export const rowHasText = (row: TimeRow): boolean => row.start.trim() !== "" || row.end.trim() !== "";

export interface RowCheck {
  range: ClipRange | null;
  message: string | null;
  blocking: boolean;
}

const overlaps = (a: ClipRange, b: ClipRange) => a.start_ms < b.end_ms && b.start_ms < a.end_ms;

/** Each row's range and its message; the first rule that applies speaks. */
export function checkRows(rows: TimeRow[], duration: number | null, combined: boolean): RowCheck[] {
  const ranges = rows.map(rowRange);
  return rows.map((row, i) => {
    const range = ranges[i];
    const say = (message: string, blocking: boolean): RowCheck => ({ range, message, blocking });
    const start_text = row.start.trim();
    const end_text = row.end.trim();
    if (start_text === "" && end_text === "") return { range: null, message: null, blocking: false };
    const start = parseTime(start_text);
    const end = parseTime(end_text);
    if ((start_text !== "" && start === null) || (end_text !== "" && end === null)) return say("Not a time", true);
    if (start === null || end === null) return say("Needs a start and an end", true);
    if (end <= start) return say("Ends before it starts", true);
    if (end - start < MIN_LENGTH_MS) return say("Under a second", true);
    if (known(duration)) {
      if (start >= duration) return say(`Begins after the recording ends (${write_time(duration)})`, true);
      if (end > duration) return say(`Runs past the end (${write_time(duration)}), so it will stop there`, false);
    }
    const earlier = ranges.slice(0, i).findIndex((other) => other !== null && overlaps(other, range!));
    if (earlier >= 0)
      return say(combined ? `Overlaps segment ${earlier + 1}, so they're joined` : `Overlaps clip ${earlier + 1}`, false);
    return { range, message: null, blocking: false };
  });
}

/** At least one row, and every row a range without a blocking message. */
export const rowsValid = (checks: RowCheck[]): boolean =>
  checks.length > 0 && checks.every((check) => check.range !== null && !check.blocking);

/** The ranges to send: the rows' valid ranges in row order. */
export const validRanges = (checks: RowCheck[]): ClipRange[] =>
  checks.flatMap((check) => (check.range ? [check.range] : []));

/** A row's length, its end clipped to a known duration. */
export function rangeLength(range: ClipRange, duration: number | null): number {
  const end = known(duration) ? Math.min(range.end_ms, duration) : range.end_ms;
  return Math.max(0, end - range.start_ms);
}

/** Combined segments in the order they play, joined where they touch or nearly so. */
export function mergeSegments(ranges: ClipRange[], duration: number | null): ClipRange[] {
  let kept = ranges;
  if (known(duration))
    kept = kept.filter((r) => r.start_ms < duration).map((r) => ({ ...r, end_ms: Math.min(r.end_ms, duration) }));
  const sorted = [...kept].sort((a, b) => a.start_ms - b.start_ms || a.end_ms - b.end_ms);
  const merged: ClipRange[] = [];
  for (const range of sorted) {
    const last = merged[merged.length - 1];
    if (last && range.start_ms - last.end_ms < JOIN_GAP_MS) last.end_ms = Math.max(last.end_ms, range.end_ms);
    else merged.push({ ...range });
  }
  return merged;
}

/** What the named times add up to. */
export function totalSelected(ranges: ClipRange[], duration: number | null, combined: boolean): number {
  const parts = combined ? mergeSegments(ranges, duration) : ranges;
  return parts.reduce((sum, range) => sum + rangeLength(range, duration), 0);
}

/** The row "Add" makes: the 30 s after the latest end, or an empty one. */
export function newRow(ranges: ClipRange[], duration: number | null): TimeRow {
  if (!known(duration)) return { start: "", end: "" };
  const latest = ranges.reduce((most, range) => Math.max(most, range.end_ms), 0);
  if (duration - latest < MIN_LENGTH_MS) return { start: "", end: "" };
  return { start: write_time(latest), end: write_time(Math.min(latest + NEW_ROW_MS, duration)) };
}

export type Grip = "start" | "end" | "block";

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** A range moved by d ms at one grip (or as a whole), inside the recording and at least a second long. */
export function moveRange(range: ClipRange, grip: Grip, d: number, duration: number): ClipRange {
  const { start_ms: start, end_ms: end } = range;
  if (grip === "start") return { start_ms: clamp(start + d, 0, end - MIN_LENGTH_MS), end_ms: end };
  if (grip === "end") return { start_ms: start, end_ms: clamp(end + d, start + MIN_LENGTH_MS, duration) };
  const shift = Math.max(-start, Math.min(d, duration - end));
  return { start_ms: start + shift, end_ms: end + shift };
}

export const ZOOM_STEP = 1.6;
export const ZOOM_MAX = 64;
export const zoomIn = (zoom: number) => Math.min(ZOOM_MAX, zoom * ZOOM_STEP);
export const zoomOut = (zoom: number) => Math.max(1, zoom / ZOOM_STEP);
