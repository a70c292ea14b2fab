import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider } from "../context/providers";
import { EditorStore } from "../store/store";
import { EditorKeys } from "./editor_keys";
import { chordsOf } from "../keys/overrides";
import { ShortcutsDialog, type ShortcutAction } from "./shortcuts_dialog";

const ACTIONS: ShortcutAction[] = [
  { id: "project.undo", label: "Undo", category: "General" },
  { id: "playback.toggle", label: "Play", category: "Playback" },
  { id: "playback.pause", label: "Pause", category: "Playback" },
  { id: "playback.mute", label: "Mute the preview", category: "Playback" },
  { id: "timeline.clip.split", label: "Split at playhead", category: "Timeline" },
  { id: "view.shortcuts", label: "Keyboard shortcuts", category: "View" },
];

let store: EditorStore;
beforeEach(() => {
  localStorage.clear();
  store = new EditorStore(goldenView("every-section"), {} as EditorPlatform);
});
afterEach(() => store.dispose());

function open(mac = false) {
  const closes = vi.fn();
  function Harness() {
    const [shown, setShown] = useState(true);
    return (
      <EditingProvider store={store}>
        <ShortcutsDialog
          open={shown}
          mac={mac}
          actions={ACTIONS}
          onOpenChange={(next) => {
            if (!next) closes();
            setShown(next);
          }}
        />
      </EditingProvider>
    );
  }
  render(<Harness />);
  return { closes, row: (id: string) => within(document.querySelector(`[data-action="${id}"]`) as HTMLElement) };
}

const keys = (id: string) => chordsOf(store.snapshot().bindings, id);
const recorder = (label: string) => screen.getByLabelText(`Press the keys for ${label}`);

// Drawing the dialog in jsdom is slow on a busy machine.
describe("the keyboard shortcuts dialog", { timeout: 30_000 }, () => {
  it("records a new chord for an action and keeps it", () => {
    const { row } = open();
    fireEvent.click(row("playback.toggle").getByRole("button", { name: "Add a shortcut to Play" }));
    expect(recorder("Play")).toHaveProperty("placeholder", "Press the keys, or Escape to stop");
    // A modifier alone is no chord yet.
    fireEvent.keyDown(recorder("Play"), { key: "Control", code: "ControlLeft", ctrlKey: true });
    fireEvent.keyDown(recorder("Play"), { key: "k", code: "KeyK", ctrlKey: true });
    expect(keys("playback.toggle")).toEqual(["Space", "Mod+K"]);
    expect(JSON.parse(localStorage.getItem("tolvo.editor.shortcuts")!)).toEqual({ "playback.toggle": ["Space", "Mod+K"] });
    expect(screen.queryByLabelText("Press the keys for Play")).toBeNull();
    expect(row("playback.toggle").getByText("Changed")).toBeTruthy();
    expect(row("playback.toggle").getByText("Ctrl+K")).toBeTruthy();
  });

  it("refuses a chord the browser keeps and goes on recording", () => {
    const { row } = open();
    fireEvent.click(row("playback.toggle").getByRole("button", { name: "Add a shortcut to Play" }));
    fireEvent.keyDown(recorder("Play"), { key: "w", code: "KeyW", ctrlKey: true });
    expect(screen.getByRole("alert").textContent).toBe("The browser keeps Ctrl+W for itself. Try another.");
    expect(keys("playback.toggle")).toEqual(["Space"]);
    fireEvent.keyDown(recorder("Play"), { key: "p", code: "KeyP", altKey: true });
    expect(keys("playback.toggle")).toEqual(["Space", "Alt+P"]);
  });

  it("offers to move a taken chord, or to leave it where it is", () => {
    const { row } = open();
    fireEvent.click(row("playback.toggle").getByRole("button", { name: "Add a shortcut to Play" }));
    fireEvent.keyDown(recorder("Play"), { key: "k", code: "KeyK" });
    expect(screen.getByText("K already runs Pause.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keep it there" }));
    expect([keys("playback.toggle"), keys("playback.pause")]).toEqual([["Space"], ["K"]]);

    fireEvent.click(row("playback.toggle").getByRole("button", { name: "Add a shortcut to Play" }));
    fireEvent.keyDown(recorder("Play"), { key: "k", code: "KeyK" });
    fireEvent.click(screen.getByRole("button", { name: "Use it here instead" }));
    expect([keys("playback.toggle"), keys("playback.pause")]).toEqual([["Space", "K"], []]);
    expect(row("playback.pause").getByRole("button", { name: "Add a shortcut to Pause" }).textContent).toBe("Add");
  });

  it("names an action it does not list as another action", () => {
    store.setShortcut("marker.add", ["Q"]);
    const { row } = open();
    fireEvent.click(row("playback.mute").getByRole("button", { name: "Add a shortcut to Mute the preview" }));
    fireEvent.keyDown(recorder("Mute the preview"), { key: "q", code: "KeyQ" });
    expect(screen.getByText("Q already runs another action.")).toBeTruthy();
  });

  it("Escape while recording stops the recording and keeps the dialog open", () => {
    const { row, closes } = open();
    fireEvent.click(row("playback.toggle").getByRole("button", { name: "Add a shortcut to Play" }));
    fireEvent.keyDown(recorder("Play"), { key: "Escape", code: "Escape" });
    expect(screen.queryByLabelText("Press the keys for Play")).toBeNull();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(closes).not.toHaveBeenCalled();
    expect(keys("playback.toggle")).toEqual(["Space"]);
    // Without a recording, Escape closes the dialog.
    fireEvent.keyDown(screen.getByLabelText("Search shortcuts"), { key: "Escape", code: "Escape" });
    expect(closes).toHaveBeenCalled();
  });

  it("pressing Add again stops recording; Tab is left to move the focus", () => {
    const { row } = open();
    const add = row("timeline.clip.split").getByRole("button", { name: "Add a shortcut to Split at playhead" });
    fireEvent.click(add);
    const tab = fireEvent.keyDown(recorder("Split at playhead"), { key: "Tab", code: "Tab" });
    expect(tab).toBe(true);
    expect(keys("timeline.clip.split")).toEqual(["S"]);
    fireEvent.click(add);
    expect(screen.queryByLabelText("Press the keys for Split at playhead")).toBeNull();
  });

  it("removes chords and puts actions back, one, a section or all", () => {
    store.setShortcut("playback.pause", ["Shift+K"]);
    store.setShortcut("project.undo", ["Mod+U"]);
    const { row } = open();
    fireEvent.click(row("timeline.clip.split").getByRole("button", { name: "Remove S from Split at playhead" }));
    expect(keys("timeline.clip.split")).toEqual([]);

    fireEvent.click(row("timeline.clip.split").getByRole("button", { name: "Put Split at playhead back to its default" }));
    expect(keys("timeline.clip.split")).toEqual(["S"]);

    fireEvent.click(screen.getByRole("button", { name: "Reset playback" }));
    expect(store.snapshot().shortcuts).toEqual({ "project.undo": ["Mod+U"] });
    expect(screen.queryByRole("button", { name: "Reset playback" })).toBeNull();

    const all = screen.getByRole("button", { name: "Reset all" });
    fireEvent.click(all);
    expect(store.snapshot().shortcuts).toEqual({});
    expect(all).toHaveProperty("disabled", true);
  });

  it.each([
    ["by label", "pause", ["playback.pause"]],
    ["by area", "timeline", ["timeline.clip.split"]],
    ["by keys as shown", "ctrl+shift+z", []],
    ["by keys as shown", "ctrl+z", ["project.undo"]],
    ["by keys as shown on macOS", "⌘z", ["project.undo"]],
  ])("finds actions %s: %s", (_how, query, found) => {
    open(query.includes("⌘"));
    fireEvent.change(screen.getByLabelText("Search shortcuts"), { target: { value: query } });
    const rows = [...document.querySelectorAll("[data-action]")].map((row) => row.getAttribute("data-action"));
    expect(rows).toEqual(found);
    if (found.length === 0) expect(screen.getByText(`No action matches “${query}”.`)).toBeTruthy();
  });
});

describe("the window's key listener", () => {
  it("runs the bound command for the surface last pressed, and stops listening when gone", () => {
    const ran: string[] = [];
    const run = (action: string) => {
      ran.push(action);
      return true;
    };
    const view = render(
      <EditingProvider store={store}>
        <div data-editor-surface="canvas" data-testid="canvas" />
        <button data-testid="elsewhere" />
        <EditorKeys run={run} mac={false} />
      </EditingProvider>,
    );
    fireEvent.pointerDown(screen.getByTestId("canvas"));
    const unhandled = fireEvent.keyDown(screen.getByTestId("elsewhere"), { key: "ArrowLeft", code: "ArrowLeft" });
    expect([ran, unhandled]).toEqual([["overlay.crop.panLeft"], false]);

    // Chords follow the overrides as they change.
    act(() => store.setShortcut("playback.toggle", ["Mod+K"]));
    fireEvent.keyDown(document.body, { key: "k", code: "KeyK", ctrlKey: true });
    expect(ran.at(-1)).toBe("playback.toggle");

    view.unmount();
    fireEvent.keyDown(document.body, { key: "s", code: "KeyS" });
    expect(ran).toHaveLength(2);
  });
});
