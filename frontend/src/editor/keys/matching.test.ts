import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_BINDINGS, type Surface } from "./bindings";
import { candidates, dispatchKey, isModal, isTyping, type KeyEventLike } from "./matching";

afterEach(() => {
  document.body.innerHTML = "";
});

/** A page with each surface, a text field, a slider, a dialog and a menu. */
function page() {
  document.body.innerHTML = `
    <div data-editor-surface="editor">
      <header><input id="title" value="" /><input id="volume" type="range" /><input id="check" type="checkbox" /></header>
      <section data-editor-surface="canvas"><div id="canvas"></div></section>
      <section data-editor-surface="transcript"><span id="word">hello</span><div id="note" contenteditable="true"></div></section>
      <section data-editor-surface="timeline"><div id="clip"></div></section>
      <div role="dialog"><button id="in-dialog"></button></div>
      <div role="menu"><div id="in-menu"></div></div>
    </div>
    <div id="outside"></div>`;
  return (id: string) => document.getElementById(id)!;
}

interface Pressed extends KeyEventLike {
  prevented: boolean;
}

function key(target: Element, name: string, code = "", held: Partial<KeyEventLike> = {}): Pressed {
  const event: Pressed = {
    key: name,
    code,
    metaKey: false,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    target,
    defaultPrevented: false,
    prevented: false,
    preventDefault() {
      event.prevented = true;
    },
    ...held,
  };
  return event;
}

/** Presses a key with only the given commands available; answers what ran, what was tried and whether the default was kept. */
function press(event: Pressed, available: string[], lastSurface: Surface | null = null) {
  const tried: string[] = [];
  const ran = dispatchKey(event, {
    bindings: DEFAULT_BINDINGS,
    mac: false,
    lastSurface,
    run: (action) => {
      tried.push(action);
      return available.includes(action);
    },
  });
  return { ran, tried, prevented: event.prevented };
}

describe("candidate order", () => {
  it.each<[string, Surface, string[]]>([
    ["ArrowUp", "canvas", ["overlay.crop.panUp", "overlay.nudgeUp", "framing.panUp", "navigation.previousEditPoint"]],
    ["ArrowUp", "timeline", ["navigation.previousEditPoint"]],
    ["ArrowUp", "transcript", []],
    ["ArrowRight", "canvas", ["overlay.crop.panRight", "overlay.nudgeRight", "framing.panRight", "playback.nextFrame"]],
    ["ArrowRight", "inspector", ["playback.nextFrame"]],
    ["Escape", "editor", ["overlay.crop.finish", "framing.finish", "framing.pane.clear", "view.leaveFullscreen", "timeline.mode.leaveCut", "selection.clear"]],
  ])("%s on the %s", (chord, surface, expected) => {
    expect(candidates(DEFAULT_BINDINGS, chord, surface, false).map((b) => b.action)).toEqual(expected);
  });

  it("keeps only the bindings that work while typing in a field", () => {
    expect(candidates(DEFAULT_BINDINGS, "S", "editor", true)).toEqual([]);
    expect(candidates(DEFAULT_BINDINGS, "Mod+S", "editor", true).map((b) => b.action)).toEqual(["project.save"]);
  });
});

describe("dispatching a key press", () => {
  it.each<[string, string[], string | null]>([
    ["while cropping, the cropped picture moves", ["overlay.crop.panRight", "overlay.nudgeRight", "playback.nextFrame"], "overlay.crop.panRight"],
    ["with an overlay selected, it is nudged", ["overlay.nudgeRight", "framing.panRight", "playback.nextFrame"], "overlay.nudgeRight"],
    ["while framing by hand, the picture moves", ["framing.panRight", "playback.nextFrame"], "framing.panRight"],
    ["with nothing selected, it steps a frame", ["playback.nextFrame"], "playback.nextFrame"],
  ])("ArrowRight on the canvas: %s", (_name, available, expected) => {
    const at = page();
    expect(press(key(at("canvas"), "ArrowRight", "ArrowRight"), available)).toMatchObject({ ran: expected, prevented: true });
  });

  it.each<[string, string[], string]>([
    ["stops cropping", ["overlay.crop.finish", "framing.finish", "selection.clear"], "overlay.crop.finish"],
    ["stops framing by hand", ["framing.finish", "framing.pane.clear", "selection.clear"], "framing.finish"],
    ["lets go of the pane", ["framing.pane.clear", "view.leaveFullscreen"], "framing.pane.clear"],
    ["leaves full screen", ["view.leaveFullscreen", "timeline.mode.leaveCut"], "view.leaveFullscreen"],
    ["leaves cut mode", ["timeline.mode.leaveCut", "selection.clear"], "timeline.mode.leaveCut"],
    ["clears the selection", ["selection.clear"], "selection.clear"],
  ])("Escape %s when that is the first thing that applies", (_name, available, expected) => {
    const at = page();
    expect(press(key(at("clip"), "Escape", "Escape"), available)).toMatchObject({ ran: expected, prevented: true });
  });

  it("Escape with nothing to do still keeps the key from the web view", () => {
    const at = page();
    expect(press(key(at("clip"), "Escape", "Escape"), [])).toMatchObject({ ran: null, prevented: true });
  });

  it("A leaves cut mode when in it, else chooses the trim mode", () => {
    const at = page();
    expect(press(key(at("clip"), "a", "KeyA"), ["timeline.mode.leaveCut", "timeline.mode.trim"]).ran).toBe("timeline.mode.leaveCut");
    expect(press(key(at("clip"), "a", "KeyA"), ["timeline.mode.trim"]).ran).toBe("timeline.mode.trim");
  });

  it("ArrowUp in the transcript is left to the page", () => {
    const at = page();
    expect(press(key(at("word"), "ArrowUp", "ArrowUp"), ["navigation.previousEditPoint"])).toEqual({ ran: null, tried: [], prevented: false });
    expect(press(key(at("clip"), "ArrowUp", "ArrowUp"), ["navigation.previousEditPoint"]).ran).toBe("navigation.previousEditPoint");
  });

  it("S types in a text field while Mod+S still saves", () => {
    const at = page();
    for (const field of ["title", "note"]) {
      expect(press(key(at(field), "s", "KeyS"), ["timeline.clip.split"])).toEqual({ ran: null, tried: [], prevented: false });
      expect(press(key(at(field), "s", "KeyS", { ctrlKey: true }), ["project.save"])).toMatchObject({ ran: "project.save", prevented: true });
    }
    expect(press(key(at("check"), "s", "KeyS"), ["timeline.clip.split"]).ran).toBe("timeline.clip.split");
  });

  it("a slider keeps its own keys and leaves the others to the editor", () => {
    const at = page();
    expect(press(key(at("volume"), "ArrowRight", "ArrowRight"), ["playback.nextFrame"])).toMatchObject({ ran: null, prevented: false });
    expect(press(key(at("volume"), "s", "KeyS"), ["timeline.clip.split"]).ran).toBe("timeline.clip.split");
  });

  it.each(["in-dialog", "in-menu"])("nothing runs from %s", (id) => {
    const at = page();
    expect(press(key(at(id), "Escape", "Escape"), ["selection.clear"])).toEqual({ ran: null, tried: [], prevented: false });
  });

  it("Copy with nothing selected leaves the page's own copy alone; Duplicate does not", () => {
    const at = page();
    expect(press(key(at("clip"), "c", "KeyC", { ctrlKey: true }), [])).toMatchObject({ ran: null, tried: ["edit.copy"], prevented: false });
    expect(press(key(at("clip"), "c", "KeyC", { ctrlKey: true }), ["edit.copy"])).toMatchObject({ ran: "edit.copy", prevented: true });
    expect(press(key(at("clip"), "d", "KeyD", { ctrlKey: true }), [])).toMatchObject({ ran: null, prevented: true });
  });

  it("an unavailable command's key does nothing else", () => {
    const at = page();
    expect(press(key(at("clip"), "s", "KeyS"), [])).toEqual({ ran: null, tried: ["timeline.clip.split"], prevented: true });
  });

  it("outside every surface, the surface last pressed on decides, else the whole editor", () => {
    const at = page();
    const available = ["overlay.nudgeLeft", "playback.previousFrame"];
    expect(press(key(at("outside"), "ArrowLeft", "ArrowLeft"), available, "canvas").ran).toBe("overlay.nudgeLeft");
    expect(press(key(at("outside"), "ArrowLeft", "ArrowLeft"), available, null).ran).toBe("playback.previousFrame");
    // The element's own surface comes before the last press.
    expect(press(key(at("clip"), "ArrowLeft", "ArrowLeft"), available, "canvas").ran).toBe("playback.previousFrame");
  });

  it("ignores a key press already handled or part of composing text", () => {
    const at = page();
    expect(press(key(at("clip"), "s", "KeyS", { defaultPrevented: true }), ["timeline.clip.split"]).tried).toEqual([]);
    expect(press(key(at("clip"), "s", "KeyS", { isComposing: true }), ["timeline.clip.split"]).tried).toEqual([]);
    expect(press(key(at("clip"), "Process", "KeyS", { keyCode: 229 }), ["timeline.clip.split"]).tried).toEqual([]);
  });

  it("Shift and the / key open the shortcut list whatever it types", () => {
    const at = page();
    expect(press(key(at("clip"), "?", "Slash", { shiftKey: true }), ["view.shortcuts"]).ran).toBe("view.shortcuts");
  });
});

it("tells typing and modal places apart", () => {
  const at = page();
  expect([isTyping(at("title"), "a"), isTyping(at("word"), "a"), isTyping(at("volume"), "Home"), isTyping(at("volume"), "x")]).toEqual([
    true,
    false,
    true,
    false,
  ]);
  expect([isModal(at("in-dialog")), isModal(at("in-menu")), isModal(at("clip"))]).toEqual([true, true, false]);
});
