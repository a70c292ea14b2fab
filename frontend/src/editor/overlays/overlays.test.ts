import { describe, expect, it } from "vitest";
import { goldenView } from "../model/test_views";
import { stepOf } from "../model/actions";
import type { MediaItem, Overlay } from "../model/view";
import { newTextOverlay } from "../kits/typefaces/typefaces";
import { keptCrop, pannedCrop, pictureRect, reboxedCrop, wheelZoom, type Sizes } from "../model/crop";
import { boxColour, boxOpacity, colourFault, plainRange, presetRange, TEXT_PRESETS, withPreset } from "./lines";
import { layOver, mediaStatus, placed, relinked, stillOffered } from "./media";
import { fileTimeAt, heldAt, needsSeek } from "./timing";

const preset = (id: string) => TEXT_PRESETS.find((p) => p.id === id)!;
const line = (over: Partial<Overlay> = {}): Overlay => ({ ...newTextOverlay("overlay-0", "Hi", { start: 0, end: 1000 }), ...over });

describe("where a new line lands", () => {
  it.each([
    ["a lower third 1 s before the end of a 10 s clip", preset("lower-third"), 9_000, 10_000, { start: 6_000, end: 10_000 }],
    ["a preset longer than the clip", preset("lower-third"), 1_000, 2_500, { start: 0, end: 2_500 }],
    ["a title at the start", preset("title"), 0, 10_000, { start: 0, end: 3_000 }],
  ])("%s", (_, p, playhead, clip, range) => {
    expect(presetRange(p, playhead, clip)).toEqual(range);
  });

  it.each([
    ["at the very end: 500 ms from there", 10_000, 10_000, { start: 10_000, end: 10_500 }],
    ["near the end: to the clip's end", 8_000, 10_000, { start: 8_000, end: 10_000 }],
    ["in the middle: 3 s", 2_000, 10_000, { start: 2_000, end: 5_000 }],
    ["200 ms before the end: still 500 ms", 9_800, 10_000, { start: 9_800, end: 10_300 }],
  ])("a plain line %s", (_, playhead, clip, range) => {
    expect(plainRange(playhead, clip)).toEqual(range);
  });

  it("a preset line carries its text, size, colour, area and look over the default", () => {
    const [added] = withPreset([], preset("call-to-action"), 0, 10_000);
    expect(added).toMatchObject({
      id: "overlay-0",
      kind: "text",
      text: "Follow for part two",
      size: 0.042,
      color: "#000000",
      area: { x: 0.15, y: 0.78, width: 0.7, height: 0.07 },
      look: { bold: true, background: "#ffd60aff", outline: "none", uppercase: false, typeface: "inter" },
    });
  });
});

describe("the box behind a line", () => {
  it.each([
    [1, "#000000"],
    [0.5, "#00000080"],
    [0.1, "#0000001a"],
  ])("at %s opacity is %s", (fraction, colour) => {
    expect(boxColour("#000000b3", fraction)).toBe(colour);
  });

  it("reads its opacity back, six digits being opaque", () => {
    expect(boxOpacity("#000000b3")).toBeCloseTo(0.702, 3);
    expect(boxOpacity("#ffd60a")).toBe(1);
  });
});

describe("colours sent for overlays", () => {
  it.each([
    ["an eight-digit box", line({ look: { ...line().look!, background: "#000000b3" } }), null],
    ["a six-digit box", line({ look: { ...line().look!, background: "#ffd60a" } }), null],
    ["a text colour with alpha", line({ color: "#ffffff80" }), "six hexadecimal digits"],
    ["a short box", line({ look: { ...line().look!, background: "#000" } }), "six or eight"],
    ["an outline with alpha", line({ look: { ...line().look!, outline: "#000000ff" } }), "six hexadecimal digits"],
    ["outline none", line({ look: { ...line().look!, outline: "none" } }), null],
  ])("%s", (_, overlay, fault) => {
    const found = colourFault([overlay]);
    if (fault === null) expect(found).toBeNull();
    else expect(found).toContain(fault);
  });

  it("the edit carries an eight-digit box and refuses a changed overlay with a bad colour", () => {
    const view = goldenView("every-section");
    const lower = withPreset(view.overlays, preset("lower-third"), 0, 10_000);
    const step = stepOf(view, { kind: "overlays", overlays: lower, describing: "adding a lower third" });
    const sent = (step!.forward.overlays as { look: { background: string } }[]).at(-1)!;
    expect(sent.look.background).toBe("#000000b3");
    const bad = [...view.overlays, line({ id: `overlay-${view.overlays.length}`, color: "#fff" })];
    expect(stepOf(view, { kind: "overlays", overlays: bad, describing: "adding text" })).toBeNull();
  });
});

const file = (over: Partial<MediaItem>): MediaItem => ({ ...goldenView("every-section").media[0], ...over });

describe("laying a file over the clip", () => {
  it.each([
    ["a picture goes to the top right corner", { kind: "image", durationMs: null }, 1_000, { kind: "image", placement: "corner", corner: "top_right", scale: 0.16, range: { start: 1_000, end: 5_000 } }],
    ["footage fills the frame for its length", { kind: "video", durationMs: 2_000 }, 1_000, { kind: "video", placement: "fill", corner: null, range: { start: 1_000, end: 3_000 } }],
    ["a sound file is laid as footage", { kind: "audio", durationMs: 2_000 }, 0, { kind: "video", placement: "fill" }],
    ["a long file stops at the clip's end", { kind: "video", durationMs: 60_000 }, 8_000, { range: { start: 8_000, end: 10_000 } }],
    ["at the clip's end it still lasts 500 ms", { kind: "video", durationMs: 60_000 }, 10_000, { range: { start: 10_000, end: 10_500 } }],
  ])("%s", (_, over, playhead, expected) => {
    const laid = layOver([line()], file({ path: "/m/f", url: "asset://f", ...over } as Partial<MediaItem>), playhead, 10_000);
    expect(laid).toHaveLength(2);
    expect(laid[1]).toMatchObject({ id: "overlay-1", path: "/m/f", opacity: 1, keepAudio: false, crop: { x: 0.5, y: 0.5, zoom: 1 }, ...expected });
  });

  it("places a ready file after the last piece for its whole length, and not a file on its way", () => {
    const view = goldenView("every-section");
    const pieces = view.sequence;
    const next = placed(pieces, file({ state: "ready", durationMs: 3_000, path: "/m/b.mp4" }))!;
    expect(next).toHaveLength(pieces.length + 1);
    expect(next.slice(0, -1).map((p) => p.id)).toEqual(pieces.map((p) => p.id));
    expect(next.at(-1)).toMatchObject({ id: `clip-${pieces.length}`, media: "/m/b.mp4", sourceStartMs: 0, sourceEndMs: 3_000, speed: 1, transition: null });
    expect(next.at(-1)!.timelineStartMs).toBe(next.at(-2)!.timelineEndMs);
    expect(placed(pieces, file({ state: "preparing" }))).toBeNull();
  });

  it("relinks a file in its place", () => {
    expect(relinked(["/a", "/gone", "/c"], "/gone", "/new")).toEqual(["/a", "/new", "/c"]);
  });

  it.each([
    [{ state: "preparing" }, "Preparing…"],
    [{ state: "missing", failure: null }, "This file is not where the project last saw it."],
    [{ state: "ready", failure: null, durationMs: 75_000, width: 1920, height: 1080, sizeBytes: 2_500_000 }, "1m 15s · 1920×1080 · 2.4 MB"],
    [{ state: "ready", failure: null, durationMs: 9_000, width: null, height: null, sizeBytes: null }, "9s"],
  ] as const)("reads a file's line %#", (over, text) => {
    expect(mediaStatus(file(over as Partial<MediaItem>))).toBe(text);
  });

  it("hides library items added in this visit", () => {
    const items = [file({ id: "a" }), file({ id: "b" })];
    expect(stillOffered(items, new Set(["a"])).map((i) => i.id)).toEqual(["b"]);
  });
});

describe("overlays at the playhead", () => {
  const video = (start: number, end: number, over: Partial<Overlay> = {}): Overlay => ({ ...line(), kind: "video", range: { start, end }, ...over });

  it("holds the shown overlays and, hidden, footage starting within a second", () => {
    const list = [video(0, 1_000), video(2_400, 4_000), video(3_200, 4_000), { ...line(), range: { start: 2_400, end: 3_000 } }, video(1_000, 3_000, { opacity: 0 })];
    expect(heldAt(list, 1_500).map((h) => [h.overlay.range.start, h.hidden])).toEqual([[2_400, true]]);
    expect(heldAt(list, 500).map((h) => [h.overlay.range.start, h.hidden])).toEqual([[0, false], [1_000, true]]);
  });

  it.each([
    ["before its start: its start in the file", 500, null, 2_000],
    ["1 s in", 2_000, null, 3_000],
    ["past a shorter file: its last frame", 9_000, 4_000, 3_999],
  ])("file time %s", (_, t, fileMs, wanted) => {
    expect(fileTimeAt({ fromMs: 2_000, range: { start: 1_000, end: 9_500 } }, t, fileMs)).toBe(wanted);
  });

  it("re-seeks while playing only past 80 ms", () => {
    expect(needsSeek(1_000, 1_070, true)).toBe(false);
    expect(needsSeek(1_000, 1_090, true)).toBe(true);
    expect(needsSeek(1_000, 1_010, false)).toBe(true);
  });
});

describe("cropping a picture", () => {
  // A 16:9 picture in a square box of a square frame.
  const sizes: Sizes = { frame: { width: 1000, height: 1000 }, picture: { width: 1600, height: 900 } };
  const box = { x: 0.25, y: 0.25, width: 0.5, height: 0.5 };

  it("covers the box around the crop's centre", () => {
    const r = pictureRect(box, { x: 0.5, y: 0.5, zoom: 1 }, sizes);
    expect(r.height).toBeCloseTo(0.5);
    expect(r.width).toBeCloseTo(0.8889, 3);
    expect(r.x + r.width / 2).toBeCloseTo(0.5);
  });

  it("pans only as far as the picture reaches, and zooms within 1 to 4", () => {
    expect(pannedCrop(box, { x: 0.5, y: 0.5, zoom: 1 }, { dx: 1, dy: 0 }, sizes)).toEqual({ x: 0.2813, y: 0.5, zoom: 1 });
    expect(keptCrop(box, { x: 0.5, y: 0.1, zoom: 9 }, sizes).zoom).toBe(4);
    expect(wheelZoom(1, 500)).toBe(1);
    expect(wheelZoom(2, -500)).toBeCloseTo(4);
    expect(wheelZoom(2, 100)).toBeCloseTo(2 * Math.exp(-0.2), 3);
  });

  it("keeps the picture in place when the crop box is pulled smaller", () => {
    const crop = { x: 0.5, y: 0.5, zoom: 1 };
    const smaller = { x: 0.25, y: 0.25, width: 0.25, height: 0.25 };
    const before = pictureRect(box, crop, sizes);
    const after = pictureRect(smaller, reboxedCrop(box, crop, smaller, sizes), sizes);
    expect(after.x).toBeCloseTo(before.x, 3);
    expect(after.width).toBeCloseTo(before.width, 3);
  });
});
