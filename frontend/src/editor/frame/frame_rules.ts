// Which tool panel shows, and the key of a selection.
import type { Selection } from "../store/store";

/** A key that is the same exactly when the same things are selected; null when nothing is. */
export function selectionKey(selection: Selection): string | null {
  if (selection.kind === "none") return null;
  if (selection.kind === "overlay") return `overlay:${selection.id}`;
  return selection.ids.length ? `items:${[...selection.ids].sort().join(",")}` : null;
}

interface Showing {
  open: string | null;
  wide: boolean;
  selected: string | null;
  /** The selection at which the user last closed the automatic inspector. */
  closedAt: string | null;
  /** Whether the inspector can show at all. */
  inspector: boolean;
}

/** The open tool; else, on a wide window, the inspector for a selection it was not closed at. */
export function shownTool({ open, wide, selected, closedAt, inspector }: Showing): string | null {
  if (open !== null) return open;
  if (!wide || !inspector || selected === null || selected === closedAt) return null;
  return "inspector";
}

export const WIDE_FROM_PX = 1024;

/**
 * The timeline height to keep when its separator asks for `asked` while a short window shows it at
 * `shown`, lower than the `kept` one. Lowering below what shows keeps the lower height; asking for
 * more, which the window has no room for, never lowers the kept height; the separator's reset keeps
 * `initial` as asked.
 */
export function keptTimelineHeight({ asked, shown, kept, initial }: { asked: number; shown: number; kept: number; initial: number }): number {
  if (asked < shown || asked === initial) return asked;
  return Math.max(asked, kept);
}
