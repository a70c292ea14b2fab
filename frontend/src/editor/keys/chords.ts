// Chord text: naming a key press, and drawing a chord for people and for assistive technology.

/** The parts of a key press a chord is named from. */
export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** Whether a platform or user-agent text names an Apple system. */
export function isMacText(text: string): boolean {
  return /Mac|iPhone|iPad|iPod/.test(text);
}

/** Whether this web view runs on an Apple system (Mod is then the Command key). */
export function isMac(): boolean {
  const nav = globalThis.navigator;
  if (!nav) return false;
  return isMacText(nav.platform ?? "") || isMacText(nav.userAgent ?? "");
}

const CODE_KEYS: Readonly<Record<string, string>> = {
  BracketLeft: "[",
  BracketRight: "]",
  Semicolon: ";",
  Quote: "'",
  Equal: "=",
  Minus: "-",
  Slash: "/",
  Comma: ",",
  Period: ".",
  Backslash: "\\",
};

/** The key of a press by its place on the keyboard, whatever the layout types there. */
function physicalKey(code: string, key: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return CODE_KEYS[code] ?? key;
}

const isOneCharacter = (key: string) => [...key].length === 1;
const isLetter = (key: string) => /^\p{L}$/u.test(key);

/** The chord a key press stands for, such as "Mod+Shift+Z", "Shift+/" or "Space". */
export function chordOf(press: KeyPress, mac: boolean): string {
  const parts: string[] = [];
  if (mac ? press.metaKey : press.ctrlKey) parts.push("Mod");
  if (mac ? press.ctrlKey : press.metaKey) parts.push(mac ? "Ctrl" : "Meta");
  if (press.altKey) parts.push("Alt");
  if (press.shiftKey) parts.push("Shift");
  const byCode = press.altKey || (press.shiftKey && isOneCharacter(press.key) && !isLetter(press.key));
  let key = byCode ? physicalKey(press.code, press.key) : press.key;
  if (key === " " || key === "Spacebar") key = "Space";
  else if (key === "Esc") key = "Escape";
  else if (isOneCharacter(key)) key = key.toUpperCase();
  parts.push(key);
  return parts.join("+");
}

const MODIFIERS = ["Mod", "Ctrl", "Meta", "Alt", "Shift"] as const;
type Modifier = (typeof MODIFIERS)[number];

/** A chord split into its modifiers and its key ("Mod++" is Mod with the "+" key). */
export function splitChord(chord: string): { modifiers: Modifier[]; key: string } {
  const parts = chord.split("+");
  let key = parts.pop() ?? "";
  if (key === "" && parts.length > 0) {
    // The key itself is "+": the split left an empty part before it too.
    parts.pop();
    key = "+";
  }
  return { modifiers: parts.filter((part): part is Modifier => (MODIFIERS as readonly string[]).includes(part)), key };
}

/** Whether the key is one the keyboard holds down to modify others (pressed alone it is no chord). */
export function isModifierKey(key: string): boolean {
  return ["Shift", "Control", "Alt", "Meta", "AltGraph", "OS", "Super", "Hyper", "CapsLock", "Fn"].includes(key);
}

const MAC_GLYPHS: Readonly<Record<string, string>> = { Ctrl: "⌃", Meta: "⌃", Alt: "⌥", Shift: "⇧", Mod: "⌘" };
const MAC_ORDER: readonly string[] = ["Ctrl", "Meta", "Alt", "Shift", "Mod"];
const MAC_KEYS: Readonly<Record<string, string>> = {
  ArrowLeft: "←",
  ArrowRight: "→",
  ArrowUp: "↑",
  ArrowDown: "↓",
  Escape: "Esc",
  Delete: "Del",
  Backspace: "⌫",
};

/** A chord as people read it: "⇧⌘Z" on Apple systems, "Ctrl+Shift+Z" elsewhere. */
export function displayChord(chord: string, mac: boolean): string {
  const { modifiers, key } = splitChord(chord);
  if (mac) {
    const sorted = [...modifiers].sort((a, b) => MAC_ORDER.indexOf(a) - MAC_ORDER.indexOf(b));
    return sorted.map((modifier) => MAC_GLYPHS[modifier]).join("") + (MAC_KEYS[key] ?? key);
  }
  return [...modifiers.map((modifier) => (modifier === "Mod" ? "Ctrl" : modifier)), key].join("+");
}

/** A chord for assistive technology: "Mod" is "Meta" on Apple systems and "Control" elsewhere. */
export function assistiveChord(chord: string, mac: boolean): string {
  const { modifiers, key } = splitChord(chord);
  const named = modifiers.map((modifier) =>
    modifier === "Mod" ? (mac ? "Meta" : "Control") : modifier === "Ctrl" ? "Control" : modifier,
  );
  return [...named, key].join("+");
}
