// How sizes, times, durations, ranges, percentages, counts and names are written on every screen.

const SIZE_UNITS = ["B", "KB", "MB", "GB", "TB"];

export function format_size(bytes: number): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < SIZE_UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.round(value)} B` : `${value.toFixed(1)} ${SIZE_UNITS[unit]}`;
}

/** How long ago a time was; older than a day, the date in the locale's default form. */
export function format_ago(at_ms: number, now_ms: number = Date.now(), locale?: string): string {
  const elapsed = now_ms - at_ms;
  const minutes = Math.round(elapsed / 60_000);
  if (elapsed < 0 || minutes === 0) return "just now";
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.round(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  return new Date(at_ms).toLocaleDateString(locale);
}

const two = (n: number) => String(n).padStart(2, "0");
const wholeSeconds = (ms: number) => Math.max(0, Math.round(ms / 1000));

/** A playback position: m:ss, or h:mm:ss from an hour on. */
export function format_clock(ms: number): string {
  const seconds = wholeSeconds(ms);
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds % 3600) / 60);
  const rest = seconds % 60;
  return hours > 0 ? `${hours}:${two(minutes)}:${two(rest)}` : `${minutes}:${two(rest)}`;
}

/** A length in words: 45s, 12m, 1h 5m. Under a whole hour it stays in minutes, up to 60m. */
export function format_duration(ms: number): string {
  const seconds = wholeSeconds(ms);
  if (seconds < 60) return `${seconds}s`;
  const minutes = Math.round(seconds / 60);
  if (seconds < 3600) return `${minutes}m`;
  return `${Math.floor(minutes / 60)}h ${minutes % 60}m`;
}

const MINUTE_MS = 60_000;
const HOUR_MS = 3_600_000;

/** A span of lengths in whole units, such as "1–3 min" or "2 h". */
export function format_range(a_ms: number, b_ms: number): string {
  const lower = Math.max(0, Math.min(a_ms, b_ms));
  const upper = Math.max(0, Math.max(a_ms, b_ms));
  if (upper < MINUTE_MS) return "under a minute";
  const [unit_ms, unit] = upper >= 90 * MINUTE_MS ? [HOUR_MS, "h"] : [MINUTE_MS, "min"];
  const from = Math.max(1, Math.floor(lower / unit_ms));
  const to = Math.max(from, Math.ceil(upper / unit_ms));
  return from === to ? `${from} ${unit}` : `${from}\u2013${to} ${unit}`;
}

export function format_percent(fraction: number): string {
  return `${Math.round(Math.min(1, Math.max(0, fraction)) * 100)}%`;
}

export function format_hms(ms: number): string {
  const seconds = wholeSeconds(ms);
  return `${two(Math.floor(seconds / 3600))}:${two(Math.floor((seconds % 3600) / 60))}:${two(seconds % 60)}`;
}

export function format_count(count: number, word: string, plural: string = `${word}s`): string {
  return `${count} ${count === 1 ? word : plural}`;
}

/** The text with its first letter in upper case. */
export function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

export function format_dimensions(width: number, height: number): string {
  return `${width}\u00d7${height}`;
}

export type Fact = string | number | null | undefined | false;

/** The facts that are there, joined with a middle dot. */
export function join_facts(facts: Fact[]): string {
  return facts.filter((fact) => fact !== null && fact !== undefined && fact !== false && fact !== "").join(" \u00b7 ");
}
