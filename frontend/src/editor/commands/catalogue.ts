// The editor's command catalogue: every command of menus, buttons, keys and the palette, in order.
//
// Callers (menus, the palette, the key listener) reach commands through a CommandRunner:
//   runner.availability(id, target?)  → Availability (memoised per published state)
//   runner.label(id, target?)         → the label for the current situation
//   runner.run(id, target?)           → true when it was available and ran
//   runner.menu(target)               → menu sections for a target kind
// `useCommands()` gives the runner of the editor being drawn.
import type { Category } from "./types";

export * from "./types";
export { CATALOGUE, commandById } from "./list";
export { CommandRunner, type MenuEntry, type MenuSection } from "./runner";
export { CommandsProvider, useCommands, useCommandState } from "./provider";

export const CATEGORIES: readonly Category[] = [
  "General",
  "Playback",
  "Navigation",
  "Timeline",
  "Markers",
  "Range",
  "Captions",
  "Transcript",
  "Canvas",
  "View",
];
