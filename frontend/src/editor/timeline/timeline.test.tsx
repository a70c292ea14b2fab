import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { layOut } from "../model/timeline/pieces";
import { pixelsPerSecondAt, zoomToFit } from "../model/timeline/scale";
import { piece } from "../model/timeline/test_pieces";
import type { MediaItem } from "../model/view";
import { PREFIX } from "../storage/settings";
import { drawEditor, fakeHost, fakePlayer } from "../transcript/test_editor";
import { wordsView } from "../transcript/test_words";
import { ClipSelectionBar } from "./range_bar";
import { MEDIA_TYPE } from "../kits/media_type";
import { Timeline } from "./timeline";

afterEach(() => {
  // Closing the timeline stores where it was left: close it before forgetting that.
  cleanup();
  localStorage.clear();
  vi.useRealTimers();
});

/** A clip of the given length with one two-word phrase every `every` ms. */
function clip(lengthMs: number, every = 2_000, media: Partial<MediaItem>[] = []) {
  const phrases: [string, number, number][][] = [];
  for (let at = 0; at + 1_000 <= lengthMs; at += every) phrases.push([["hello", at, at + 400], ["there", at + 500, at + 900]]);
  const view = wordsView(phrases, { span: { start: 0, end: lengthMs } });
  return { ...view, media: media.map((m) => ({ ...view.media[0], ...m }) as MediaItem) };
}

const zoomOf = () => Number((screen.getByRole("slider", { name: "Timeline zoom" }) as HTMLInputElement).value);
const viewKey = (id: string) => `${PREFIX}view.${id}`;

describe("timeline zoom and view memory", () => {
  it("opens a 30-second clip fitted to its width less the headers", () => {
    drawEditor(clip(30_000), <Timeline initialWidth={1_000} />);
    expect(zoomOf()).toBeCloseTo(zoomToFit(30_000, 856), 6);
    expect(pixelsPerSecondAt(zoomOf())).toBeCloseTo(28.5, 1);
  });

  it("draws a caption's label only where some of it can show: zoomed to fit, a long clip's captions draw none; zoomed in, each shows its words", () => {
    const { container } = drawEditor(clip(300_000), <Timeline initialWidth={1_000} />);
    const captions = () => [...container.querySelectorAll('[data-row="captions"] [data-timeline-item]')];
    expect(captions().length).toBeGreaterThan(50);
    expect(captions().filter((c) => c.querySelector(".edtl-label") !== null)).toEqual([]);
    expect(new Set(captions().map((c) => c.getAttribute("title")))).toEqual(new Set(["hello there"]));
    for (let i = 0; i < 4; i++) fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    expect(captions().length).toBeGreaterThan(0);
    expect(new Set(captions().map((c) => c.querySelector(".edtl-label")?.textContent))).toEqual(new Set(["hello there"]));
  });

  it("opens where the clip was left, and keeps the zoom at once, 200 ms later while busy, and on closing", () => {
    vi.useFakeTimers({ now: 10_000 });
    const view = clip(30_000);
    localStorage.setItem(viewKey(view.clip.id), JSON.stringify({ atMs: 5_000, zoom: 4 }));
    const player = fakePlayer();
    const { unmount } = drawEditor(view, <Timeline />, { player });
    expect(player.seek).toHaveBeenCalledWith(5_000);
    expect(zoomOf()).toBe(4);
    const stored = () => JSON.parse(localStorage.getItem(viewKey(view.clip.id))!);

    fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    expect(stored()).toEqual({ atMs: 5_000, zoom: 5 });
    vi.advanceTimersByTime(100);
    fireEvent.click(screen.getByRole("button", { name: "Zoom in" }));
    expect(stored().zoom).toBe(5);
    act(() => vi.advanceTimersByTime(200));
    expect(stored().zoom).toBe(6);
    act(() => player.seek(7_000));
    act(() => vi.advanceTimersByTime(2_000));
    expect(stored()).toEqual({ atMs: 7_000, zoom: 6 });
    act(() => player.seek(8_000));
    unmount();
    expect(stored()).toEqual({ atMs: 8_000, zoom: 6 });
  });

  it("draws only the captions within 160 px of the view, zoomed all the way in and further out", () => {
    for (const zoom of [9, 4]) {
      const view = clip(30 * 60_000, 2_000);
      localStorage.setItem(viewKey(view.clip.id), JSON.stringify({ atMs: 0, zoom }));
      const { container, unmount } = drawEditor(view, <Timeline initialWidth={1_144} />);
      const pps = pixelsPerSecondAt(zoom);
      const phrases = [...container.querySelectorAll<HTMLElement>('[data-timeline-item="phrase"]')];
      expect(phrases.length).toBeGreaterThan(0);
      // 1,000 px seen plus 160 px beyond.
      for (const el of phrases) expect(parseFloat(el.style.left)).toBeLessThanOrEqual(1_160);
      expect(phrases.length).toBe(Math.floor(((1_160 / pps) * 1000) / 2_000) + 1);
      unmount();
      localStorage.clear();
    }
  });

  it("shows a corrected word in its caption and keeps every other caption's element", () => {
    const view = clip(30 * 60_000, 2_000);
    localStorage.setItem(viewKey(view.clip.id), JSON.stringify({ atMs: 0, zoom: 4 }));
    const { container, store } = drawEditor(view, <Timeline initialWidth={1_144} />);
    const caption = (n: number) => container.querySelector<HTMLElement>(`[data-target="phrase-${n}"]`)!;
    const before = [0, 1, 3].map(caption);
    expect(before[2].title).toBe("hello there");
    act(() => store.run({ kind: "correctWord", phrase: 3, word: 1, text: "again" }));
    expect(caption(3).title).toBe("hello again");
    expect(within(caption(3)).getByText("hello again")).toBeTruthy();
    expect(caption(0)).toBe(before[0]);
    expect(caption(1)).toBe(before[1]);
    expect(caption(0).title).toBe("hello there");
  });
});

describe("timeline presses and drops", () => {
  const media = [
    { id: "ready", path: "/m/ready.mp4", name: "ready.mp4", state: "ready" as const, durationMs: 3_000 },
    { id: "busy", path: "/m/busy.mp4", name: "busy.mp4", state: "preparing" as const, durationMs: 3_000 },
  ];
  const drop = (target: Element, id: string, clientX = 500) => {
    const data = { types: [MEDIA_TYPE], getData: (type: string) => (type === MEDIA_TYPE ? id : ""), dropEffect: "none" };
    fireEvent.dragOver(target, { dataTransfer: data, clientX });
    fireEvent.drop(target, { dataTransfer: data, clientX });
  };

  it.each([
    { id: "ready", history: ["adding a clip"], labels: ["Project", "ready.mp4"] },
    { id: "busy", history: [], labels: ["Project"] },
    { id: "unknown", history: [], labels: ["Project"] },
  ])("a dropped $id file", ({ id, history, labels }) => {
    const view = clip(10_000, 2_000, media);
    const { container, store } = drawEditor({ ...view, project: { ...view.project, name: "Project" } }, <Timeline initialWidth={1_000} />);
    drop(container.querySelector(".edtl-area")!, id, 144 + 900);
    expect(store.snapshot().history).toEqual(history);
    const video = container.querySelector('[data-row="video"]')!;
    expect([...video.querySelectorAll(".edtl-label")].map((l) => l.textContent)).toEqual(labels);
  });

  it("refuses a drop on a locked Video row", () => {
    const view = clip(10_000, 2_000, media);
    const { container, store } = drawEditor(view, <Timeline initialWidth={1_000} />);
    fireEvent.click(screen.getByRole("button", { name: "Lock the Video track" }));
    drop(container.querySelector(".edtl-area")!, "ready");
    expect(store.snapshot().history).toEqual([]);
  });

  it("moves the playhead on a click in empty space and selects what a larger marquee touches", () => {
    // jsdom lays nothing out: every target sits where its style puts it, past the 144 px headers.
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
      const left = this.dataset.target ? 144 + (parseFloat(this.style.left) || 0) : 0;
      const width = this.dataset.target ? parseFloat(this.style.width) || 0 : 0;
      return { left, right: left + width, top: 0, bottom: 100, width, height: 100, x: left, y: 0, toJSON: () => ({}) } as DOMRect;
    });
    const player = fakePlayer();
    const { container, store } = drawEditor(clip(10_000), <Timeline initialWidth={1_000} />, { player });
    const track = container.querySelector('[data-row="audio"] .edtl-track')!;
    const pps = pixelsPerSecondAt(zoomOf());
    fireEvent.pointerDown(track, { button: 0, clientX: 144 + 300, clientY: 10 });
    fireEvent.pointerUp(track, { clientX: 144 + 303, clientY: 13 });
    expect(player.seek).toHaveBeenLastCalledWith(expect.closeTo((300 / pps) * 1000, 3));
    player.seek.mockClear();
    fireEvent.pointerDown(track, { button: 0, clientX: 144 + 300, clientY: 10 });
    fireEvent.pointerMove(track, { clientX: 144 + 360, clientY: 10 });
    fireEvent.pointerUp(track, { clientX: 144 + 360, clientY: 10 });
    expect(player.seek).not.toHaveBeenCalled();
    // 300..360 px is 3.5..4.2 s: the piece, the speech and the phrase at 4 s, not the one at 2 s.
    expect(store.snapshot().selection).toEqual({ kind: "items", ids: ["clip-0", "phrase-2", "speech"] });
  });

  it("splits a piece where it is pressed in cut mode", () => {
    const { container, store } = drawEditor(clip(10_000), <Timeline initialWidth={1_000} />);
    fireEvent.click(within(screen.getByRole("tablist", { name: "Trim mode" })).getByRole("tab", { name: "Cut" }));
    const pps = pixelsPerSecondAt(zoomOf());
    const piece = container.querySelector('[data-timeline-item="clip"]')!;
    fireEvent.pointerDown(piece, { button: 0, clientX: 144 + (4_000 / 1000) * pps, altKey: true });
    expect(store.snapshot().history).toEqual(["cutting a clip"]);
    expect(store.snapshot().view.sequence.map((p) => [p.timelineStartMs, p.timelineEndMs])).toEqual([
      [0, 4_000],
      [4_000, 10_000],
    ]);
  });

  it("moves a caption by a drag, snapping its start to the playhead, and Escape cancels a drag", () => {
    const player = fakePlayer(2_520);
    const { container, store } = drawEditor(clip(10_000), <Timeline initialWidth={1_000} />, { player });
    const pps = pixelsPerSecondAt(zoomOf());
    const phrase = container.querySelector('[data-target="phrase-1"]')!;
    fireEvent.pointerDown(phrase, { button: 0, clientX: 600 });
    fireEvent.pointerMove(phrase, { clientX: 600 + (450 / 1000) * pps });
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.pointerUp(phrase, { clientX: 600 + (450 / 1000) * pps });
    expect(store.snapshot().history).toEqual([]);

    fireEvent.pointerDown(phrase, { button: 0, clientX: 600 });
    fireEvent.pointerMove(phrase, { clientX: 600 + (500 / 1000) * pps });
    fireEvent.pointerUp(phrase, { clientX: 600 + (500 / 1000) * pps });
    expect(store.snapshot().history).toEqual(["moving a caption"]);
    expect(store.snapshot().view.captions.phrases[1].words.map((w) => w.shift)).toEqual([
      { startMs: 520, endMs: 520 },
      { startMs: 520, endMs: 520 },
    ]);
  });
});

describe("trim drags", () => {
  // Moves come faster than frames: only the first is drawn at once, the last is what the release keeps.
  it.each([
    { grip: "Trim the end", moves: [-2_000, -3_000], source: [0, 7_000] },
    { grip: "Trim the start", moves: [600, 1_600], source: [1_600, 10_000] },
  ])("$grip by the last of several moves", ({ grip, moves, source }) => {
    const { container, store } = drawEditor(clip(10_000), <Timeline initialWidth={1_000} />);
    const pps = pixelsPerSecondAt(zoomOf());
    const handle = within(container.querySelector<HTMLElement>('[data-row="video"] [data-timeline-item="clip"]')!).getByRole("slider", { name: grip });
    const x = 500;
    fireEvent.pointerDown(handle, { button: 0, clientX: x, altKey: true });
    for (const by of moves) fireEvent.pointerMove(handle, { clientX: x + (by / 1000) * pps });
    fireEvent.pointerUp(handle, { clientX: x + (moves.at(-1)! / 1000) * pps });
    expect(store.snapshot().history).toEqual(["trimming a clip"]);
    const [trimmed] = store.snapshot().view.sequence;
    expect([trimmed.sourceStartMs, trimmed.sourceEndMs]).toEqual(source);
  });
});

describe("clip selection bar", () => {
  it("sets the range from the playhead, refusing an end before the start", () => {
    const player = fakePlayer(3_000);
    const { store } = drawEditor(clip(10_000), <ClipSelectionBar />, { player });
    fireEvent.click(screen.getByRole("button", { name: "Set Start Time" }));
    expect(store.snapshot().exportRange).toEqual({ start: 3_000, end: 10_000 });
    act(() => player.seek(2_000));
    expect(screen.getByRole("button", { name: "Set End Time" })).toHaveProperty("disabled", true);
    act(() => player.seek(6_000));
    fireEvent.click(screen.getByRole("button", { name: "Set End Time" }));
    expect(store.snapshot().exportRange).toEqual({ start: 3_000, end: 6_000 });
    expect(screen.getByRole("status", { name: "Selected duration" }).textContent).toBe("00:00:03.000");
    fireEvent.click(screen.getByRole("button", { name: "Select all" }));
    expect(store.snapshot().exportRange).toEqual({ start: 0, end: 10_000 });
  });

  it("clears a stored export choice the presets no longer have", () => {
    localStorage.setItem(`${PREFIX}export.choice`, "gone");
    const view = clip(10_000);
    const host = fakeHost(view, { exportChoices: [{ id: "tiktok", name: "TikTok", describe: "1080×1920" }] });
    const { store } = drawEditor(view, <ClipSelectionBar />, { host });
    expect(store.snapshot().exportChoice).toBeNull();
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "tiktok" } });
    expect(store.snapshot().exportChoice).toBe("tiktok");
  });

  it("moves the start handle 400 ms with Shift+Arrow at 25 fps", () => {
    const { store } = drawEditor(clip(10_000), <Timeline initialWidth={1_000} />);
    fireEvent.keyDown(screen.getByRole("slider", { name: "Clip selection start" }), { key: "ArrowRight", shiftKey: true });
    expect(store.snapshot().exportRange).toEqual({ start: 400, end: 10_000 });
  });
});

describe("selected-cut bar", () => {
  it("shows one selected piece's settings and changes how it arrives and its look", () => {
    const base = clip(10_000);
    const view = { ...base, sequence: layOut([piece("clip-0", 0, 4_000), piece("clip-1", 4_000, 10_000, { speed: 0.8 })]) };
    const { store } = drawEditor(view, <Timeline initialWidth={1_000} />);
    act(() => store.select({ kind: "overlay", id: "clip-0" }));
    expect(screen.getByText("First on the timeline")).toBeTruthy();
    act(() => store.select({ kind: "overlay", id: "clip-1" }));
    const bar = screen.getByRole("group", { name: "Selected clip" });
    const speeds = within(bar).getByRole("combobox", { name: "Speed of this clip" }) as HTMLSelectElement;
    expect([...speeds.options].map((o) => o.text).slice(0, 5)).toEqual(["0.25×", "0.5×", "0.75×", "0.8×", "1×"]);
    fireEvent.click(within(bar).getByRole("tab", { name: "Dissolve" }));
    expect(store.snapshot().view.sequence[1].transition).toEqual({ kind: "crossfade", ms: 500 });
    fireEvent.change(within(bar).getByRole("combobox", { name: "Look for this clip" }), { target: { value: "warm" } });
    fireEvent.click(within(bar).getByRole("tab", { name: "Cut" }));
    expect(store.snapshot().history).toEqual(["adding a transition", "grading a clip", "removing a transition"]);
    expect(store.snapshot().view.sequence[1].colour.look).toBe("warm");
  });
});
