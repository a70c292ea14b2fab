import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditAction } from "../model/actions";
import type { EditorView, Overlay } from "../model/view";
import { EditingProvider, PlatformProvider } from "../context/providers";
import type { EditorPlatform } from "../context/platform";
import { EditorStore } from "../store/store";
import { OverlayControls, soundOffered } from "./overlay_controls";
import { LAYOUT_REFUSALS } from "../model/placement";

function mount(view: EditorView, id: string) {
  const platform = {
    apply: async () => undefined,
    reload: async () => view,
    render: async () => undefined,
    renderPreview: async () => ({ url: "" }),
    followRender: () => () => undefined,
    exportSelection: async () => undefined,
    listMedia: async () => [],
  } as EditorPlatform;
  const store = new EditorStore(view, platform);
  const run = vi.spyOn(store, "run");
  render(
    <PlatformProvider platform={platform}>
      <EditingProvider store={store}>
        <OverlayControls overlayId={id} />
      </EditingProvider>
    </PlatformProvider>,
  );
  const last = () => run.mock.calls.at(-1)?.[0] as Extract<EditAction, { kind: "overlays" }> | undefined;
  return { store, run, last, overlay: () => last()!.overlays.find((o) => o.id === id)! };
}

const picture = (view: EditorView, over: Partial<Overlay>): Overlay => ({ ...view.overlays[1], ...over });

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("overlay controls", () => {
  it("places a typed box as a rect kept inside the frame", () => {
    const view = goldenView("every-section");
    const { last, overlay } = mount(view, "overlay-0");
    const x = screen.getByRole("spinbutton", { name: "X" });
    fireEvent.change(x, { target: { value: "95" } });
    fireEvent.blur(x);
    expect(last()!.describing).toBe("placing an overlay");
    expect(overlay()).toMatchObject({ placement: "rect", area: { x: 0.2, y: 0.35, width: 0.8, height: 0.14 } });
  });

  it("asks for a motion before its length, then animates", () => {
    const view = goldenView("every-section");
    view.overlays[0] = { ...view.overlays[0], motion: { enter: "none", exit: "none", ms: 400 } };
    const { overlay } = mount(view, "overlay-0");
    expect((screen.getByRole("slider", { name: "Length" }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("Choose how it arrives or leaves first.")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "In" }), { target: { value: "slide_up" } });
    expect(overlay().motion).toEqual({ enter: "slide_up", exit: "none", ms: 400 });
    expect(screen.getByText("0.40 s")).toBeTruthy();
  });

  it("refuses Split on a wide frame and leaving Fill beside other b-roll", () => {
    const view = goldenView("every-section");
    view.frame = { ...view.frame, width: 1920, height: 1080, aspectRatio: "16:9" };
    view.overlays = [
      picture(view, { id: "overlay-0", placement: "fill", framing: null, range: { start: 0, end: 2_000 } }),
      picture(view, { id: "overlay-1", kind: "video", placement: "fill", framing: null, range: { start: 1_000, end: 3_000 } }),
    ];
    mount(view, "overlay-0");
    const split = screen.getByRole("button", { name: "Split" }) as HTMLButtonElement;
    expect([split.disabled, split.title]).toEqual([true, LAYOUT_REFUSALS.tooWide]);
    const pip = screen.getByRole("button", { name: "Picture-in-picture" }) as HTMLButtonElement;
    expect([pip.disabled, pip.title]).toEqual([true, LAYOUT_REFUSALS.notAlone]);
    expect(screen.getByRole("button", { name: "Left half" })).toBeTruthy();
  });

  it("keeps footage's sound when asked, and offers it for footage only", () => {
    const view = goldenView("every-section");
    view.overlays = [
      picture(view, { id: "overlay-0", kind: "video", placement: "fill", framing: null, keepAudio: false }),
      picture(view, { id: "overlay-1", kind: "image", placement: "fill", framing: null }),
    ];
    const { last, overlay } = mount(view, "overlay-0");
    fireEvent.click(screen.getByRole("checkbox", { name: "Keep its sound" }));
    expect(last()!.describing).toBe("keeping the b-roll’s sound");
    expect(overlay().keepAudio).toBe(true);
  });

  it.each([
    // kind, the file's state and sound (none: not among the media), kept, offered
    ["video", "ready", true, false, true],
    ["video", "ready", false, false, false],
    ["video", "ready", false, true, true],
    ["video", "preparing", false, false, true],
    ["video", null, null, false, true],
    ["image", "ready", true, false, false],
  ] as const)("a %s whose file is %s with sound %s, kept %s: offered %s", (kind, fileState, hasAudio, keepAudio, offered) => {
    const media = fileState === null ? [] : [{ path: "/m/b.mp4", state: fileState, hasAudio: hasAudio! }];
    expect(soundOffered({ kind, path: "/m/b.mp4", keepAudio }, media)).toBe(offered);
  });

  it("silences kept footage's sound", () => {
    const view = goldenView("every-section");
    view.overlays = [picture(view, { id: "overlay-0", kind: "video", placement: "fill", framing: null, keepAudio: true })];
    const { last, overlay } = mount(view, "overlay-0");
    fireEvent.click(screen.getByRole("checkbox", { name: "Keep its sound" }));
    expect(last()!.describing).toBe("silencing the b-roll");
    expect(overlay().keepAudio).toBe(false);
  });

  it("offers no sound to keep for a still picture", () => {
    const view = goldenView("every-section");
    view.overlays = [picture(view, { id: "overlay-1", kind: "image", placement: "fill", framing: null })];
    mount(view, "overlay-1");
    expect(screen.queryByRole("checkbox", { name: "Keep its sound" })).toBeNull();
  });

  it("tucks a picture into a corner and resizes it there", () => {
    const view = goldenView("every-section");
    view.overlays = [picture(view, { id: "overlay-0", placement: "fill", framing: null, corner: null, scale: null })];
    const { store, overlay, last } = mount(view, "overlay-0");
    fireEvent.click(screen.getByRole("button", { name: "In a corner" }));
    expect(overlay()).toMatchObject({ placement: "corner", corner: "top_right", scale: 0.35, framing: null });
    fireEvent.click(screen.getByRole("button", { name: "Bottom left" }));
    expect([last()!.describing, overlay().corner]).toEqual(["moving to a corner", "bottom_left"]);
    expect(screen.getByText("35% of the width")).toBeTruthy();
    expect(store.snapshot().view.overlays[0].placement).toBe("corner");
  });

  it("swaps a half for the opposite one with the same share", () => {
    const view = goldenView("every-section");
    view.overlays = [picture(view, { id: "overlay-0", placement: "rect", framing: null, area: { x: 0, y: 0, width: 1, height: 0.4 } })];
    const { overlay } = mount(view, "overlay-0");
    fireEvent.click(screen.getByRole("button", { name: "Swap sides" }));
    expect(overlay().area).toEqual({ x: 0, y: 0.6, width: 1, height: 0.4 });
  });
});
