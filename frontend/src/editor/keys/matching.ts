// Turning one key press into the editor command it runs, if any.
import { SURFACES, type ShortcutBinding, type Surface } from "./bindings";
import { chordOf, type KeyPress } from "./chords";

const asElement = (target: EventTarget | null): Element | null =>
  target && typeof (target as Element).closest === "function" ? (target as Element) : null;

/** The surface named by the nearest data-editor-surface around an element, if any. */
export function surfaceAround(target: EventTarget | null): Surface | null {
  const named = asElement(target)?.closest("[data-editor-surface]")?.getAttribute("data-editor-surface");
  return SURFACES.find((surface) => surface === named) ?? null;
}

const NOT_TEXT = new Set(["button", "checkbox", "radio", "range", "submit", "reset", "file", "image", "color", "hidden"]);
const SLIDER_KEYS = new Set(["ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Home", "End", "PageUp", "PageDown"]);

/** Whether a key press goes to something that takes typing (a slider only for its own keys). */
export function isTyping(target: EventTarget | null, key: string): boolean {
  const element = asElement(target);
  if (!element) return false;
  const tag = element.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = ((element as HTMLInputElement).type || "text").toLowerCase();
    if (type === "range") return SLIDER_KEYS.has(key);
    return !NOT_TEXT.has(type);
  }
  if ((element as HTMLElement).isContentEditable) return true;
  // jsdom and some engines leave isContentEditable unset: look at the attribute too.
  const editable = element.closest("[contenteditable]")?.getAttribute("contenteditable");
  return editable !== undefined && editable !== null && editable !== "false";
}

/** Whether a key press comes from inside a dialog or a menu, where no editor command runs. */
export function isModal(target: EventTarget | null): boolean {
  return !!asElement(target)?.closest('[role="dialog"], [role="alertdialog"], [role="menu"]');
}

/**
 * The bindings a chord may run, in the order they are tried: those limited to surfaces that
 * include this one (fewer surfaces first), then those that apply everywhere, in binding order.
 */
export function candidates(
  bindings: readonly ShortcutBinding[],
  chord: string,
  surface: Surface,
  typing: boolean,
): ShortcutBinding[] {
  const matching = bindings.filter((binding) => binding.chord === chord && (!typing || binding.whileTyping));
  const limited = matching
    .filter((binding) => binding.in?.includes(surface))
    .map((binding, order) => ({ binding, order }))
    .sort((a, b) => a.binding.in!.length - b.binding.in!.length || a.order - b.order)
    .map(({ binding }) => binding);
  return [...limited, ...matching.filter((binding) => !binding.in)];
}

/** The key press as the window hears it. */
export interface KeyEventLike extends KeyPress {
  target: EventTarget | null;
  defaultPrevented: boolean;
  isComposing?: boolean;
  keyCode?: number;
  preventDefault(): void;
}

export interface Dispatch {
  bindings: readonly ShortcutBinding[];
  /** Runs a command if it is available; answers whether it ran. */
  run(action: string): boolean;
  /** The surface the pointer last pressed on. */
  lastSurface: Surface | null;
  mac: boolean;
}

/** Runs what a key press asks for; answers the command that ran, or null. */
export function dispatchKey(event: KeyEventLike, how: Dispatch): string | null {
  if (event.defaultPrevented || event.isComposing || event.keyCode === 229) return null;
  if (isModal(event.target)) return null;
  const surface = surfaceAround(event.target) ?? how.lastSurface ?? "editor";
  const chord = chordOf(event, how.mac);
  for (const binding of candidates(how.bindings, chord, surface, isTyping(event.target, event.key))) {
    if (how.run(binding.action)) {
      event.preventDefault();
      return binding.action;
    }
    if (binding.fallsThrough) continue;
    if (!binding.yields) event.preventDefault();
    return null;
  }
  return null;
}
