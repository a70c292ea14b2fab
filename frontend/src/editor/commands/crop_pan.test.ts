import { afterEach, describe, expect, it } from "vitest";
import { lockSentence } from "./context";
import { panCrop } from "./crop_pan";
import { kit, type Kit } from "./test_kit";
import type { Availability } from "./types";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

const WIDE = { width: 2000, height: 1000 };
const SQUARE = { width: 100, height: 100 };

describe("moving the shown part of a cropped picture", () => {
  it.each([
    ["a square area shows a wide picture's full height; across it moves by the shown width", { x: 0.5, y: 0.5, zoom: 1 }, { x: 0.02, y: 0.02 }, { x: 0.51, y: 0.5, zoom: 1 }],
    ["zoomed in twice, the step halves and up and down move too", { x: 0.5, y: 0.5, zoom: 2 }, { x: -0.02, y: 0.02 }, { x: 0.495, y: 0.51, zoom: 2 }],
    ["kept inside the picture at its edge", { x: 0.745, y: 0.5, zoom: 1 }, { x: 0.02, y: 0 }, { x: 0.75, y: 0.5, zoom: 1 }],
    ["a zoom beyond the range is brought back into it", { x: 0.5, y: 0.5, zoom: 9 }, { x: 0, y: 0 }, { x: 0.5, y: 0.5, zoom: 4 }],
  ])("%s", (_name, crop, by, expected) => {
    expect(panCrop(crop, WIDE, SQUARE, by)).toEqual(expected);
  });
});

// The golden image overlay, placed in a 100 px square of a 1000 px frame, over a 2000 × 1000 picture.
function cropping(known = true, place: "rect" | "corner" = "rect") {
  k = kit((v) => {
    v.frame = { ...v.frame, width: 1000, height: 1000 };
    const image = v.overlays[1];
    // A corner box takes the picture's shape, so only a zoomed-in crop has room to move.
    Object.assign(
      image,
      place === "rect" ? { placement: "rect", area: { x: 0.2, y: 0.2, width: 0.1, height: 0.1 }, corner: null, scale: null } : { crop: { x: 0.5, y: 0.5, zoom: 2 } },
    );
  });
  const image = k.store.snapshot().view.overlays[1];
  if (known) k.store.notePicture(image.url!, WIDE);
  k.store.setCropping(image.id);
}

const image = () => k.store.snapshot().view.overlays[1];

describe("the crop pan commands", () => {
  it.each<[string, () => void, Availability]>([
    ["not cropping", () => k.store.setCropping(null), { state: "hidden" }],
    ["the picture's size unknown", () => cropping(false), { state: "hidden" }],
    ["the Images track locked", () => k.store.toggleLock("overlay"), { state: "disabled", reason: lockSentence(["overlay"]) }],
    ["cropping a picture of known size", () => undefined, { state: "available" }],
  ])("%s", (_name, arrange, expected) => {
    cropping();
    arrange();
    expect(k.runner.availability("overlay.crop.panLeft")).toEqual(expected);
    expect(k.runner.paletteEntries().some((e) => e.command.id === "overlay.crop.panLeft")).toBe(false);
  });

  it("moves the picture with the arrow as one coalesced step per overlay", () => {
    cropping();
    k.runner.run("overlay.crop.panLeft");
    k.runner.run("overlay.crop.panLeft");
    expect(image().crop).toEqual({ x: 0.52, y: 0.5, zoom: 1 });
    k.runner.run("overlay.crop.panRight");
    expect(image().crop.x).toBe(0.51);
    expect(k.store.snapshot().history).toEqual(["cropping"]);
    k.store.undo();
    expect(image().crop).toEqual({ x: 0.5, y: 0.5, zoom: 1 });
  });

  it("turns a corner picture into a placed box where its corner showed it, once its crop moves", () => {
    cropping(true, "corner");
    // The shown part already touches the picture's top: nothing moves, nothing is recorded.
    k.store.run({ kind: "overlays", overlays: k.store.snapshot().view.overlays.map((o, i) => (i === 1 ? { ...o, crop: { x: 0.5, y: 0.25, zoom: 2 } } : o)), describing: "cropping" });
    k.runner.run("overlay.crop.panDown");
    expect([image().placement, k.store.snapshot().history]).toEqual(["corner", ["cropping"]]);
    k.runner.run("overlay.crop.panRight");
    expect(image()).toMatchObject({ placement: "rect", corner: null, scale: null, crop: { x: 0.49, y: 0.25, zoom: 2 } });
    expect(image().area).toMatchObject({ width: 0.2, height: 0.1 });
  });
});
