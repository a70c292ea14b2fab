import { beforeEach, describe, expect, it } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorPlatform } from "../context/platform";
import { EditorStore } from "../store/store";
import { DEFAULT_BINDINGS, isReserved, type ShortcutBinding } from "../keys/bindings";
import { chordsOf, conflicts, mergeOverrides, shownChord, withChords, withoutOverrides } from "../keys/overrides";

const KEY = "tolvo.editor.shortcuts";

describe("merging overrides over the defaults", () => {
  it("puts an override's chords where the command's first default stood, keeping its surfaces and flags", () => {
    const merged = mergeOverrides({ "overlay.nudgeLeft": ["H", "Mod+H"] });
    const at = merged.findIndex((b) => b.action === "overlay.nudgeLeft");
    expect(merged.slice(at, at + 2)).toEqual([
      { chord: "H", action: "overlay.nudgeLeft", in: ["canvas"], fallsThrough: true },
      { chord: "Mod+H", action: "overlay.nudgeLeft", in: ["canvas"], fallsThrough: true },
    ]);
    expect(merged[at - 1].action).toBe("overlay.crop.panDown");
    expect(merged[at + 2].action).toBe("overlay.nudgeRight");
  });

  it("drops a command's later defaults, and all of them for an empty list", () => {
    expect(chordsOf(mergeOverrides({ "edit.delete": ["X"] }), "edit.delete")).toEqual(["X"]);
    expect(chordsOf(mergeOverrides({ "edit.delete": [] }), "edit.delete")).toEqual([]);
    expect(chordsOf(mergeOverrides({}), "edit.delete")).toEqual(["Delete", "Backspace"]);
  });

  it("appends commands that have no default binding, plain", () => {
    const merged = mergeOverrides({ "playback.mute": ["Shift+M"], "project.undo": ["Mod+U"] });
    expect(merged.at(-1)).toEqual({ chord: "Shift+M", action: "playback.mute" });
    expect(merged[0]).toEqual({ chord: "Mod+U", action: "project.undo" });
    expect(merged).toHaveLength(DEFAULT_BINDINGS.length + 1);
  });

  it("shows a command's first chord", () => {
    const merged = mergeOverrides({ "view.shortcuts": ["F1", "Shift+/"] });
    expect([shownChord(merged, "view.shortcuts"), shownChord(merged, "edit.delete"), shownChord(merged, "playback.mute")]).toEqual([
      "F1",
      "Delete",
      null,
    ]);
  });
});

describe("changing chords", () => {
  it("removes the override when the chords are the defaults again, in the same order", () => {
    const bound = withChords({}, "playback.toggle", ["Mod+K"]);
    expect(bound).toEqual({ "playback.toggle": ["Mod+K"] });
    expect(withChords(bound, "playback.toggle", ["Space"])).toEqual({});
    expect(withChords({}, "edit.delete", ["Backspace", "Delete"])).toEqual({ "edit.delete": ["Backspace", "Delete"] });
  });

  it("resets every override or only the ones asked", () => {
    const overrides = { "playback.toggle": ["Mod+K"], "marker.add": ["Shift+M"] };
    expect(withoutOverrides(overrides, ["marker.add"])).toEqual({ "playback.toggle": ["Mod+K"] });
    expect(withoutOverrides(overrides)).toEqual({});
  });
});

describe("conflicts", () => {
  it.each<[string, string, string, string[]]>([
    ["a chord another command answers everywhere", "K", "playback.toggle", ["playback.pause"]],
    ["the edit-point key, from a canvas command", "ArrowUp", "overlay.crop.panLeft", ["navigation.previousEditPoint"]],
    ["only bindings that fall through", "Escape", "playback.toggle", ["selection.clear"]],
    ["a chord nobody uses", "Mod+K", "playback.toggle", []],
    ["the command's own chord", "Space", "playback.toggle", []],
  ])("%s", (_name, chord, action, expected) => {
    expect(conflicts(DEFAULT_BINDINGS, chord, action).map((b) => b.action)).toEqual(expected);
  });

  it("a chord used only in another surface does not conflict", () => {
    const bindings: ShortcutBinding[] = [
      { chord: "Q", action: "words.a", in: ["transcript"] },
      { chord: "W", action: "canvas.b", in: ["canvas"] },
      { chord: "Q", action: "everywhere.c" },
    ];
    expect(conflicts(bindings, "Q", "canvas.b").map((b) => b.action)).toEqual(["everywhere.c"]);
    expect(conflicts(bindings.slice(0, 2), "Q", "canvas.b")).toEqual([]);
    // A command without bindings takes its default surfaces, else all of them.
    expect(conflicts(bindings, "Q", "overlay.nudgeLeft").map((b) => b.action)).toEqual(["everywhere.c"]);
    expect(conflicts(bindings, "Q", "playback.mute").map((b) => b.action)).toEqual(["words.a", "everywhere.c"]);
  });

  it("no default binding uses a chord the web view keeps", () => {
    expect(DEFAULT_BINDINGS.filter((b) => isReserved(b.chord))).toEqual([]);
    expect(["Mod+W", "Mod+Shift+T", "Mod+Q"].every(isReserved)).toBe(true);
  });
});

describe("the store's shortcuts", () => {
  const platform = {} as EditorPlatform;
  beforeEach(() => localStorage.clear());

  it("keeps overrides on this machine, so a new editor starts with them", () => {
    const store = new EditorStore(goldenView("every-section"), platform);
    store.setShortcut("playback.toggle", ["Mod+K"]);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ "playback.toggle": ["Mod+K"] });
    expect(chordsOf(store.snapshot().bindings, "playback.toggle")).toEqual(["Mod+K"]);
    store.dispose();

    const again = new EditorStore(goldenView("every-section"), platform);
    expect(again.snapshot().shortcuts).toEqual({ "playback.toggle": ["Mod+K"] });
    expect(chordsOf(again.snapshot().bindings, "playback.toggle")).toEqual(["Mod+K"]);
    again.setShortcut("playback.toggle", ["Space"]);
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({});
    again.dispose();
  });

  it("resets the asked commands and tells its listeners", () => {
    localStorage.setItem(KEY, JSON.stringify({ "playback.toggle": ["Mod+K"], "marker.add": ["Shift+M"] }));
    const store = new EditorStore(goldenView("every-section"), platform);
    let heard = 0;
    store.subscribe(() => heard++);
    store.resetShortcuts(["marker.add"]);
    expect(store.snapshot().shortcuts).toEqual({ "playback.toggle": ["Mod+K"] });
    expect(chordsOf(store.snapshot().bindings, "marker.add")).toEqual(["M"]);
    store.resetShortcuts();
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({});
    expect(heard).toBe(2);
    store.dispose();
  });
});
