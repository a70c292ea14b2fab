// Marker categories, the chapter lines made from markers, the marker dialog's fields and notes.
import { parseTimecode } from "../model/timeline/time";
import type { Marker, MarkerNote } from "../model/view";

export const CATEGORIES = [
  { id: "general", label: "General", chapter: "Chapter" },
  { id: "review", label: "Review", chapter: "Review" },
  { id: "hook", label: "Hook", chapter: "Hook" },
  { id: "broll", label: "B-roll", chapter: "B-roll" },
  { id: "caption", label: "Caption", chapter: "Caption" },
  { id: "audio", label: "Audio", chapter: "Audio" },
  { id: "fix", label: "Fix", chapter: "Fix" },
  { id: "highlight", label: "Highlight", chapter: "Highlight" },
] as const;

export const NAME_MAX = 120;
export const TEXT_MAX = 2_000;
export const NOTES_MAX = 50;
export const CHAPTER_GAP_MS = 10_000;

export const NOTE_REFUSALS = {
  empty: "Write the note first.",
  full: "A marker keeps at most 50 notes.",
} as const;

const categoryOf = (id: string) => CATEGORIES.find((c) => c.id === id) ?? CATEGORIES[0];
export const categoryLabel = (id: string): string => categoryOf(id).label;

/** Review and fix markers can be open or resolved. */
export const resolvable = (m: Pick<Marker, "category">): boolean => m.category === "review" || m.category === "fix";
/** Whether the marker shows an open or resolved state. */
export const hasState = (m: Pick<Marker, "category" | "resolved">): boolean => resolvable(m) || m.resolved;
export const isOpen = (m: Pick<Marker, "category" | "resolved">): boolean => resolvable(m) && !m.resolved;

/** The marker's name, or "{category label} marker" when it has none. */
export const markerTitle = (m: Pick<Marker, "name" | "category">): string => m.name.trim() || `${categoryLabel(m.category)} marker`;

export const byTime = (markers: readonly Marker[]): Marker[] => [...markers].sort((a, b) => a.atMs - b.atMs);

export interface Chapter {
  atMs: number;
  name: string;
}

/** The chapters a video description lists for these markers in a clip of the given length. */
export function chapters(markers: readonly Marker[], lengthMs: number): Chapter[] {
  const inside = byTime(markers.filter((m) => m.atMs < lengthMs));
  const list: Chapter[] = [];
  if (inside.length === 0 || inside[0].atMs >= CHAPTER_GAP_MS) list.push({ atMs: 0, name: "Start" });
  for (const m of inside) {
    const last = list.at(-1);
    if (last && m.atMs - last.atMs < CHAPTER_GAP_MS) continue;
    list.push({ atMs: list.length ? m.atMs : 0, name: m.name.trim() || categoryOf(m.category).chapter });
  }
  while (list.length && lengthMs - list.at(-1)!.atMs < CHAPTER_GAP_MS) list.pop();
  return list;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "m:ss", or "h:mm:ss" in a clip of an hour or more. */
export function chapterTime(atMs: number, lengthMs: number): string {
  const seconds = Math.floor(Math.max(0, atMs) / 1000);
  if (lengthMs >= 3_600_000) return `${Math.floor(seconds / 3600)}:${two(Math.floor(seconds / 60) % 60)}:${two(seconds % 60)}`;
  return `${Math.floor(seconds / 60)}:${two(seconds % 60)}`;
}

export function chapterLines(markers: readonly Marker[], lengthMs: number): string[] {
  return chapters(markers, lengthMs).map((c) => `${chapterTime(c.atMs, lengthMs)} ${c.name}`);
}

const CHAPTER_LINE = /^\d{1,3}:\d{2}(:\d{2})? .+$/;
const blank = (line: string) => line.trim() === "";

/** The description with its trailing chapter lines replaced by these. */
export function withChapters(description: string, lines: readonly string[]): string {
  const rows = description.split(/\r?\n/);
  while (rows.length && blank(rows.at(-1)!)) rows.pop();
  while (rows.length && CHAPTER_LINE.test(rows.at(-1)!)) rows.pop();
  while (rows.length && blank(rows.at(-1)!)) rows.pop();
  const text = rows.join("\n");
  if (!lines.length) return text;
  if (!text) return lines.join("\n");
  return `${text}\n\n${lines.join("\n")}`;
}

/** The typed "At": a clip time, or null when it is not one inside the clip. */
export function atOf(text: string, frameRate: number | null, lengthMs: number): number | null {
  const at = parseTimecode(text, frameRate);
  return at === null || at > lengthMs ? null : at;
}

/** The typed "Lasts (seconds)" in ms: empty is 0; null when negative, not a number or past the clip's end. */
export function lastsOf(text: string, atMs: number | null, lengthMs: number): number | null {
  const typed = text.trim();
  if (typed === "") return 0;
  if (!/^(\d+(\.\d*)?|\.\d+)$/.test(typed)) return null;
  const ms = Math.round(Number(typed) * 1000);
  if (!Number.isFinite(ms) || ms < 0) return null;
  return atMs !== null && atMs + ms > lengthMs ? null : ms;
}

export interface MarkerFields {
  name: string;
  category: string;
  atMs: number;
  durationMs: number;
  description: string;
}

/** The list with the marker changed and re-sorted, and where the changed marker now stands. */
export function savedMarker(markers: readonly Marker[], id: string, fields: MarkerFields): { markers: Marker[]; index: number } {
  const changed = markers.map((m) =>
    m.id === id
      ? {
          ...m,
          name: fields.name.trim().slice(0, NAME_MAX),
          description: fields.description.trim().slice(0, TEXT_MAX),
          category: fields.category,
          atMs: Math.round(fields.atMs),
          durationMs: Math.max(0, Math.round(fields.durationMs)),
        }
      : m,
  );
  const sorted = byTime(changed);
  return { markers: sorted, index: sorted.findIndex((m) => m.id === id) };
}

/** Why a note cannot be added yet, or null. */
export function noteRefusal(marker: Pick<Marker, "notes">, text: string): string | null {
  if (marker.notes.length >= NOTES_MAX) return NOTE_REFUSALS.full;
  if (text.trim() === "") return NOTE_REFUSALS.empty;
  return null;
}

/** The list with a note added to the marker; the refusal when it cannot take one. */
export function withNote(markers: readonly Marker[], id: string, text: string, author: string, nowMs: number): Marker[] | string {
  const marker = markers.find((m) => m.id === id);
  if (!marker) return "That marker is gone.";
  const refused = noteRefusal(marker, text);
  if (refused) return refused;
  const note: MarkerNote = { atMs: nowMs, author, text: text.trim().slice(0, TEXT_MAX) };
  return markers.map((m) => (m.id === id ? { ...m, notes: [...m.notes, note] } : m));
}
