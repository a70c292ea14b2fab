import { describe, expect, it } from "vitest";
import { assistiveChord, chordOf, displayChord, isMacText, splitChord, type KeyPress } from "./chords";

const press = (key: string, code: string, held: Partial<KeyPress> = {}): KeyPress => ({
  key,
  code,
  metaKey: false,
  ctrlKey: false,
  altKey: false,
  shiftKey: false,
  ...held,
});

describe("naming a key press", () => {
  it.each([
    // Shift with a character that is not a letter: named from where the key sits.
    ["Shift and / on a US layout types ?", press("?", "Slash", { shiftKey: true }), false, "Shift+/"],
    ["Shift and 7 on a US layout types &", press("&", "Digit7", { shiftKey: true }), false, "Shift+7"],
    ["Shift and 7 on a German layout types /", press("/", "Digit7", { shiftKey: true }), false, "Shift+7"],
    ["Shift and ] types }", press("}", "BracketRight", { shiftKey: true, ctrlKey: true }), false, "Mod+Shift+]"],
    ["Shift and a letter keeps the letter", press("A", "KeyA", { shiftKey: true }), false, "Shift+A"],
    ["Shift and a letter on another layout", press("Z", "KeyY", { shiftKey: true }), false, "Shift+Z"],
    ["Alt on macOS types a symbol", press("≈", "KeyX", { altKey: true }), true, "Alt+X"],
    ["Alt with an arrow keeps the arrow", press("ArrowLeft", "ArrowLeft", { altKey: true, shiftKey: true }), false, "Alt+Shift+ArrowLeft"],
    ["Shift with an unknown code keeps the character", press("§", "IntlBackslash", { shiftKey: true }), false, "Shift+§"],
    ["the space bar", press(" ", "Space"), false, "Space"],
    ["an old space bar name", press("Spacebar", "Space"), false, "Space"],
    ["an old escape name", press("Esc", "Escape"), false, "Escape"],
    ["a letter is upper-cased", press("s", "KeyS"), false, "S"],
    ["a letter on another layout is taken as typed", press("z", "KeyY"), false, "Z"],
    ["Control is Mod off macOS", press("z", "KeyZ", { ctrlKey: true, shiftKey: true }), false, "Mod+Shift+Z"],
    ["Command is Mod on macOS", press("z", "KeyZ", { metaKey: true }), true, "Mod+Z"],
    ["Control on macOS is Ctrl", press("k", "KeyK", { ctrlKey: true }), true, "Ctrl+K"],
    ["the Super key off macOS is Meta", press("k", "KeyK", { metaKey: true, ctrlKey: true }), false, "Mod+Meta+K"],
  ])("%s", (_name, key, mac, chord) => {
    expect(chordOf(key, mac)).toBe(chord);
  });
});

describe("drawing a chord", () => {
  it.each([
    ["Mod+Shift+Z", "⇧⌘Z", "Ctrl+Shift+Z"],
    ["Alt+Shift+ArrowLeft", "⌥⇧←", "Alt+Shift+ArrowLeft"],
    ["Ctrl+Alt+K", "⌃⌥K", "Ctrl+Alt+K"],
    ["Backspace", "⌫", "Backspace"],
    ["Escape", "Esc", "Escape"],
    ["Shift+Delete", "⇧Del", "Shift+Delete"],
    ["Shift+/", "⇧/", "Shift+/"],
    ["Mod++", "⌘+", "Ctrl++"],
  ])("%s", (chord, mac, elsewhere) => {
    expect(displayChord(chord, true)).toBe(mac);
    expect(displayChord(chord, false)).toBe(elsewhere);
  });

  it("tells assistive technology the key's own name", () => {
    expect(assistiveChord("Mod+Shift+Z", false)).toBe("Control+Shift+Z");
    expect(assistiveChord("Mod+Shift+Z", true)).toBe("Meta+Shift+Z");
    expect(assistiveChord("Ctrl+K", true)).toBe("Control+K");
  });

  it("splits a chord whose key is the plus sign", () => {
    expect(splitChord("Mod++")).toEqual({ modifiers: ["Mod"], key: "+" });
    expect(splitChord("+")).toEqual({ modifiers: [], key: "+" });
  });
});

it.each([
  ["MacIntel", true],
  ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", true],
  ["iPhone", true],
  ["Linux x86_64", false],
  ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)", false],
])("the platform %s counts as macOS: %s", (text, mac) => {
  expect(isMacText(text)).toBe(mac);
});
