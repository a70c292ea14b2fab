// How well a typed query matches a command, for ordering the palette.
import type { MenuEntry } from "./runner";

const SEPARATORS = new Set([" ", ".", "-", "_", "/"]);

const startsWord = (text: string, at: number) => at === 0 || SEPARATORS.has(text[at - 1]);

/** The score of a query against a text, or null when the text does not match. */
export function score(query: string, text: string): number | null {
  const q = query.trim().toLowerCase();
  if (!q) return 0;
  const t = text.toLowerCase();
  let total = 0;
  const whole = t.indexOf(q);
  if (whole >= 0) total = 40 + (startsWord(t, whole) ? 8 : 0);
  let from = 0;
  let previous = -2;
  for (const ch of q) {
    if (ch === " ") continue;
    const at = t.indexOf(ch, from);
    if (at < 0) return null;
    total += 1;
    if (startsWord(t, at)) total += 8;
    if (at === previous + 1) total += 5;
    previous = at;
    from = at + 1;
  }
  return total - t.length / 100;
}

/** The palette's rows for a query: by score, then in catalogue order; a match through the category counts 100 less. */
export function rank(entries: readonly MenuEntry[], query: string): MenuEntry[] {
  if (!query.trim()) return [...entries];
  const scored: { entry: MenuEntry; score: number; order: number }[] = [];
  entries.forEach((entry, order) => {
    const own = score(query, entry.label);
    const through = own === null ? score(query, `${entry.label} ${entry.command.category}`) : null;
    const value = own ?? (through === null ? null : through - 100);
    if (value !== null) scored.push({ entry, score: value, order });
  });
  return scored.sort((a, b) => b.score - a.score || a.order - b.order).map((s) => s.entry);
}
