import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { DetailsPanel } from "../details/details_panel";
import { EditorHandles, HandlesProvider } from "../context/handles";
import { HistoryPanel } from "../history/history_panel";
import { InspectorPanel } from "../inspector/inspector";
import type { EditAction } from "../model/actions";
import { goldenView } from "../model/test_views";
import type { EditorView, Marker } from "../model/view";
import { draw } from "../preview/test_editor";
import { MarkerDialog } from "./marker_dialog";
import { MarkersPanel } from "./markers_panel";

const marker = (atMs: number, name: string, more: Partial<Marker> = {}): Marker => ({
  id: "",
  atMs,
  durationMs: 0,
  name,
  description: "",
  category: "general",
  notes: [],
  resolved: false,
  ...more,
});

/** The golden view as one minute-long piece, with these markers. */
function minute(markers: Marker[]): EditorView {
  const view = goldenView("every-section");
  view.sequence = [{ ...view.sequence[0], sourceStartMs: 0, sourceEndMs: 60_000, timelineStartMs: 0, timelineEndMs: 60_000, transition: null }];
  view.markers = markers.map((m, n) => ({ ...m, id: `marker-${n}` }));
  view.clip.description = "About the garden.";
  return view;
}

function mount(panel: React.ReactNode, view: EditorView) {
  const handles = new EditorHandles();
  const drawn = draw(
    <HandlesProvider handles={handles}>
      {panel}
      <MarkerDialog />
    </HandlesProvider>,
    view,
  );
  const run = vi.spyOn(drawn.store, "run");
  const actions = () => run.mock.calls.map((c) => c[0] as EditAction);
  return { ...drawn, handles, actions };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe("the Markers panel", () => {
  const three = [marker(3_000, "Intro"), marker(8_000, "Skipped"), marker(25_000, "Pricing", { category: "review" })];

  it("lists markers, selects one on click, and opens the dialog on double-click", () => {
    const { store, player } = mount(<MarkersPanel />, minute(three));
    const list = within(screen.getByRole("list", { name: "Markers" }));
    fireEvent.click(list.getByText("Pricing"));
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: "marker-2" });
    expect(player.snapshot()).toBe(25_000);
    fireEvent.doubleClick(list.getByText("Intro"));
    expect(screen.getByRole("dialog", { name: "Marker" })).toBeTruthy();
    expect((screen.getByLabelText("Name") as HTMLInputElement).value).toBe("Intro");
  });

  it("adds the chapters to the description once, keeping title and hashtags", () => {
    const { store, actions } = mount(<MarkersPanel />, minute(three));
    expect(screen.getByLabelText("Chapter lines").textContent).toBe("0:00 Intro\n0:25 Pricing");
    expect(screen.getByText("YouTube shows chapters when there are at least three.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Add to description" }));
    fireEvent.click(screen.getByRole("button", { name: "Add to description" }));
    expect(actions()[0]).toEqual({
      kind: "wording",
      title: "Why we plant gardens",
      description: "About the garden.\n\n0:00 Intro\n0:25 Pricing",
      hashtags: ["garden"],
    });
    expect(store.snapshot().view.clip.description).toBe("About the garden.\n\n0:00 Intro\n0:25 Pricing");
  });

  it("refuses to add chapters without markers or while preparing", () => {
    mount(<MarkersPanel />, minute([]));
    expect(screen.getByText("No markers yet. Press M to mark the playhead.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Add to description" }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    const preparing = minute(three);
    preparing.preparing = "transcribing";
    mount(<MarkersPanel />, preparing);
    expect(screen.getByRole("button", { name: "Add to description" }).title).toBe("Available once the clip has been prepared.");
  });

  it("filters by state and says when nothing is left", () => {
    mount(<MarkersPanel />, minute(three));
    fireEvent.click(within(screen.getByRole("tablist", { name: "Open or resolved" })).getByRole("tab", { name: "Resolved" }));
    expect(screen.getByText("Nothing here has been resolved yet.")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("tablist", { name: "Open or resolved" })).getByRole("tab", { name: "Open" }));
    expect(within(screen.getByRole("list", { name: "Markers" })).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "00:00:25:00Pricing",
    ]);
  });

  it("moves between the state tabs with the arrow keys", () => {
    mount(<MarkersPanel />, minute(three));
    const row = within(screen.getByRole("tablist", { name: "Open or resolved" }));
    const chosen = () => row.getAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")?.textContent;
    const start = chosen();
    const focused = row.getAllByRole("tab").find((t) => t.getAttribute("aria-selected") === "true")!;
    focused.focus();
    fireEvent.keyDown(focused, { key: "ArrowRight" });
    expect(chosen()).not.toBe(start);
    expect(document.activeElement?.textContent).toBe(chosen());
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    expect(chosen()).toBe(start);
  });

  it("copies the chapter lines; a refused copy is only logged", async () => {
    const writeText = vi.fn().mockRejectedValueOnce(new Error("denied")).mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    mount(<MarkersPanel />, minute(three));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(warn).toHaveBeenCalled();
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Copy" })));
    expect(writeText).toHaveBeenLastCalledWith("0:00 Intro\n0:25 Pricing");
  });
});

describe("the marker dialog", () => {
  it("saves a moved marker in time order and selects it at its new place", () => {
    const { handles, store, actions } = mount(null, minute([marker(3_000, "Intro"), marker(25_000, "Pricing")]));
    act(() => handles.call("editMarker", "marker-0"));
    fireEvent.change(screen.getByLabelText("At"), { target: { value: "1:30" } });
    expect(screen.getByText("Not a moment inside this clip.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("At"), { target: { value: "0:40" } });
    fireEvent.change(screen.getByLabelText("Lasts (seconds)"), { target: { value: "2.5" } });
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: "  Outro " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    const saved = actions()[0] as Extract<EditAction, { kind: "markers" }>;
    expect(saved.describing).toBe("changing a marker");
    expect(saved.markers.map((m) => [m.name, m.atMs, m.durationMs])).toEqual([
      ["Pricing", 25_000, 0],
      ["Outro", 40_000, 2_500],
    ]);
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: "marker-1" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("deletes a marker and selects nothing", () => {
    const { handles, store, actions } = mount(null, minute([marker(3_000, "Intro"), marker(25_000, "Pricing")]));
    act(() => handles.call("editMarker", "marker-1"));
    fireEvent.click(screen.getByRole("button", { name: "Delete marker" }));
    expect(actions()[0]).toMatchObject({ kind: "markers", describing: "removing a marker", markers: [{ name: "Intro" }] });
    expect(store.snapshot().selection).toEqual({ kind: "none" });
  });
});

describe("the Inspector", () => {
  it("describes the clip when nothing is selected", () => {
    mount(<InspectorPanel />, goldenView("every-section"));
    expect(screen.getByText("This clip")).toBeTruthy();
    expect(screen.getByText("Set by hand")).toBeTruthy();
    expect(screen.getByText("2 things")).toBeTruthy();
  });

  it.each([
    ["auto", "Automatic"],
    ["fit", "Fit"],
    ["blurred_background", "Whole frame, blurred edges"],
  ])("names the clip's framing %s in words, as the Layout menu does", (layout, words) => {
    const view = goldenView("every-section");
    mount(<InspectorPanel />, { ...view, frame: { ...view.frame, manual: null, layout } });
    const row = screen.getByText("Framing").parentElement!;
    expect(row.textContent).toBe(`Framing${words}`);
  });

  it("adds a note to the selected marker and refuses an empty one", () => {
    const { store, actions } = mount(<InspectorPanel />, minute([marker(3_000, "Intro", { category: "fix" })]));
    act(() => store.select({ kind: "overlay", id: "marker-0" }));
    expect(screen.getByText("Open")).toBeTruthy();
    const add = screen.getByRole("button", { name: "Add note" }) as HTMLButtonElement;
    expect(add.title).toBe("Write the note first.");
    fireEvent.change(screen.getByLabelText("Add a note"), { target: { value: " Louder here " } });
    fireEvent.click(add);
    expect(actions()[0]).toMatchObject({ kind: "markers", describing: "adding a note", markers: [{ notes: [{ author: "You", text: "Louder here" }] }] });
    expect(screen.getByText("Louder here")).toBeTruthy();
    expect((screen.getByLabelText("Add a note") as HTMLTextAreaElement).value).toBe("");
  });

  it.each([
    ["before the caption before ends", "00:00:00:05", "The caption before ends at 00:00:00:10."],
    ["past the clip's end", "00:00:02:20", "The clip ends at 00:00:02:18."],
  ])("explains a caption move %s", (_why, typed, sentence) => {
    const { store, actions } = mount(<InspectorPanel />, goldenView("every-section"));
    act(() => store.select({ kind: "items", ids: ["phrase-1"] }));
    const starts = screen.getByLabelText("Starts") as HTMLInputElement;
    fireEvent.change(starts, { target: { value: typed } });
    fireEvent.blur(starts);
    expect(screen.getByRole("status").textContent).toBe(sentence);
    expect(actions()).toEqual([]);
    expect(starts.value).toBe("00:00:00:11");
  });

  it("heads several things and sets their text heavier together", () => {
    const { store, actions } = mount(<InspectorPanel />, goldenView("every-section"));
    act(() => store.select({ kind: "items", ids: ["clip-0", "clip-2", "overlay-0", "overlay-1", "marker-1"] }));
    expect(screen.getByText("2 clips, 2 overlays, 1 marker")).toBeTruthy();
    expect(screen.getByText("Opacity Mixed")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Heavy" }));
    const done = actions()[0] as Extract<EditAction, { kind: "overlays" }>;
    expect(done.describing).toBe("setting text heavier");
    expect(done.overlays[0].look?.bold).toBe(false);
  });
});

describe("the Details and History panels", () => {
  it("applies hashtags as tags when the field is left", () => {
    const { actions } = mount(<DetailsPanel />, goldenView("every-section"));
    const tags = screen.getByLabelText("Hashtags") as HTMLInputElement;
    expect(tags.value).toBe("#garden");
    fireEvent.change(tags, { target: { value: "#a, b ##c" } });
    fireEvent.blur(tags);
    expect(actions()[0]).toEqual({ kind: "wording", title: "Why we plant gardens", description: null, hashtags: ["a", "b", "c"] });
    expect(tags.value).toBe("#a #b #c");
    expect(screen.getByRole("button", { name: "Go to cover at 00:00:00:09" })).toBeTruthy();
  });

  it("steps back to an earlier position and shows the undone steps", () => {
    const { store } = mount(<HistoryPanel />, minute([]));
    act(() => {
      store.run({ kind: "wording", title: "One", description: null, hashtags: [] });
      store.run({ kind: "cover", atMs: 1_000 });
      store.run({ kind: "wording", title: "Two", description: null, hashtags: [] });
    });
    fireEvent.click(screen.getByText("As it opened").closest("li")!.nextElementSibling!.querySelector("button")!);
    expect(store.snapshot().view.clip.title).toBe("One");
    expect(store.snapshot().history).toHaveLength(1);
    const items = screen.getAllByRole("listitem");
    expect(items.map((li) => li.querySelector("button")!.className)).toEqual(["", "", "undone", "undone"]);
    expect(items[1].querySelector("button")!.getAttribute("aria-current")).toBe("step");
  });
});
