// Corrections remembered anywhere in the editor, told to the lists that show them.
import type { VocabularyEntry } from "../../lib/types";

type Listener = (entry: VocabularyEntry) => void;
const listeners = new Set<Listener>();

export function hearRemembered(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

/** Tells every list of a remembered entry; anything that is not one is ignored. */
export function tellRemembered(entry: unknown): void {
  const e = entry as Partial<VocabularyEntry> | null;
  if (!e || typeof e.id !== "string" || typeof e.heard !== "string" || typeof e.meant !== "string") return;
  for (const listener of listeners) listener(e as VocabularyEntry);
}
