import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { drawEditor, fakeHost, fakePlayer } from "../transcript/test_editor";
import { wordsView } from "../transcript/test_words";
import type { MediaItem } from "../model/view";
import { MEDIA_NOTES, MEDIA_WATCH_MS, MediaPanel } from "./media_panel";
import { NO_LINES, TextPanel } from "./text_panel";

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

const tenSeconds = () => wordsView([], { span: { start: 0, end: 10_000 } });
const overlays = (store: { snapshot(): { view: { overlays: unknown[] } } }) => store.snapshot().view.overlays as { id: string; range: unknown; look: { background: string | null } | null }[];
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("text panel", () => {
  it("adds a 500 ms line at the very end of the clip and selects it", () => {
    const { store } = drawEditor(tenSeconds(), <TextPanel />, { player: fakePlayer(10_000) });
    expect(screen.getByText(NO_LINES)).toBeTruthy();
    fireEvent.click(button("Add a line"));
    const [line] = overlays(store);
    expect(line.range).toEqual({ start: 10_000, end: 10_500 });
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: line.id });
    expect(store.snapshot().history.at(-1)).toBe("adding text");
    expect(screen.getByRole("textbox", { name: "What it says" })).toBeTruthy();
  });

  it("adds a lower third 1 s before the end and fades its box by the slider", () => {
    const { store } = drawEditor(tenSeconds(), <TextPanel />, { player: fakePlayer(9_000) });
    fireEvent.click(button("Lower third"));
    expect(overlays(store)[0].range).toEqual({ start: 6_000, end: 10_000 });
    expect(store.snapshot().history.at(-1)).toBe("adding a lower third");
    const opacity = screen.getByRole("slider", { name: "Box opacity" });
    fireEvent.change(opacity, { target: { value: "50" } });
    expect(overlays(store)[0].look?.background).toBe("#00000080");
    fireEvent.change(opacity, { target: { value: "100" } });
    expect(overlays(store)[0].look?.background).toBe("#000000");
  });

  it("disables adding on a locked Text track with its sentence", () => {
    localStorage.clear();
    const { store } = drawEditor(tenSeconds(), <TextPanel />);
    act(() => store.toggleLock("text"));
    expect(button("Add a line").disabled).toBe(true);
    expect(button("Add a line").title).toBe("The Text track is locked.");
  });
});

const item = (id: string, over: Partial<MediaItem> = {}): MediaItem => ({
  ...tenSeconds().media[0],
  id,
  kind: "video",
  name: `${id}.mp4`,
  state: "ready",
  failure: null,
  path: `/media/${id}.mp4`,
  url: null,
  proxyUrl: null,
  durationMs: 2_000,
  width: 640,
  height: 360,
  sizeBytes: null,
  ...over,
});

describe("media panel", () => {
  it("hides a library item once it is added, and lists it among the files", async () => {
    const view = { ...tenSeconds(), media: [] };
    const host = fakeHost(view, {
      listLibrary: vi.fn(async () => ({ next_cursor: null, assets: [item("lib-a"), item("lib-b")] })),
      importFromLibrary: vi.fn(async (id: string) => item(`${id}-copy`)),
    } as object);
    drawEditor(view, <MediaPanel />, { host });
    await screen.findByText(MEDIA_NOTES.empty);
    fireEvent.click(button("From your library"));
    await screen.findByText("lib-a.mp4");
    fireEvent.click(screen.getAllByRole("button", { name: "Add" })[0]);
    await screen.findByText("lib-a-copy.mp4");
    expect(screen.queryByText("lib-a.mp4")).toBeNull();
    expect(screen.getByText("lib-b.mp4")).toBeTruthy();
  });

  it("reads a preparing file again every 3 s until it is ready, then offers Place and Use", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let answers = [[item("clip", { state: "preparing" })], [item("clip", { state: "preparing" })], [item("clip")]];
    const listMedia = vi.fn(async () => answers[Math.min(listMedia.mock.calls.length - 1, answers.length - 1)]);
    const view = { ...tenSeconds(), media: [] };
    const { store } = drawEditor(view, <MediaPanel />, { host: fakeHost(view, { listMedia }) });
    await screen.findByText("Preparing…");
    await act(async () => undefined);
    expect(screen.queryByRole("button", { name: "Use" })).toBeNull();
    await act(async () => vi.advanceTimersByTime(MEDIA_WATCH_MS));
    expect(listMedia).toHaveBeenCalledTimes(2);
    await act(async () => vi.advanceTimersByTime(MEDIA_WATCH_MS));
    await screen.findByRole("button", { name: "Use" });
    expect(listMedia).toHaveBeenCalledTimes(3);
    await act(async () => vi.advanceTimersByTime(MEDIA_WATCH_MS * 2));
    expect(listMedia).toHaveBeenCalledTimes(3);
    answers = [];
    fireEvent.click(button("Use"));
    expect(store.snapshot().view.overlays.at(-1)).toMatchObject({ kind: "video", placement: "fill", path: "/media/clip.mp4", range: { start: 0, end: 2_000 } });
    expect(store.snapshot().history.at(-1)).toBe("laying it over the clip");
    expect((screen.getByTestId("media-file") as HTMLElement).draggable).toBe(true);
  });

  it("shows a failing call's text and stays usable", async () => {
    const view = { ...tenSeconds(), media: [] };
    const host = fakeHost(view, { pickMedia: vi.fn(async () => Promise.reject(new Error("That file could not be read."))) } as object);
    drawEditor(view, <MediaPanel />, { host });
    fireEvent.click(button("Video"));
    await screen.findByText("That file could not be read.");
    await waitFor(() => expect(button("Image").disabled).toBe(false));
  });
});
