import { afterEach, describe, expect, it } from "vitest";
import { CATALOGUE, commandById } from "./list";
import { lockSentence } from "./context";
import { clip_length, layOut, piecesLength, piecesOf } from "../model/timeline/pieces";
import { kit, type Kit } from "./test_kit";
import type { Availability, CommandTarget, EditorCommand } from "./types";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

const select = (...ids: string[]) =>
  k.store.select(ids.length === 1 ? { kind: "overlay", id: ids[0] } : { kind: "items", ids });

const view = () => k.store.snapshot().view;

const refused = (reason: string): Availability => ({ state: "disabled", reason });

describe("the catalogue", () => {
  it("names every command once, in category order within the groups", () => {
    const ids = CATALOGUE.map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(commandById("edit.delete")?.category).toBe("Timeline");
    expect(commandById("playback.rate.1.25")?.label).toBe("Play at 1.25×");
  });
});

describe("deleting, ripple deleting and pasting", () => {
  it("deletes only the clips when the Text lane is locked, and reads 'Delete 2 of 3'", () => {
    k = kit();
    k.store.toggleLock("text");
    select("clip-0", "clip-1", "overlay-0");
    expect(k.runner.label("edit.delete")).toBe("Delete 2 of 3");
    expect(k.runner.availability("edit.delete")).toEqual({ state: "available", partial: { applies: 2, of: 3 } });
    const kept = view().sequence[2];
    expect(k.runner.run("edit.delete")).toBe(true);
    expect(view().sequence.map((c) => [c.sourceStartMs, c.sourceEndMs])).toEqual([[kept.sourceStartMs, kept.sourceEndMs]]);
    expect(view().overlays.map((o) => o.kind)).toEqual(["text", "image"]);
    expect(k.store.snapshot().selection).toEqual({ kind: "none" });
    expect(k.store.snapshot().undoing).toBe("removing 2 items");
  });

  it.each<[string, string[], string[], Availability]>([
    ["every clip", ["clip-0", "clip-1", "clip-2"], [], refused("A clip needs at least one piece on its timeline.")],
    ["clips on a locked lane", ["clip-0"], ["video"], refused("The Video track is locked.")],
    ["text and images on locked lanes", ["overlay-0", "overlay-1"], ["text", "overlay"], refused("The Text and Images tracks are locked.")],
    ["nothing", [], [], refused("Select something on the timeline first.")],
  ])("refuses to delete %s", (_case, ids, locks, expected) => {
    k = kit();
    locks.forEach((lane) => k.store.toggleLock(lane as never));
    if (ids.length) select(...ids);
    expect(k.runner.availability("edit.delete")).toEqual(expected);
    expect(k.runner.run("edit.delete")).toBe(false);
    expect(view().sequence).toHaveLength(3);
  });

  it.each<[string, string[], string[], Availability]>([
    ["only markers", ["marker-0", "marker-1"], [], refused("Only a clip leaves a gap to close. Select a clip.")],
    ["clips on a locked lane", ["clip-1"], ["video"], refused("The Video track is locked.")],
    ["every clip", ["clip-0", "clip-1", "clip-2"], [], refused("A clip needs at least one piece on its timeline.")],
    ["a clip and a marker", ["clip-1", "marker-0"], [], { state: "available", partial: { applies: 1, of: 2 } }],
  ])("ripple delete with %s", (_case, ids, locks, expected) => {
    k = kit();
    locks.forEach((lane) => k.store.toggleLock(lane as never));
    select(...ids);
    expect(k.runner.availability("edit.rippleDelete")).toEqual(expected);
  });

  it("ripple deletes a clip and pulls the marker after it in", () => {
    k = kit();
    select("clip-1");
    expect(k.runner.label("edit.rippleDelete")).toBe("Ripple delete clip");
    const before = piecesLength(layOut(piecesOf(view())));
    k.runner.run("edit.rippleDelete");
    const gap = before - clip_length(view());
    expect(view().sequence.map((c) => [c.timelineStartMs, c.timelineEndMs])).toEqual([
      [0, 300],
      [300, 700],
    ]);
    // The marker inside the gap goes; the one after it moves in by the gap.
    expect(view().markers.map((m) => m.atMs)).toEqual([2400 - gap]);
  });

  it("refuses a paste whose every item lands on a locked lane, and reads 'Paste 1 of 2 at playhead' when half does", () => {
    k = kit();
    expect(k.runner.availability("edit.paste")).toEqual(refused("Copy something first."));
    select("overlay-0");
    k.runner.run("edit.copy");
    k.store.toggleLock("text");
    expect(k.runner.availability("edit.paste")).toEqual(refused("The Text track is locked."));

    select("clip-0", "overlay-0");
    k.runner.run("edit.copy");
    k.player.playheadMs = 1000;
    expect(k.runner.label("edit.paste")).toBe("Paste 1 of 2 at playhead");
    expect(k.runner.run("edit.paste")).toBe(true);
    expect(view().sequence).toHaveLength(4);
    expect(view().overlays).toHaveLength(2);
    const selection = k.store.snapshot().selection;
    expect(selection.kind === "overlay" && view().sequence.some((c) => c.id === selection.id)).toBe(true);
  });

  it("cuts the doable items onto the clipboard and takes them out", () => {
    k = kit();
    select("overlay-0", "marker-0");
    k.runner.run("edit.cut");
    expect(view().overlays.map((o) => o.kind)).toEqual(["image"]);
    expect(view().markers.map((m) => m.atMs)).toEqual([2400]);
    expect(k.store.snapshot().clipboard).toHaveLength(2);
    expect(k.store.snapshot().undoing).toBe("cutting 2 items");
  });

  it.each<[string, string[], Availability]>([
    ["only clips", ["clip-0"], refused("Clips sit end to end and cannot be nudged. Trim them instead.")],
    ["a marker", ["marker-0"], { state: "available" }],
  ])("nudging %s", (_case, ids, expected) => {
    k = kit();
    select(...ids);
    expect(k.runner.availability("edit.nudgeLater")).toEqual(expected);
  });

  it("nudges a marker one frame later", () => {
    k = kit();
    select("marker-0");
    k.runner.run("edit.nudgeLater");
    // 500 ms lies between frames: a frame later is the start of the frame after 540 ms.
    expect(view().markers.find((m) => m.id === "marker-0")?.atMs).toBe(560);
  });

  it("does not duplicate markers", () => {
    k = kit();
    select("marker-0");
    expect(k.runner.availability("edit.duplicate")).toEqual(refused("Markers are not duplicated. Add another one instead."));
    select("layer-0");
    k.runner.run("edit.duplicate");
    const copy = view().audio.layers.at(-1)!;
    expect([copy.id, copy.kind]).toEqual(["layer-2", "voiceover"]);
    expect(k.store.snapshot().selection).toEqual({ kind: "overlay", id: "layer-2" });
  });
});

describe("splitting and the In and Out range", () => {
  // clip-0 spans 0..300 ms, clip-1 300..2300; frames last 40 ms.
  it.each<[string, number, CommandTarget | undefined, Availability]>([
    ["past the end", 99_999, undefined, refused("The playhead is not over a clip.")],
    ["a clip other than the one under the playhead", 150, { kind: "clip", id: "clip-1" }, refused("Move the playhead over this clip to split it.")],
    ["right at a clip's start", 300, undefined, refused("Too close to the edge of the clip to split.")],
    ["inside a clip", 150, { kind: "clip", id: "clip-0" }, { state: "available" }],
  ])("split %s", (_case, playhead, target, expected) => {
    k = kit();
    k.player.playheadMs = playhead;
    expect(k.runner.availability("timeline.clip.split", target)).toEqual(expected);
  });

  it("sets In and Out on frames, moving the other end out of the way", () => {
    k = kit();
    const length = clip_length(view());
    k.player.playheadMs = 1013;
    k.runner.run("range.setOut");
    expect(k.store.snapshot().exportRange).toEqual({ start: 0, end: 1000 });
    k.player.playheadMs = 1200;
    k.runner.run("range.setIn");
    expect(k.store.snapshot().exportRange).toEqual({ start: 1200, end: length });
    k.player.playheadMs = 600;
    k.runner.run("range.setOut");
    expect(k.store.snapshot().exportRange).toEqual({ start: 0, end: 600 });
    k.runner.run("range.clear");
    expect(k.runner.availability("range.clear")).toEqual(refused("In and Out are already the whole clip."));
    expect(k.runner.availability("range.rippleDelete")).toEqual(refused("Set an In or an Out first."));
  });
});

describe("markers", () => {
  // Frames last 40 ms at 25 frames a second; marker-0 is at 500 ms.
  it.each<[number, Availability]>([
    [500, refused("There is already a marker here.")],
    [515, refused("There is already a marker here.")],
    [540, { state: "available" }],
  ])("adding a marker with the playhead at %i ms", (playhead, expected) => {
    k = kit();
    k.player.playheadMs = playhead;
    expect(k.runner.availability("marker.add")).toEqual(expected);
  });

  it("adds a marker on the playhead's frame, keeps them in time order and selects it", () => {
    k = kit();
    k.player.playheadMs = 1013;
    k.runner.run("marker.add");
    const markers = view().markers;
    expect(markers.map((m) => m.atMs)).toEqual([500, 1000, 2400]);
    expect(k.store.snapshot().selection).toEqual({ kind: "overlay", id: markers[1].id });
  });

  it("offers resolving only for review and fix markers", () => {
    k = kit((v) => Object.assign(v.markers[1], { category: "review", resolved: false }));
    expect(k.runner.availability("marker.resolve", { kind: "marker", id: "marker-0" })).toEqual({ state: "hidden" });
    expect(k.runner.label("marker.resolve", { kind: "marker", id: "marker-1" })).toBe("Mark resolved");
    k.runner.run("marker.resolve", { kind: "marker", id: "marker-1" });
    expect(k.runner.label("marker.resolve", { kind: "marker", id: "marker-1" })).toBe("Reopen");
  });
});

describe("editing held and the export", () => {
  const held: [string, (v: ReturnType<typeof view>) => void, Availability][] = [
    ["being prepared", (v) => void (v.preparing = { stage: "cutting" }), refused("Available once the clip has been prepared.")],
    [
      "made on another machine",
      (v) => void (v.capabilities.rerenderable = false),
      refused("This clip was made on another machine, and is edited there."),
    ],
  ];
  it.each(held)("refuses edits while the clip is %s", (_case, edit, expected) => {
    k = kit(edit);
    select("overlay-0");
    for (const id of ["edit.delete", "marker.add", "captions.toggle", "timeline.clip.split"]) {
      expect([id, k.runner.availability(id)]).toEqual([id, expected]);
    }
  });

  it("holds edits, undo and a second run while an export runs", async () => {
    k = kit();
    k.player.playheadMs = 1000;
    select("overlay-0");
    expect(k.runner.run("project.exportSelection")).toBe(true);
    await Promise.resolve();
    const waiting = { state: "processing", reason: "Waiting for the export." };
    for (const id of ["project.undo", "edit.delete", "marker.add"]) expect([id, k.runner.availability(id)]).toEqual([id, waiting]);
    expect(k.runner.availability("project.exportSelection")).toEqual({ state: "processing", reason: "Something is already running." });
    expect(k.runner.availability("project.render")).toEqual({ state: "processing", reason: "Something is already running." });
    k.backEnd.finishExport?.();
  });

  it("asks for the changes to be saved before rendering", () => {
    k = kit((v) => void (v.render.needsRender = false));
    expect(k.runner.availability("project.render")).toEqual(refused("The clip on disk is up to date."));
    k.runner.run("captions.toggle");
    expect(k.runner.availability("project.render")).toEqual(refused("Wait for your changes to finish saving."));
  });
});

describe("captions and transcript words", () => {
  const word = (phrase: number, w: number): CommandTarget => ({ kind: "word", word: { phrase, word: w } });
  const words = (a: [number, number], b: [number, number]): CommandTarget => ({
    kind: "words",
    from: { phrase: a[0], word: a[1] },
    to: { phrase: b[0], word: b[1] },
  });

  it.each<[string, CommandTarget | undefined, Availability]>([
    ["transcript.words.split", word(0, 0), refused("This word already starts a caption.")],
    ["transcript.words.split", word(0, 1), { state: "available" }],
    ["transcript.words.join", word(0, 1), refused("This is the first caption.")],
    ["transcript.words.join", word(1, 0), { state: "available" }],
    ["transcript.words.merge", words([0, 0], [0, 1]), refused("These words are already one caption.")],
    ["transcript.words.resetBreaks", words([0, 0], [0, 1]), refused("Nobody broke these captions by hand.")],
    ["transcript.words.resetBreaks", words([0, 1], [1, 0]), { state: "available" }],
    ["transcript.words.clearHighlight", word(0, 0), refused("None of these words is highlighted.")],
    ["transcript.words.clearHighlight", word(1, 0), refused("Highlighted wherever it is said. Stop that instead.")],
    ["transcript.words.stopHighlightEverywhere", word(0, 0), refused("Not highlighted wherever it is said.")],
    ["transcript.word.seek", undefined, { state: "hidden" }],
    ["transcript.word.seek", word(7, 0), refused("Select some words in the transcript first.")],
  ])("%s on %j", (id, target, expected) => {
    k = kit((v) => v.captions.phrases.forEach((p) => p.words.forEach((w) => (w.color = null))));
    expect(k.runner.availability(id, target)).toEqual(expected);
  });

  it("refuses to highlight everywhere again, and points at stopping it when clearing", () => {
    k = kit((v) => v.captions.phrases.forEach((p) => p.words.forEach((w) => (w.color = null))));
    const target = word(0, 1);
    k.runner.run("transcript.words.highlightEverywhere", target);
    expect(k.runner.availability("transcript.words.highlightEverywhere", target)).toEqual(refused("Already highlighted wherever it is said."));
    expect(k.runner.availability("transcript.words.clearHighlight", target)).toEqual(
      refused("Highlighted wherever it is said. Stop that instead."),
    );
  });

  it("refuses the caption commands on a locked Captions lane", () => {
    k = kit();
    k.store.toggleLock("captions");
    expect(k.runner.availability("captions.toggle")).toEqual(refused(lockSentence(["captions"])));
    expect(k.runner.availability("transcript.words.split", word(0, 1))).toEqual(refused("The Captions track is locked."));
  });
});

describe("the order of overlays", () => {
  it.each<[string, string, Availability]>([
    ["overlay.bringForward", "overlay-1", refused("This image is already in front of everything.")],
    ["overlay.bringToFront", "overlay-1", refused("This image is already in front of everything.")],
    ["overlay.sendBackward", "overlay-0", refused("This text is already behind everything.")],
    ["overlay.sendToBack", "overlay-0", refused("This text is already behind everything.")],
    ["overlay.bringForward", "overlay-0", { state: "available" }],
  ])("%s on %s", (id, overlay, expected) => {
    k = kit();
    expect(k.runner.availability(id, { kind: "overlay", id: overlay })).toEqual(expected);
  });

  it("brings an overlay forward and keeps it selected", () => {
    k = kit();
    k.runner.run("overlay.bringForward", { kind: "overlay", id: "overlay-0" });
    expect(view().overlays.map((o) => o.kind)).toEqual(["image", "text"]);
    expect(k.store.snapshot().selection).toEqual({ kind: "overlay", id: "overlay-1" });
  });

  // The middle one of three, chosen as the keys would find it: the order is saved and read back.
  it.each<[string, string[], string]>([
    ["overlay.bringForward", ["text", "/b.png", "logo"], "overlay-2"],
    ["overlay.bringToFront", ["text", "/b.png", "logo"], "overlay-2"],
    ["overlay.sendBackward", ["logo", "text", "/b.png"], "overlay-0"],
    ["overlay.sendToBack", ["logo", "text", "/b.png"], "overlay-0"],
  ])("%s reorders the overlays as saved", async (id, order, selected) => {
    k = kit((v) => void v.overlays.push({ ...v.overlays[1], id: "overlay-2", path: "/b.png" }));
    const names = (overlays: { kind: string; path: string | null }[]) => overlays.map((o) => (o.kind === "text" ? "text" : o.path!.includes("logo") ? "logo" : o.path));
    select("overlay-1");
    expect(k.runner.run(id)).toBe(true);
    expect([names(view().overlays), k.store.snapshot().selection]).toEqual([order, { kind: "overlay", id: selected }]);
    k.store.flush();
    await k.store.landed();
    expect(names(k.backEnd.document.overlays)).toEqual(order);
    expect(names(view().overlays)).toEqual(order);
  });
});

describe("hidden commands", () => {
  it("are left out of menus and the palette, and do not run", () => {
    k = kit((v) => void (v.frame.filler = null));
    const inPalette = (id: string) => k.runner.paletteEntries().some((e) => e.command.id === id);
    const inMenu = (id: string, target: CommandTarget) => k.runner.menu(target).some((s) => s.entries.some((e) => e.command.id === id));

    expect(inPalette("timeline.mode.leaveCut")).toBe(false);
    expect(k.runner.run("timeline.mode.leaveCut")).toBe(false);
    k.runner.run("timeline.mode.cut");
    expect(inPalette("timeline.mode.leaveCut")).toBe(true);

    expect(inMenu("framing.filler.remove", { kind: "canvas" })).toBe(false);
    expect(inMenu("marker.resolve", { kind: "marker", id: "marker-0" })).toBe(false);
    expect(inMenu("edit.delete", { kind: "marker", id: "marker-0" })).toBe(true);
    expect(inPalette("view.commandPalette")).toBe(false);
  });
});

describe("availability", () => {
  it("is worked out once per published state and playhead", () => {
    let asked = 0;
    const counting: EditorCommand = {
      id: "test.count",
      label: "Count",
      category: "General",
      when: () => (asked++, { state: "available" }),
      run: () => undefined,
    };
    k = kit(undefined, "every-section", [counting]);
    k.runner.availability("test.count");
    k.runner.availability("test.count");
    k.runner.menu({ kind: "none" });
    k.runner.paletteEntries();
    expect(asked).toBe(1);
    k.player.playheadMs = 40;
    k.runner.availability("test.count");
    k.store.setTheatre(true);
    k.runner.availability("test.count");
    expect(asked).toBe(3);
  });
});
