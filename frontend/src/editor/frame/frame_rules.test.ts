import { describe, expect, it } from "vitest";
import { EditorHandles } from "../context/handles";
import { keptTimelineHeight, selectionKey, shownTool } from "./frame_rules";

describe("which tool panel shows", () => {
  const piece = "items:piece-1";
  it.each([
    ["an open tool shows on a wide window", { open: "audio", wide: true, selected: piece, closedAt: null }, "audio"],
    ["an open tool shows on a narrow window", { open: "markers", wide: false, selected: null, closedAt: null }, "markers"],
    ["a selection on a wide window opens the inspector", { open: null, wide: true, selected: piece, closedAt: null }, "inspector"],
    ["nothing selected, nothing shows", { open: null, wide: true, selected: null, closedAt: null }, null],
    ["closed at this selection: stays closed", { open: null, wide: true, selected: piece, closedAt: piece }, null],
    ["closed at another selection: opens", { open: null, wide: true, selected: "items:piece-2", closedAt: piece }, "inspector"],
    ["a narrow window never opens it by itself", { open: null, wide: false, selected: piece, closedAt: null }, null],
  ])("%s", (_name, showing, shown) => {
    expect(shownTool({ ...showing, inspector: true })).toBe(shown);
  });

  it("does not open an inspector that has no panel", () => {
    expect(shownTool({ open: null, wide: true, selected: "overlay:overlay-1", closedAt: null, inspector: false })).toBeNull();
  });

  it("keys a selection by what is selected, not by the order it was picked in", () => {
    expect(selectionKey({ kind: "items", ids: ["b", "a"] })).toBe(selectionKey({ kind: "items", ids: ["a", "b"] }));
    expect(selectionKey({ kind: "overlay", id: "a" })).not.toBe(selectionKey({ kind: "items", ids: ["a"] }));
    expect(selectionKey({ kind: "none" })).toBeNull();
    expect(selectionKey({ kind: "items", ids: [] })).toBeNull();
  });
});

describe("editor handles", () => {
  it("a removal takes away only its own opener", () => {
    const handles = new EditorHandles();
    const calls: string[] = [];
    const removeFirst = handles.provide("shortcuts", () => calls.push("first"));
    const removeSecond = handles.provide("shortcuts", () => calls.push("second"));
    removeFirst();
    handles.call("shortcuts");
    removeSecond();
    handles.call("shortcuts");
    expect(calls).toEqual(["second"]);
    expect(handles.has("shortcuts")).toBe(false);
  });

  it("passes its arguments on, and calling a name without an opener does nothing", () => {
    const handles = new EditorHandles();
    const words: unknown[] = [];
    handles.provide("editWord", (phrase, index) => words.push([phrase, index]));
    handles.call("editWord", 2, 5);
    expect(() => handles.call("editMarker", "marker-1")).not.toThrow();
    expect(words).toEqual([[2, 5]]);
  });
});

describe("the timeline height its separator keeps", () => {
  const initial = 320;
  it.each([
    ["room for all: a step up keeps the step", { asked: 336, shown: 320, kept: 320 }, 336],
    ["room for all: a step down keeps the step", { asked: 304, shown: 320, kept: 320 }, 304],
    ["a short window: a step down from what shows takes effect at once", { asked: 220, shown: 236, kept: 320 }, 220],
    ["a short window: a step up never lowers the kept height", { asked: 252, shown: 236, kept: 320 }, 320],
    ["a short window: a drag past the kept height keeps the drag", { asked: 400, shown: 236, kept: 320 }, 400],
    ["a short window: the reset keeps the first height", { asked: initial, shown: 236, kept: 500 }, initial],
  ])("%s", (_name, sizes, kept) => {
    expect(keptTimelineHeight({ ...sizes, initial })).toBe(kept);
  });
});
