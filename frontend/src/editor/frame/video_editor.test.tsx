import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import { clip_length } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import { usePlayer, usePlayhead, type PreviewPlayerApi } from "../context/player";
import { useEditing } from "../context/providers";
import { SEND_DELAY_MS, type EditorStore } from "../store/store";
import { MARKERS_AS_ONE_LIST, NOT_SAVED } from "./banners";
import { FramePlatform } from "../context/test_platform";
import { noPanelFor, ToolPanel } from "./tool_panels";
import { makePlayer } from "./make_player";
import { TIMELINE_FOLD, TOOL_SHEET_DESCRIPTION, TRANSCRIPT_SHEET, VideoEditor } from "./video_editor";

const view = goldenView("every-section");
let store: EditorStore | null = null;
let player: PreviewPlayerApi | null = null;

function Grab() {
  store = useEditing().store;
  player = usePlayer();
  return null;
}
const Inspector = () => <p>Inspector body</p>;
const Markers = () => <p>Markers body</p>;
const Playhead = () => <p data-testid="playhead">{usePlayhead()}</p>;
const panels = { inspector: Inspector, markers: Markers, history: Playhead };

function open(document: EditorView = view) {
  return render(
    <VideoEditor document={document} platform={new FramePlatform(document)} onBack={() => {}} headerCommands={<Grab />} panels={panels} journal={null} />,
  );
}

function widen(px: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, value: px });
  window.dispatchEvent(new Event("resize"));
}

beforeEach(() => {
  localStorage.clear();
  widen(1280);
});
afterEach(() => cleanup());

const separator = (name: string) => screen.getByRole("separator", { name });
const rail = () => within(screen.getByRole("navigation", { name: "Tools" }));

describe("panel sizes", () => {
  it.each([
    ["900", 520],
    ["abc", 288],
    ["100", 220],
  ])("a stored transcript width of %s opens at %i", (stored, px) => {
    localStorage.setItem("tolvo.editor.size.transcript", stored);
    open();
    expect(separator("Transcript width").getAttribute("aria-valuenow")).toBe(String(px));
  });

  it("a key on a separator resizes the panel and keeps the size", () => {
    open();
    fireEvent.keyDown(separator("Timeline height"), { key: "ArrowUp", shiftKey: true });
    expect(separator("Timeline height").getAttribute("aria-valuenow")).toBe("384");
    expect(localStorage.getItem("tolvo.editor.size.tracks")).toBe("384");
    fireEvent.doubleClick(separator("Timeline height"));
    expect(localStorage.getItem("tolvo.editor.size.tracks")).toBe("320");
  });
});

describe("the tool panel", () => {
  it("the rail offers only registered tools, and pressing the open tool closes it", () => {
    open();
    expect(rail().getAllByRole("button").map((b) => b.textContent)).toEqual(["Properties", "Markers", "History"]);
    fireEvent.click(rail().getByRole("button", { name: "Markers" }));
    expect(screen.getByRole("complementary", { name: "Markers" }).textContent).toContain("Markers body");
    fireEvent.click(rail().getByRole("button", { name: "Markers" }));
    expect(screen.queryByText("Markers body")).toBeNull();
  });

  it("a selection opens the inspector until closed at that same selection", () => {
    open();
    const select = (id: string) => act(() => store!.select({ kind: "items", ids: [id] }));
    expect(screen.queryByText("Inspector body")).toBeNull();
    select("piece-1");
    expect(screen.getByText("Inspector body")).toBeTruthy();
    fireEvent.click(rail().getByRole("button", { name: "Properties" }));
    expect(screen.queryByText("Inspector body")).toBeNull();
    select("piece-1");
    expect(screen.queryByText("Inspector body")).toBeNull();
    select("piece-2");
    expect(screen.getByText("Inspector body")).toBeTruthy();
  });

  it("an id the registry lacks says so", () => {
    render(<ToolPanel id="sparkles" panels={panels} />);
    expect(screen.getByRole("alert").textContent).toBe(noPanelFor("sparkles"));
    expect(noPanelFor("sparkles")).toBe("No panel for tool: sparkles");
  });

  it("marks each surface for the key handling", () => {
    open();
    act(() => store!.select({ kind: "overlay", id: "overlay-1" }));
    const surfaces = [...document.querySelectorAll("[data-editor-surface]")].map((e) => e.getAttribute("data-editor-surface"));
    expect(surfaces).toEqual(["editor", "transcript", "canvas", "inspector", "timeline"]);
  });
});

describe("full-screen preview and the folded timeline", () => {
  const surfaces = () =>
    [...document.querySelectorAll("[data-editor-surface]")].map((e) => e.getAttribute("data-editor-surface"));

  // Full screen as a browser grants it (or refuses it), with the browser's own way out.
  function fullScreenAnswers(granted: boolean) {
    let shown: Element | null = null;
    Object.defineProperty(document, "fullscreenElement", { configurable: true, get: () => shown });
    const ask = vi.fn(function (this: Element) {
      if (!granted) return Promise.reject(new TypeError("refused"));
      shown = this;
      document.dispatchEvent(new Event("fullscreenchange"));
      return Promise.resolve();
    });
    HTMLElement.prototype.requestFullscreen = ask;
    const leave = () => {
      shown = null;
      document.dispatchEvent(new Event("fullscreenchange"));
    };
    document.exitFullscreen = vi.fn(async () => leave());
    return { ask, leave };
  }
  afterEach(() => {
    delete (document as { fullscreenElement?: unknown }).fullscreenElement;
  });

  it("theatre shows only the canvas column, even when full screen is refused", async () => {
    const { ask } = fullScreenAnswers(false);
    open();
    await act(async () => store!.setTheatre(true));
    expect(ask).toHaveBeenCalledTimes(1);
    expect(surfaces()).toEqual(["editor", "canvas"]);
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(store!.snapshot().theatre).toBe(true);
    await act(async () => store!.setTheatre(false));
    expect(surfaces()).toEqual(["editor", "transcript", "canvas", "timeline"]);
  });

  it("leaving full screen by other means turns theatre off; turning it off leaves full screen", async () => {
    const { leave } = fullScreenAnswers(true);
    open();
    await act(async () => store!.setTheatre(true));
    expect(document.fullscreenElement?.getAttribute("data-editor-surface")).toBe("canvas");
    act(() => leave());
    expect(store!.snapshot().theatre).toBe(false);

    await act(async () => store!.setTheatre(true));
    await act(async () => store!.setTheatre(false));
    expect(document.exitFullscreen).toHaveBeenCalled();
    expect(document.fullscreenElement).toBeNull();
    expect(store!.snapshot().theatre).toBe(false);
  });

  it("the fold control hides the timeline and its separator, and brings them back at their size", () => {
    localStorage.setItem("tolvo.editor.size.tracks", "400");
    open();
    fireEvent.click(screen.getByRole("button", { name: TIMELINE_FOLD.hide }));
    expect(screen.queryByRole("separator", { name: "Timeline height" })).toBeNull();
    expect(screen.queryByRole("region", { name: "Timeline" })).toBeNull();
    const show = screen.getByRole("button", { name: TIMELINE_FOLD.show });
    expect(show.getAttribute("aria-expanded")).toBe("false");
    fireEvent.click(show);
    expect(separator("Timeline height").getAttribute("aria-valuenow")).toBe("400");
    expect(screen.getByRole("region", { name: "Timeline" })).toBeTruthy();
  });
});

describe("a narrow window", () => {
  it("opens the transcript and the tool panel as sheets", () => {
    widen(960);
    open();
    expect(screen.queryByRole("separator", { name: "Transcript width" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Transcript" }));
    const sheet = screen.getByRole("dialog", { name: TRANSCRIPT_SHEET.title });
    expect(sheet.getAttribute("data-editor-surface")).toBe("transcript");
    expect(within(sheet).getByText(TRANSCRIPT_SHEET.description)).toBeTruthy();
    fireEvent.keyDown(sheet, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();

    act(() => store!.select({ kind: "items", ids: ["piece-1"] }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(rail().getByRole("button", { name: "Markers" }));
    const tool = screen.getByRole("dialog", { name: "Markers" });
    expect(within(tool).getByText(TOOL_SHEET_DESCRIPTION)).toBeTruthy();
    expect(within(tool).getByText("Markers body")).toBeTruthy();
  });

  it("a tool's sheet shows its title and a close button, and leaves the rail in reach", () => {
    widen(900);
    open();
    /** A press as the pointer makes it: down, up, then the click. */
    const press = (element: HTMLElement) => {
      fireEvent.pointerDown(element);
      fireEvent.mouseDown(element);
      fireEvent.pointerUp(element);
      fireEvent.mouseUp(element);
      fireEvent.click(element);
    };
    press(rail().getByRole("button", { name: "Markers" }));
    const sheet = () => screen.getByRole("dialog");
    expect(within(sheet()).getByRole("heading", { name: "Markers" }).className).not.toContain("sr-only");
    // The rail is neither hidden from assistive technology nor behind a modal layer.
    expect(screen.getByRole("navigation", { name: "Tools" }).closest("[aria-hidden]")).toBeNull();
    expect(document.body.style.pointerEvents).not.toBe("none");

    press(rail().getByRole("button", { name: "History" }));
    expect(within(sheet()).getByRole("heading", { name: "History" })).toBeTruthy();
    expect(rail().getByRole("button", { name: "History" }).getAttribute("aria-pressed")).toBe("true");
    press(rail().getByRole("button", { name: "History" }));
    expect(screen.queryByRole("dialog")).toBeNull();

    press(rail().getByRole("button", { name: "Markers" }));
    press(within(sheet()).getByRole("button", { name: "Close Markers" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(rail().getByRole("button", { name: "Markers" }).getAttribute("aria-pressed")).toBe("false");
  });

  it("going wide shows the transcript column again", () => {
    widen(960);
    open();
    expect(screen.queryByRole("complementary", { name: "Transcript" })).toBeNull();
    act(() => widen(1100));
    expect(screen.getByRole("complementary", { name: "Transcript" })).toBeTruthy();
  });
});

describe("the player", () => {
  it("keeps the playhead inside the clip and hears of each new working document", () => {
    open();
    fireEvent.click(rail().getByRole("button", { name: "History" }));
    const length = clip_length(view);
    act(() => player!.seek(length + 5_000));
    expect(screen.getByTestId("playhead").textContent).toBe(String(length));
    act(() => store!.run({ kind: "sequence", clips: view.sequence.slice(0, -1), describing: "removing a cut" }));
    expect(Number(screen.getByTestId("playhead").textContent)).toBe(clip_length(store!.snapshot().view));
    expect(clip_length(store!.snapshot().view)).toBeLessThan(length);
  });

  it("seeks and nudges within the clip, telling its listeners of each", () => {
    const p = makePlayer(view, new FramePlatform(view));
    let heard = 0;
    p.subscribe(() => heard++);
    p.nudge(-100);
    p.seek(1_000);
    p.seek(1_000);
    p.nudge(500);
    p.seek(Number.NaN);
    expect([p.snapshot(), heard, p.isPlaying()]).toEqual([0, 5, false]);
  });
});

describe("the store's life", () => {
  afterEach(() => vi.useRealTimers());

  it("stops sending once the editor is gone", async () => {
    vi.useFakeTimers();
    const platform = new FramePlatform(view);
    const { unmount } = render(
      <VideoEditor document={view} platform={platform} onBack={() => {}} headerCommands={<Grab />} journal={null} />,
    );
    act(() => store!.run({ kind: "wording", title: "Later", description: null, hashtags: [] }));
    unmount();
    await vi.advanceTimersByTimeAsync(SEND_DELAY_MS * 2);
    expect(platform.applied).toEqual([]);
  });

  it("a change refused as stale shows the conflict, and Reload latest takes the clip as it is now", async () => {
    vi.useFakeTimers();
    const platform = new FramePlatform(view);
    render(<VideoEditor document={view} platform={platform} onBack={() => {}} headerCommands={<Grab />} journal={null} />);
    platform.document = { ...platform.document, revision: platform.document.revision + 1, clip: { ...view.clip, title: "Theirs" } };
    act(() => store!.run({ kind: "wording", title: "Mine", description: null, hashtags: [] }));
    await act(async () => vi.advanceTimersByTimeAsync(SEND_DELAY_MS));
    const banner = screen.getByRole("alert");
    expect(banner.textContent).toContain(NOT_SAVED);
    expect(banner.textContent).not.toContain(MARKERS_AS_ONE_LIST);
    expect(screen.getByText("Changed elsewhere")).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Reload latest" })));
    expect(screen.queryByText(NOT_SAVED)).toBeNull();
    expect(screen.getByRole("button", { name: "Theirs" })).toBeTruthy();
  });

  it("work kept from an earlier visit is offered, and Take them back brings it into the clip", async () => {
    const kept = { clipId: view.clip.id, change: { title: "Kept" }, baseRevision: view.revision, at: Date.now() - 3 * 60_000 };
    const journal = { read: async () => kept, write: () => {}, forget: () => {} };
    render(<VideoEditor document={view} platform={new FramePlatform(view)} onBack={() => {}} journal={journal} />);
    const banner = await screen.findByText(/never reached the engine/);
    expect(banner.textContent).toMatch(/^Changes to .+ made 3 minutes ago never reached the engine\. They were kept on this machine\.$/);
    expect(screen.getByText("Unsaved work found")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Take them back" }));
    expect(screen.queryByText(/never reached the engine/)).toBeNull();
    expect(screen.getByRole("button", { name: "Kept" })).toBeTruthy();
    expect(screen.getByText("Unsaved changes")).toBeTruthy();
  });
});
