import { act, fireEvent, screen, within } from "@testing-library/react";
import { goldenView } from "../model/test_views";
import { canvasBox, canvasResolution, fillerSeek, missingNote, RECORDING_MISSING, RECORDING_UNPLAYABLE, MISSING_FOOTAGE } from "./canvas_area";
import { captionAnchor, CaptionsLayer, dragAnchor, fittedSize, shownAt, snapLines, TOO_LONG } from "./captions";
import { ExactPreviewDialog, EXACT_PREVIEW_LEAVE, freshUrl } from "./exact_preview";
import { draw, fakePlatform } from "./test_editor";
import { TransportBar, transportTime } from "./transport";
import { caption_look } from "../../lib/options/looks";
import type { CaptionPhrase } from "../model/view";

describe("the canvas area's measures", () => {
  const frame = { width: 1080, height: 1920, aspect: 9 / 16 };
  test.each([
    ["fit fills the height", "fit" as const, { width: 1000, height: 800 }, false, { width: 450, height: 800 }],
    ["fit in a narrow room keeps the shape", "fit" as const, { width: 300, height: 800 }, false, { width: 300, height: 533 }],
    ["with the box stage above, half the height", 1 as const, { width: 600, height: 900 }, true, { width: 250, height: 446 }],
    ["a numeric zoom is the frame's size", 1 as const, { width: 10, height: 10 }, false, { width: 1080, height: 1920 }],
    ["zoom 2", 2 as const, { width: 10, height: 10 }, false, { width: 2160, height: 3840 }],
  ])("%s", (_name, zoom, room, stage, expected) => {
    expect(canvasBox(zoom, frame, room, stage)).toEqual(expected);
  });

  test.each([
    ["auto while playing", "auto" as const, true, "fit" as const, 2, { width: 225, height: 400 }],
    ["auto when paused", "auto" as const, false, "fit" as const, 2, { width: 450, height: 800 }],
    ["quarter at zoom 1 on a 2× screen", "quarter" as const, false, 1 as const, 2, { width: 225, height: 400 }],
    ["full at zoom 1 on a 2× screen", "full" as const, true, 1 as const, 2, { width: 900, height: 1600 }],
  ])("resolution: %s", (_name, quality, playing, zoom, ratio, expected) => {
    expect(canvasResolution({ width: 450, height: 800 }, quality, playing, zoom, ratio)).toEqual(expected);
  });

  test.each([
    [null, false, null],
    ["footage", true, MISSING_FOOTAGE],
    ["recording", true, RECORDING_UNPLAYABLE],
    ["recording", false, RECORDING_MISSING],
  ] as const)("missing %s (unplayable %s)", (missing, unplayable, note) => {
    expect(missingNote(missing, unplayable)).toBe(note);
  });

  test.each([
    [1000, 1070, null, true, false],
    [1000, 1090, null, true, true],
    [1000, 1002, null, false, true],
    [1000, 1000.5, null, false, false],
    // Around the loop: 9,990 and 30 are 40 ms apart on a 10 s video.
    [9990, 30, 10_000, true, false],
    [9990, 100, 10_000, true, true],
  ])("the video below at %d wanted at %d (length %s, moving %s) is moved: %s", (at, wanted, length, moving, moved) => {
    expect(fillerSeek(at, wanted, length, moving)).toBe(moved);
  });
});

describe("captions on the canvas", () => {
  const captions = goldenView("every-section").captions;

  test.each([
    [5, null],
    [10, "We"],
    [80, "We"],
    // "planted" is shifted 40 ms earlier, to 90 ms.
    [100, "planted"],
    [200, "planted"],
  ])("at %d ms the lit word is %s", (t, word) => {
    const shown = shownAt(captions, t);
    expect(shown && shown.lit !== null ? shown.words[shown.lit].text : null).toBe(word);
  });

  // The timing cases the render's caption script is tested on too: the same phrase on screen.
  describe("which phrase is on screen, as the render shows it", () => {
    type Word = { text: string; start: number; end: number; hidden?: boolean; shift?: [number, number] };
    const files = import.meta.glob("../../../../testdata/captions/on_screen.json", { query: "?raw", import: "default", eager: true });
    const cases = JSON.parse(Object.values(files)[0] as string) as { phrases: Word[][]; at: { t: number; shown: number | null; why?: string }[] };
    // As the view gives them: each word where it plays, its shift taken in.
    const phrases: CaptionPhrase[] = cases.phrases.map((words, p) => {
      const played = words.map((w, i) => ({
        text: w.text,
        range: { start: w.start + (w.shift?.[0] ?? 0), end: w.end + (w.shift?.[1] ?? 0) },
        sourceRange: { start: w.start, end: w.end },
        hidden: w.hidden ?? false,
        color: null,
        shift: w.shift ? { startMs: w.shift[0], endMs: w.shift[1] } : null,
        phrase: p,
        index: i,
      }));
      return { range: { start: played[0].range.start, end: played[played.length - 1].range.end }, words: played };
    });
    test.each(cases.at.map((c) => [c.t, c.shown, c.why ?? ""] as const))("at %d ms: phrase %s %s", (t, shown) => {
      expect(shownAt({ phrases }, t)?.phrase ?? null).toBe(shown === null ? null : phrases[shown]);
    });
  });

  test("the anchor: the clip's own, else the style's, else 0.72", () => {
    expect(captionAnchor(0.3, caption_look("headline"))).toBe(0.3);
    expect(captionAnchor(null, caption_look("headline"))).toBe(0.18);
    expect(captionAnchor(null, null)).toBe(0.72);
  });

  test.each([
    [0.512, 0.5, 0.5],
    [0.516, null, 0.516],
    [0.09, 0.08, 0.08],
    [0.02, null, 0.05],
    [0.99, null, 0.95],
    [0.83, 0.82, 0.82],
  ])("dragged to %d snaps to %s and sits at %d", (at, guide, anchor) => {
    const lines = snapLines(caption_look("bold_social"), { top: 0.08, bottom: 0.18 });
    const dragged = dragAnchor(at, lines);
    expect(dragged.anchor).toBeCloseTo(anchor, 9);
    if (guide === null) expect(dragged.guide).toBeNull();
    else expect(dragged.guide).toBeCloseTo(guide, 9);
  });

  test.each([
    [80, 100, 40, false],
    [160, 100, 25, false],
    [170, 100, 24, true],
  ])("a longest word of %d px at 40 px in %d px of room: %d px, too long %s", (width, room, size, tooLong) => {
    const fitted = fittedSize(40, (fontSize) => (width * fontSize) / 40, room);
    expect(fitted.size).toBeCloseTo(size, 6);
    expect(fitted.tooLong).toBe(tooLong);
  });

  test("the phrase at the playhead is drawn with its lit word; a word too long shows the note", () => {
    const { player } = draw(<CaptionsLayer width={540} height={960} />);
    act(() => player.seek(200));
    const line = screen.getByTestId("preview-caption-line");
    expect(line.textContent).toBe("We planted");
    expect(within(line).getByText("planted").dataset.lit).toBe("true");
    expect(screen.queryByText(TOO_LONG)).toBeNull();
    cleanupAll();
    const view = goldenView("every-section");
    view.captions.phrases[0].words[1].text = "W".repeat(80);
    const again = draw(<CaptionsLayer width={540} height={960} />, view);
    act(() => again.player.seek(200));
    expect(screen.getByText(TOO_LONG)).toBeTruthy();
  });

  test("a phrase kept clear of a face sits at its own height, the others at the clip's", () => {
    const view = goldenView("every-section");
    view.captions.placement = 0.72;
    view.captions.phrases[0].placement = 0.4;
    const { player } = draw(<CaptionsLayer width={540} height={960} />, view);
    const top = () => screen.getByTestId("preview-caption-line").style.top;
    act(() => player.seek(view.captions.phrases[0].range.start + 1));
    expect(top()).toBe(`${0.4 * 960}px`);
    const other = view.captions.phrases.findIndex((p, i) => i > 0 && p.words.some((w) => !w.hidden));
    expect(other).toBeGreaterThan(0);
    act(() => player.seek(view.captions.phrases[other].words.find((w) => !w.hidden)!.range.start + 1));
    expect(top()).toBe(`${0.72 * 960}px`);
  });

  test("arrow keys move the captions by 0.01 as one merged edit", () => {
    const { store } = draw(<CaptionsLayer width={540} height={960} />);
    const handle = screen.getByRole("button", { name: "Move the captions up or down" });
    expect(handle.title).toBe("Drag, or use the arrow keys, to move the captions");
    fireEvent.keyDown(handle, { key: "ArrowUp" });
    fireEvent.keyDown(handle, { key: "ArrowUp" });
    expect(store.snapshot().view.captions.placement).toBe(0.7);
    expect(store.snapshot().history).toEqual(["moving the captions"]);
  });
});

function cleanupAll() {
  document.body.innerHTML = "";
}

describe("the transport bar", () => {
  test.each([
    [0, "00:00.00"],
    [61_234, "01:01.23"],
    [5_999, "00:05.99"],
    [600_000, "10:00.00"],
  ])("%d ms reads %s", (ms, text) => {
    expect(transportTime(ms)).toBe(text);
  });

  test("its controls drive the player and the store's playback settings", () => {
    const { store, player } = draw(<TransportBar />);
    const length = player.clipLength();
    fireEvent.click(screen.getByRole("button", { name: "To the end" }));
    expect(player.snapshot()).toBe(length);
    expect(screen.getByTestId("transport-time").textContent).toBe(`${transportTime(length)} / ${transportTime(length)}`);
    fireEvent.click(screen.getByRole("button", { name: "Back to the start" }));
    expect(player.snapshot()).toBe(0);
    fireEvent.change(screen.getByRole("combobox", { name: "Playback speed" }), { target: { value: "1.5" } });
    expect(store.snapshot().preferences.playbackRate).toBe(1.5);
    expect(screen.getByRole("option", { name: "0.75×" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mute the preview" }));
    expect(store.snapshot().preferences.muted).toBe(true);
    expect(screen.getByRole("button", { name: "Unmute the preview" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.change(screen.getByRole("slider", { name: "Preview volume" }), { target: { value: "40" } });
    expect(store.snapshot().preferences.volume).toBe(0.4);
    fireEvent.click(screen.getByRole("button", { name: "Loop In to Out" }));
    expect(store.snapshot().preferences.looping).toBe(true);
  });
});

describe("the exact preview", () => {
  test.each([
    ["asset://localhost/a.mp4", "asset://localhost/a.mp4?made=5"],
    ["asset://localhost/a.mp4?v=1", "asset://localhost/a.mp4?v=1&made=5"],
  ])("%s is loaded afresh as %s", (url, fresh) => {
    expect(freshUrl(url, 5)).toBe(fresh);
  });

  test("it shows the render's progress, then plays the render; closing tells the store", async () => {
    let finish: (value: { url: string }) => void = () => undefined;
    let heard: (fraction: number) => void = () => undefined;
    const platform = fakePlatform({
      renderPreview: () => new Promise((resolve) => (finish = resolve)),
      followRender: (listener) => ((heard = listener), () => undefined),
    });
    const { store } = draw(<ExactPreviewDialog />, goldenView("every-section"), platform);
    await act(async () => {
      void store.previewExactly();
      await Promise.resolve();
      await Promise.resolve();
    });
    await act(async () => heard(0.42));
    expect(screen.getByText(/Rendering a preview… 42%/)).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "How far the preview has got" }).getAttribute("aria-valuenow")).toBe("42");
    expect(screen.getByText(EXACT_PREVIEW_LEAVE)).toBeTruthy();
    await act(async () => finish({ url: "asset://localhost/p.mp4" }));
    const video = screen.getByTestId("exact-preview-video") as HTMLVideoElement;
    expect(video.getAttribute("src")).toMatch(/^asset:\/\/localhost\/p\.mp4\?made=\d+$/);
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(store.snapshot().exactPreviewShown).toBe(false);
  });

  test("a failed render is an alert", async () => {
    const platform = fakePlatform({ renderPreview: async () => Promise.reject(new Error("The engine stopped.")) });
    const { store } = draw(<ExactPreviewDialog />, goldenView("every-section"), platform);
    await act(async () => {
      await store.previewExactly();
    });
    expect(screen.getByRole("alert").textContent).toBe("The engine stopped.");
  });
});
