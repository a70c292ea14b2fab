// The user's own chords, merged over the defaults, and what a new chord would clash with.
import type { ShortcutOverrides } from "../storage/settings";
import { DEFAULT_BINDINGS, defaultChords, SURFACES, type ShortcutBinding, type Surface } from "./bindings";

/** The bindings in force: each overridden command's first default binding replaced by its chords. */
export function mergeOverrides(
  overrides: ShortcutOverrides,
  defaults: readonly ShortcutBinding[] = DEFAULT_BINDINGS,
): ShortcutBinding[] {
  const merged: ShortcutBinding[] = [];
  const placed = new Set<string>();
  for (const binding of defaults) {
    const chords = Object.hasOwn(overrides, binding.action) ? overrides[binding.action] : undefined;
    if (!chords) {
      merged.push(binding);
    } else if (!placed.has(binding.action)) {
      placed.add(binding.action);
      for (const chord of chords) merged.push({ ...binding, chord });
    }
  }
  for (const [action, chords] of Object.entries(overrides)) {
    if (placed.has(action)) continue;
    for (const chord of chords) merged.push({ chord, action });
  }
  return merged;
}

/** Every chord of a command, in binding order. */
export function chordsOf(bindings: readonly ShortcutBinding[], action: string): string[] {
  return bindings.filter((binding) => binding.action === action).map((binding) => binding.chord);
}

/** The chord shown beside a command: that of its first binding. */
export function shownChord(bindings: readonly ShortcutBinding[], action: string): string | null {
  return bindings.find((binding) => binding.action === action)?.chord ?? null;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((chord, i) => chord === b[i]);

/** The overrides after giving a command these chords: back to its defaults removes its override. */
export function withChords(overrides: ShortcutOverrides, action: string, chords: readonly string[]): ShortcutOverrides {
  const next = { ...overrides };
  if (sameList(chords, defaultChords(action))) delete next[action];
  else next[action] = [...chords];
  return next;
}

/** The overrides after putting back every command, or only the given ones. */
export function withoutOverrides(overrides: ShortcutOverrides, actions?: readonly string[]): ShortcutOverrides {
  if (!actions) return {};
  const next = { ...overrides };
  for (const action of actions) delete next[action];
  return next;
}

const surfacesOf = (binding: ShortcutBinding | undefined): readonly Surface[] => binding?.in ?? SURFACES;

/** The commands other than action that already answer chord where action would: their bindings, in order. */
export function conflicts(bindings: readonly ShortcutBinding[], chord: string, action: string): ShortcutBinding[] {
  const own =
    bindings.find((binding) => binding.action === action) ?? DEFAULT_BINDINGS.find((binding) => binding.action === action);
  const where = surfacesOf(own);
  return bindings.filter(
    (binding) =>
      binding.chord === chord &&
      binding.action !== action &&
      !binding.fallsThrough &&
      surfacesOf(binding).some((surface) => where.includes(surface)),
  );
}
