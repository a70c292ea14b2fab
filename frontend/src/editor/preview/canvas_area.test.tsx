import { act, screen } from "@testing-library/react";
import { vi } from "vitest";
import { markDocument, MEASURES } from "../marks";
import { goldenView } from "../model/test_views";
import { CanvasArea, RECORDING_MISSING, RECORDING_UNPLAYABLE } from "./canvas_area";
import { draw, fakePlatform } from "./test_editor";
import { PreviewCanvas } from "./preview_surfaces";
import { AudioGraph, setPreviewAudioGraph, type ContextLike } from "../audio/graph";
import { fakeAudioContext } from "../audio/test_context";

test.each([
  [false, RECORDING_MISSING],
  [true, RECORDING_UNPLAYABLE],
])("the decks load the recording with cross-origin; when it cannot load (unplayable %s) the note says why", (unplayable, note) => {
  const platform = { ...fakePlatform(), sourceUrl: "http://127.0.0.1:9/talk.mp4", sourceUnplayable: unplayable };
  const { player } = draw(<CanvasArea />, goldenView("every-section"), platform);
  const decks = screen.getAllByTestId("preview-deck") as HTMLVideoElement[];
  expect(player.attached()).toBe(true);
  expect(decks[0].getAttribute("crossorigin")).toBe("anonymous");
  expect(decks[0].getAttribute("src")).toBe("http://127.0.0.1:9/talk.mp4");
  expect(screen.queryByRole("status")).toBeNull();
  act(() => void decks[0].dispatchEvent(new Event("error")));
  // Tried again without cross-origin first.
  expect(decks[0].hasAttribute("crossorigin")).toBe(false);
  expect(screen.queryByRole("status")).toBeNull();
  act(() => void decks[0].dispatchEvent(new Event("error")));
  expect(screen.getByRole("status").textContent).toBe(note);
});

test("leaving lets the decks go: the player, the shared sound graph and the recording they loaded", () => {
  const graph = new AudioGraph(fakeAudioContext() as unknown as ContextLike);
  setPreviewAudioGraph(graph);
  try {
    const platform = { ...fakePlatform(), sourceUrl: "http://127.0.0.1:9/talk.mp4" };
    const { player, unmount } = draw(<PreviewCanvas />, goldenView("every-section"), platform);
    const decks = screen.getAllByTestId("preview-deck") as HTMLVideoElement[];
    act(() => decks.forEach((deck) => deck.dispatchEvent(new Event("loadeddata"))));
    expect(decks.every((deck) => graph.isRouted(deck))).toBe(true);
    unmount();
    expect(player.attached()).toBe(false);
    expect(decks.map((deck) => graph.isRouted(deck))).toEqual([false, false]);
    expect(decks.map((deck) => deck.hasAttribute("src"))).toEqual([false, false]);
  } finally {
    setPreviewAudioGraph(undefined);
  }
});

test("a paint of the canvas ends the first-paint measure", async () => {
  const noop = () => undefined;
  const surface = new Proxy({}, { get: (_, key) => (key === "canvas" ? { width: 90, height: 160 } : key === "filter" ? "none" : noop), set: () => true });
  const getContext = vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(surface as never);
  (globalThis as { __tolvoMarks?: boolean }).__tolvoMarks = true;
  performance.clearMeasures();
  try {
    const platform = { ...fakePlatform(), sourceUrl: "http://127.0.0.1:9/talk.mp4" };
    markDocument();
    draw(<CanvasArea />, goldenView("every-section"), platform);
    await vi.waitFor(() => expect(performance.getEntriesByName(MEASURES.firstPaint, "measure")).toHaveLength(1));
  } finally {
    (globalThis as { __tolvoMarks?: boolean }).__tolvoMarks = false;
    getContext.mockRestore();
  }
});
