import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import { goldenView } from "../model/test_views";
import type { EditorView, MediaItem } from "../model/view";
import { CanvasBarFraming } from "./canvas_bar";
import { FramingPanel } from "./panel";
import { renderEditor, type Kit } from "./test_kit";
import { VideoBelow } from "./video_below";

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

/** The clip with neither hand framing nor following, framed by the engine as the speaker. */
function engineFramed(change: (view: EditorView) => void = () => undefined): EditorView {
  const view = goldenView("every-section");
  view.follow = null;
  view.frame.manual = null;
  view.frame.filler = null;
  view.sequence = [];
  change(view);
  return view;
}

const video = (id: string, state: MediaItem["state"], name = `${id}.mp4`): MediaItem => ({
  ...goldenView("every-section").media[0],
  id,
  kind: "video",
  name,
  state,
  path: `/media/${id}.mp4`,
});

// jsdom takes a while over the first drawing of these views on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let kit: Kit | null = null;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
});

afterEach(() => {
  cleanup();
  kit?.store.dispose();
  kit = null;
  vi.useRealTimers();
});

describe("choosing a layout", () => {
  it("shows the banner and the pane-each box when the engine falls back, and puts the video and layout in one step", async () => {
    kit = renderEditor(engineFramed(), (k) => <FramingPanel commands={k.commands} />);
    const { back, store, commands } = kit;
    // The engine finds one person: a pane each becomes the speaker.
    back.apply = async (change: ClipChange) => {
      back.applied.push(change);
      const next = applyChange(back.document, change);
      if (change.layout === "split_screen") next.frame = { ...next.frame, layout: "active_speaker" };
      back.document = { ...next, editedAtMs: change.edited_at_ms!, revision: back.document.revision + 1 };
    };
    back.media = [video("b", "ready", "Second angle.mp4"), video("c", "preparing")];
    commands.effects["framing.layout.split_screen"] = () => store.run({ kind: "layout", layout: "split_screen" });

    fireEvent.click(screen.getByRole("button", { name: /A pane each/ }));
    expect(screen.getByText("Working out the new framing…")).toBeTruthy();
    await tick(4_000);
    expect(screen.getByText("Framed again. Watch it, then decide.")).toBeTruthy();
    const box = screen.getByRole("note");
    expect(box.textContent).toContain(
      "A pane each found no second person to give a pane, so the clip follows the speaker. Put a video in the lower part, and A pane each keeps one pane above it for the recording.",
    );

    fireEvent.click(within(box).getByRole("tab", { name: "A video…" }));
    await tick(0);
    const list = within(box).getByRole("list", { name: "The clip’s videos" });
    expect((within(list).getByRole("button", { name: /c\.mp4/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(list).getByRole("button", { name: "Second angle.mp4" }));
    expect(store.snapshot().history.at(-1)).toBe("putting a video below");
    await tick(4_000);
    expect(back.applied.at(-1)).toMatchObject({ layout: "split_screen", filler: { path: "/media/b.mp4", from_ms: 0 } });

    const steps = store.snapshot().history.length;
    act(() => store.undo());
    expect(store.snapshot().history).toHaveLength(steps - 1);
    expect(store.snapshot().view.frame.filler).toBeNull();
    expect(store.snapshot().view.frame.layout).toBe("active_speaker");
  });

  it("keeps or puts back the choice from the banner", async () => {
    kit = renderEditor(engineFramed(), (k) => <FramingPanel commands={k.commands} />);
    const { store, commands } = kit;
    commands.effects["framing.layout.grid"] = () => store.run({ kind: "layout", layout: "grid" });
    fireEvent.click(screen.getByRole("button", { name: /A grid/ }));
    await tick(4_000);
    fireEvent.click(screen.getByRole("button", { name: "Keep it" }));
    expect(screen.queryByText(/Watch it, then decide/)).toBeNull();
    expect(store.snapshot().view.frame.layout).toBe("grid");

    fireEvent.click(screen.getByRole("button", { name: /A grid/ }));
    commands.effects["framing.layout.letterbox"] = () => store.run({ kind: "layout", layout: "letterbox" });
    fireEvent.click(screen.getByRole("button", { name: /Whole frame, bars/ }));
    await tick(4_000);
    fireEvent.click(screen.getByRole("button", { name: "Put it back" }));
    expect(store.snapshot().view.frame.layout).toBe("grid");
    expect(screen.queryByText(/Watch it, then decide/)).toBeNull();
  });
});

describe("framing by hand", () => {
  const byHand = (zoom: number) =>
    engineFramed((view) => {
      view.frame.manual = { zoom, automatic: "active_speaker", keyframes: [{ sourceMs: 300, x: 0.4, y: 0.5, punch: 1 }] };
    });

  it("lets a position punch in up to 2.00 at zoom 2", () => {
    kit = renderEditor(byHand(2), (k) => <FramingPanel commands={k.commands} />);
    const punch = screen.getByLabelText(/^Punch-in at / ) as HTMLInputElement;
    expect(punch.max).toBe("2");
    expect(punch.disabled).toBe(false);
    fireEvent.change(punch, { target: { value: "2" } });
    expect(kit.store.snapshot().view.frame.manual?.keyframes[0].punch).toBe(2);
    expect(kit.store.snapshot().undoing).toBe("punching in");
    expect(screen.getByText("1 position")).toBeTruthy();
  });

  it("refuses punching in at zoom 4 with its sentence", () => {
    kit = renderEditor(byHand(4), (k) => <FramingPanel commands={k.commands} />);
    const punch = screen.getByLabelText(/^Punch-in at / ) as HTMLInputElement;
    expect(punch.disabled).toBe(true);
    expect(
      screen.getByText("At a zoom of 4.00×, the picture is already as close as framing goes: four times the widest window."),
    ).toBeTruthy();
  });
});

describe("the video below", () => {
  const withFiller = (durationMs: number) =>
    engineFramed((view) => {
      view.frame.layout = "split_screen";
      view.frame.filler = { path: "/media/b.mp4", fromMs: 0, name: "b", url: "asset://b.mp4", proxyUrl: null, durationMs };
    });

  it("starts anywhere from 0 to 100 ms before the end of a 3,000 ms video", () => {
    kit = renderEditor(withFiller(3_000), (k) => <VideoBelow commands={k.commands} />);
    const slider = screen.getByRole("slider", { name: "Start from" }) as HTMLInputElement;
    expect([slider.min, slider.max, slider.step]).toEqual(["0", "2900", "100"]);
    fireEvent.change(slider, { target: { value: "2900" } });
    expect(kit.store.snapshot().view.frame.filler?.fromMs).toBe(2_900);
  });

  it("asks for the list every 3 seconds while a video is preparing, and stops once all are ready", async () => {
    kit = renderEditor(withFiller(3_000), (k) => <VideoBelow commands={k.commands} />);
    const { back } = kit;
    back.media = [video("c", "preparing")];
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await tick(0);
    expect(back.listed).toBe(1);
    expect(screen.getByText("Preparing…")).toBeTruthy();
    await tick(3_000);
    expect(back.listed).toBe(2);
    back.media = [video("c", "ready")];
    await tick(3_000);
    expect(back.listed).toBe(3);
    await tick(9_000);
    expect(back.listed).toBe(3);
    expect((screen.getByRole("button", { name: "c.mp4" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("shows a failed list as its text", async () => {
    kit = renderEditor(withFiller(3_000), (k) => <VideoBelow commands={k.commands} />);
    kit.back.listMedia = async () => {
      throw new Error("The media folder could not be read.");
    };
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await tick(0);
    expect(screen.getByRole("alert").textContent).toBe("The media folder could not be read.");
  });
});

describe("the canvas bar", () => {
  it("lists the other three shapes disabled when no other shape was rendered", () => {
    kit = renderEditor(engineFramed(), (k) => <CanvasBarFraming commands={k.commands} />);
    fireEvent.click(screen.getByRole("button", { name: /9:16/ }));
    const items = within(screen.getByRole("menu", { name: "Aspect ratio" })).getAllByRole("menuitemcheckbox");
    expect(items.map((i) => [i.textContent?.replace(/^✓/, ""), i.getAttribute("aria-checked"), i.getAttribute("aria-disabled")])).toEqual([
      ["9:16 · Vertical", "true", "false"],
      ["4:5 · PortraitWhich shapes a moment is rendered in is chosen when the run is set up.", "false", "true"],
      ["1:1 · SquareWhich shapes a moment is rendered in is chosen when the run is set up.", "false", "true"],
      ["16:9 · LandscapeWhich shapes a moment is rendered in is chosen when the run is set up.", "false", "true"],
    ]);
  });

  it("opens a shape the run rendered once the changes are saved", async () => {
    kit = renderEditor(engineFramed((v) => (v.shapes = [{ id: "clip-square", aspectRatio: "1:1" }])), (k) => (
      <CanvasBarFraming commands={k.commands} />
    ));
    act(() => kit!.store.run({ kind: "captionsEnabled", enabled: false }));
    fireEvent.click(screen.getByRole("button", { name: /9:16/ }));
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: /1:1/ }));
    expect(kit.back.opened).toEqual([]);
    await tick(2_000);
    expect(kit.back.applied).toHaveLength(1);
    expect(kit.back.opened).toEqual(["clip-square"]);
  });

  it("names the tracker's state and runs its entries", () => {
    kit = renderEditor(engineFramed(), (k) => <CanvasBarFraming commands={k.commands} />);
    kit.commands.labels = { "framing.tracker.on": "Tracker: ON", "framing.tracker.off": "Tracker: OFF" };
    kit.commands.ticks["framing.tracker.on"] = true;
    act(() => kit!.store.showFollowIndicator(false));
    fireEvent.click(screen.getByRole("button", { name: "Tracker: ON" }));
    fireEvent.click(screen.getByRole("menuitemcheckbox", { name: /Tracker: OFF/ }));
    expect(kit.commands.ran).toEqual(["framing.tracker.off"]);
  });
});
