import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { drawEditor, fakePlayer } from "../transcript/test_editor";
import { wordsView } from "../transcript/test_words";
import type { Overlay } from "../model/view";
import { newTextOverlay } from "../kits/typefaces/typefaces";
import { layOver } from "./media";
import { CROP_LABEL, CropLayer, OverlayLayer } from "./overlay_layer";

afterEach(() => localStorage.clear());

// jsdom lays nothing out: the layer's box is taken as 1 × 1, so pointer positions read as fractions.
const view = (overlays: Overlay[]) => ({ ...wordsView([], { span: { start: 0, end: 10_000 } }), overlays });
const line = () => ({ ...newTextOverlay("overlay-0", "Hello\n\nthere", { start: 0, end: 4_000 }), area: { x: 0.1, y: 0.5, width: 0.5, height: 0.1 } });
const pointer = (type: string, x: number, y: number, more: object = {}) =>
  act(() => void (type === "pointerdown" ? null : window.dispatchEvent(new PointerEvent(type, { clientX: x, clientY: y, ...more }))));

function drawLayers(overlays: Overlay[], at = 1_000) {
  const drawn = drawEditor(view(overlays), (
    <>
      <OverlayLayer width={100} height={200} />
      <CropLayer width={100} height={200} />
    </>
  ), { player: fakePlayer(at) });
  return { ...drawn, overlays: () => drawn.store.snapshot().view.overlays };
}

describe("overlays on the canvas", () => {
  it("draws a line without its blank lines, and a press selects it", () => {
    const { store } = drawLayers([line()]);
    const box = screen.getByRole("button", { name: /^Text: Hello/ });
    expect([...box.querySelectorAll(".overlays-text > div")].map((d) => d.textContent)).toEqual(["Hello", "there"]);
    fireEvent.pointerDown(box, { button: 0, clientX: 0.3, clientY: 0.55 });
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: "overlay-0" });
  });

  it("moves a dragged line, snapping to the frame's middle, and saves it as a rect", () => {
    const { store, overlays } = drawLayers([line()]);
    fireEvent.pointerDown(screen.getByRole("button", { name: /^Text:/ }), { button: 0, clientX: 0.3, clientY: 0.55 });
    pointer("pointermove", 0.445, 0.35);
    pointer("pointerup", 0.445, 0.35);
    expect(overlays()[0]).toMatchObject({ placement: "rect", area: { x: 0.25, y: 0.3, width: 0.5, height: 0.1 } });
    expect(store.snapshot().history.at(-1)).toBe("moving an overlay");
    // With Alt the snapping is turned off for the drag.
    fireEvent.pointerDown(screen.getByRole("button", { name: /^Text:/ }), { button: 0, clientX: 0.5, clientY: 0.35 });
    pointer("pointermove", 0.495, 0.35, { altKey: true });
    pointer("pointerup", 0.495, 0.35);
    expect(overlays()[0].area).toEqual({ x: 0.245, y: 0.3, width: 0.5, height: 0.1 });
  });

  it("resizes by a corner handle, and Escape cancels a drag", () => {
    const { overlays, store } = drawLayers([line()]);
    const box = screen.getByRole("button", { name: /^Text:/ });
    fireEvent.pointerDown(box, { button: 0, clientX: 0.3, clientY: 0.55 });
    pointer("pointerup", 0.3, 0.55);
    fireEvent.pointerDown(screen.getByRole("button", { name: "Resize se" }), { button: 0, clientX: 0.6, clientY: 0.6 });
    pointer("pointermove", 0.83, 0.7);
    pointer("pointerup", 0.83, 0.7);
    expect(overlays()[0].area).toEqual({ x: 0.1, y: 0.5, width: 0.73, height: 0.2 });
    const steps = store.snapshot().history.length;
    fireEvent.pointerDown(screen.getByRole("button", { name: /^Text:/ }), { button: 0, clientX: 0.3, clientY: 0.55 });
    pointer("pointermove", 0.2, 0.2);
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    pointer("pointerup", 0.2, 0.2);
    expect(store.snapshot().history.length).toBe(steps);
  });

  it("only selects a line on a locked track", () => {
    const { store, overlays } = drawLayers([line()]);
    act(() => store.toggleLock("text"));
    fireEvent.pointerDown(screen.getByRole("button", { name: /^Text:/ }), { button: 0, clientX: 0.3, clientY: 0.55 });
    pointer("pointermove", 0.3, 0.2);
    pointer("pointerup", 0.3, 0.2);
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: "overlay-0" });
    expect(overlays()[0].area).toEqual(line().area);
  });

  it("shows footage without an address as a placeholder, and crops a picture by double-click", () => {
    const laid = layOver([], { kind: "image", path: "/p.png", url: "asset://p.png", durationMs: null }, 0, 10_000);
    const footage = layOver(laid, { kind: "video", path: "/f.mp4", url: null, durationMs: null }, 0, 10_000);
    const { store, overlays } = drawLayers(footage);
    expect(screen.getByRole("button", { name: "Footage overlay" }).textContent).toBe("Footage");
    act(() => store.notePicture("asset://p.png", { width: 400, height: 400 }));
    fireEvent.doubleClick(screen.getByRole("button", { name: "Image overlay" }));
    expect(store.snapshot().cropping).toBe("overlay-0");
    const crop = screen.getByRole("group", { name: CROP_LABEL });
    fireEvent.wheel(crop, { deltaY: -500 });
    expect(overlays()[0].crop.zoom).toBeCloseTo(Math.E, 3);
    expect(store.snapshot().history.at(-1)).toBe("cropping");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(store.snapshot().cropping).toBeNull();
  });
});
