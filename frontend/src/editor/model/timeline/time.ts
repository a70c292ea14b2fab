// Frame snapping and timecodes.

const EPSILON = 0.000000001;

function hasRate(frameRate: number | null | undefined): frameRate is number {
  return typeof frameRate === "number" && Number.isFinite(frameRate) && frameRate > 0;
}

/** A time on the nearest frame boundary, in whole ms; whole ms alone without a frame rate. */
export function snapToFrame(t: number, frameRate: number | null | undefined): number {
  if (!hasRate(frameRate)) return Math.round(t);
  const frame = 1000 / frameRate;
  return Math.round(Math.round(t / frame) * frame);
}

/** How long one frame lasts; 100 ms when the rate is unknown. */
export function frameMs(frameRate: number | null | undefined): number {
  return hasRate(frameRate) ? 1000 / frameRate : 100;
}

const two = (n: number) => String(n).padStart(2, "0");

function clock(seconds: number): string {
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
}

/** "HH:MM:SS.mmm", or "HH:MM:SS:FF" with a frame rate. */
export function formatTimecode(t: number, frameRate?: number | null): string {
  const ms = Math.max(0, Number.isFinite(t) ? t : 0);
  if (!hasRate(frameRate)) {
    const whole = Math.round(ms);
    return `${clock(Math.floor(whole / 1000))}.${String(whole % 1000).padStart(3, "0")}`;
  }
  const frames = Math.round((ms * frameRate) / 1000);
  const second = Math.floor((frames * 1000) / frameRate / 1000 + EPSILON);
  const rest = frames - Math.ceil(second * frameRate - EPSILON);
  return `${clock(second)}:${two(rest)}`;
}

const WHOLE = /^\d+$/;
const DECIMAL = /^\d+(\.\d+)?$/;

/** Reads a timecode typed by the user; null when it is not one. */
export function parseTimecode(text: string, frameRate?: number | null): number | null {
  const parts = text.trim().split(":");
  if (!parts.every((part) => DECIMAL.test(part))) return null;
  const values = parts.map(Number);
  if (parts.length === 4) {
    if (!hasRate(frameRate) || !parts.every((part) => WHOLE.test(part))) return null;
    const [hours, minutes, seconds, frames] = values;
    if (minutes >= 60 || seconds >= 60 || frames >= Math.ceil(frameRate)) return null;
    const second = hours * 3600 + minutes * 60 + seconds;
    return Math.round(((Math.ceil(second * frameRate - EPSILON) + frames) * 1000) / frameRate);
  }
  if (parts.length > 3) return null;
  // Only the seconds, the last part, may have decimals; every part after the first stays below 60.
  if (!parts.slice(0, -1).every((part) => WHOLE.test(part))) return null;
  if (values.slice(1).some((value) => value >= 60)) return null;
  const seconds = values.reduce((total, value) => total * 60 + value, 0);
  return Math.round(seconds * 1000);
}
