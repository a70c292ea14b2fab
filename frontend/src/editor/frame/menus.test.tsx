import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useState } from "react";
import { EditingProvider, PlatformProvider } from "../context/providers";
import { PlayerProvider } from "../context/player";
import { CommandButton } from "../commands/button";
import { EditorMenus, MoreActions } from "../commands/menu";
import { CommandPalette } from "../commands/palette";
import { CommandsProvider } from "../commands/provider";
import { HeaderCommands } from "../commands/header";
import { CanvasBarCommandButtons } from "../commands/editor_commands";
import { kit, type Kit } from "../commands/test_kit";
import { Timeline } from "../timeline/timeline";
import { OverlayLayer } from "../overlays/overlay_layer";
import { TranscriptColumn } from "../transcript/transcript_surface";
import { EditorHandles, HandlesProvider } from "../context/handles";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

function Editor({ children }: { children: React.ReactNode }) {
  return (
    <EditingProvider store={k.store}>
      <PlayerProvider player={k.player}>
        <CommandsProvider bindingOf={(id) => (id === "edit.delete" ? "Delete" : null)}>{children}</CommandsProvider>
      </PlayerProvider>
    </EditingProvider>
  );
}

function Palette({ onClose }: { onClose: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <CommandPalette
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) onClose();
      }}
    />
  );
}

// Role queries walk the whole tree per call; the palette's rows are read by their role attribute.
const options = () => [...document.querySelectorAll("[role=option]")];
const rows = () => options().map((row) => row.getAttribute("data-command"));

// The palette draws every offered command; jsdom needs a while for the first of these on a busy machine.
describe("the command palette", { timeout: 20_000 }, () => {
  it("lists offered commands in catalogue order, leaving hidden ones out", () => {
    k = kit();
    render(
      <Editor>
        <Palette onClose={() => undefined} />
      </Editor>,
    );
    const listed = rows();
    expect(listed.slice(0, 3)).toEqual(["project.undo", "project.redo", "project.save"]);
    expect(listed).not.toContain("view.commandPalette");
    expect(listed).not.toContain("timeline.mode.leaveCut");
    expect(listed).not.toContain("timeline.track.toggleLock");
  });

  it("says when nothing matches", () => {
    k = kit();
    render(
      <Editor>
        <Palette onClose={() => undefined} />
      </Editor>,
    );
    fireEvent.change(screen.getByRole("combobox", { name: "Search commands" }), { target: { value: " qqxz " } });
    expect(screen.getByText("No command matches “qqxz”.")).toBeTruthy();
  });

  it("runs the highlighted command with Enter and closes; an unavailable one stays put", () => {
    k = kit();
    const closed = vi.fn();
    render(
      <Editor>
        <Palette onClose={closed} />
      </Editor>,
    );
    const field = screen.getByRole("combobox", { name: "Search commands" });
    fireEvent.change(field, { target: { value: "nothing to undo" } });
    fireEvent.change(field, { target: { value: "undo" } });
    expect(rows()[0]).toBe("project.undo");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(closed).not.toHaveBeenCalled();

    fireEvent.change(field, { target: { value: "hide capt" } });
    expect(rows()[0]).toBe("captions.toggle");
    fireEvent.keyDown(field, { key: "Enter" });
    expect(closed).toHaveBeenCalled();
    expect(k.store.snapshot().view.captions.enabled).toBe(false);
  });

  it("moves the highlight round the list with the arrow keys", () => {
    k = kit();
    render(
      <Editor>
        <Palette onClose={() => undefined} />
      </Editor>,
    );
    const field = screen.getByRole("combobox", { name: "Search commands" });
    fireEvent.change(field, { target: { value: "zoom timeline" } });
    const count = rows().length;
    fireEvent.keyDown(field, { key: "ArrowUp" });
    expect(options()[count - 1].getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(field, { key: "ArrowDown" });
    expect(options()[0].getAttribute("aria-selected")).toBe("true");
  });
});

const menuCommandsOpen = () => [...screen.getByTestId("command-menu").querySelectorAll("[data-command]")].map((e) => e.getAttribute("data-command"));

describe("context menus", () => {
  const surface = () => (
    <>
      <EditorMenus />
      <div data-testid="canvas" data-editor-surface="canvas">
        <span data-testid="marker" tabIndex={0} data-target-kind="marker" data-target-id="marker-0">
          marker
        </span>
        <span data-testid="phrase" data-target-kind="phrase" data-target-id="phrase-0">
          phrase
        </span>
        <input data-testid="field" aria-label="Title" />
      </div>
    </>
  );

  it("opens the target's menu on a right click, keeping the web view's own menu away", () => {
    k = kit();
    render(<Editor>{surface()}</Editor>);
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 40, clientY: 30 });
    act(() => void screen.getByTestId("marker").dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    const menu = screen.getByTestId("command-menu");
    const del = within(menu).getByText("Delete marker").closest("[role^=menuitem]")!;
    expect(del.className).toContain("destructive");
    expect(within(del as HTMLElement).getByText("Delete")).toBeTruthy();
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByTestId("command-menu")).toBeNull();
  });

  it("greys unavailable entries with their reason, and says when there is nothing to do", () => {
    k = kit();
    render(<Editor>{surface()}</Editor>);
    fireEvent.contextMenu(screen.getByTestId("canvas"), { button: 2, clientX: 5, clientY: 5 });
    const redo = within(screen.getByTestId("command-menu")).getByText("Redo").closest("[role^=menuitem]")!;
    expect(redo.getAttribute("aria-disabled")).toBe("true");
    expect(within(redo as HTMLElement).getByText("Nothing to redo.")).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId("command-menu"), { key: "Escape" });

    fireEvent.contextMenu(screen.getByTestId("phrase"), { button: 2, clientX: 5, clientY: 5 });
    expect(within(screen.getByTestId("command-menu")).getByText("Nothing to do here.")).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId("command-menu"), { key: "Escape" });

    // Text fields keep their own editing menu; outside the editor's surfaces nothing is touched.
    const inField = new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: 5, clientY: 5 });
    act(() => void screen.getByTestId("field").dispatchEvent(inField));
    expect([inField.defaultPrevented, screen.queryByTestId("command-menu")]).toEqual([false, null]);
  });

  it("opens with Shift+F10 and the context-menu key on the focused element, for all selected items", () => {
    k = kit();
    k.store.select({ kind: "items", ids: ["marker-0", "overlay-0"] });
    render(<Editor>{surface()}</Editor>);
    const marker = screen.getByTestId("marker");
    marker.focus();
    fireEvent.keyDown(marker, { key: "F10", shiftKey: true });
    expect(within(screen.getByTestId("command-menu")).getByText("Delete 2 items")).toBeTruthy();
    fireEvent.keyDown(screen.getByTestId("command-menu"), { key: "Escape" });
    fireEvent.keyDown(marker, { key: "ContextMenu" });
    expect(screen.getByTestId("command-menu")).toBeTruthy();
  });

  it("a right click on a layer over the picture acts on the thing beneath it", () => {
    k = kit();
    render(
      <Editor>
        <EditorMenus />
        <div data-editor-surface="canvas">
          <span data-testid="overlay" data-target-kind="overlay" data-target-id="overlay-0">
            overlay
          </span>
          <div data-testid="layer">framing tools</div>
        </div>
      </Editor>,
    );
    const layer = screen.getByTestId("layer");
    const beneath = vi.fn(() => [layer, screen.getByTestId("overlay")]);
    Object.defineProperty(document, "elementsFromPoint", { configurable: true, value: beneath });
    try {
      fireEvent.contextMenu(layer, { button: 2, clientX: 40, clientY: 30 });
      expect(beneath).toHaveBeenCalledWith(40, 30);
      expect(menuCommandsOpen()).toContain("edit.delete");
    } finally {
      delete (document as { elementsFromPoint?: unknown }).elementsFromPoint;
    }
  });

  it("runs an entry on the target it was opened for", () => {
    k = kit();
    render(<Editor>{surface()}</Editor>);
    fireEvent.contextMenu(screen.getByTestId("marker"), { button: 2, clientX: 5, clientY: 5 });
    fireEvent.click(within(screen.getByTestId("command-menu")).getByText("Delete marker"));
    expect(k.store.snapshot().view.markers.map((m) => m.atMs)).toEqual([2400]);
  });
});

describe("context menus on what the editor draws", () => {
  // The timeline, the canvas's overlays and the transcript as the editor draws them, each on its surface.
  function drawn() {
    k = kit();
    k.player.seek(k.store.snapshot().view.overlays[0].range.start);
    return render(
      <PlatformProvider platform={k.backEnd}>
        <HandlesProvider handles={new EditorHandles()}>
          <Editor>
            <EditorMenus />
            <div data-editor-surface="timeline">
              <Timeline initialWidth={1_000} />
            </div>
            <div data-editor-surface="canvas">
              <OverlayLayer width={360} height={640} />
            </div>
            <div data-editor-surface="transcript">
              <TranscriptColumn />
            </div>
          </Editor>
        </HandlesProvider>
      </PlatformProvider>,
    );
  }
  const menuCommands = () => [...screen.getByTestId("command-menu").querySelectorAll("[data-command]")].map((e) => e.getAttribute("data-command"));
  const rightClick = (element: Element) => {
    fireEvent.contextMenu(element, { button: 2, clientX: 5, clientY: 5 });
    const commands = menuCommands();
    const nothing = within(screen.getByTestId("command-menu")).queryByText("Nothing to do here.");
    fireEvent.keyDown(screen.getByTestId("command-menu"), { key: "Escape" });
    return { commands, nothing };
  };

  it.each([
    ["a clip on the timeline", '[data-timeline-item="clip"]', "edit.rippleDelete"],
    ["a marker", ".edtl-marker", "marker.edit"],
    ["an overlay on the canvas", '[data-testid="overlay-box"]', "edit.delete"],
    ["a word of the transcript", ".transcript-word", "transcript.word.edit"],
    ["the selection lane", ".edtl-selection .edtl-range", "project.exportSelection"],
  ])("%s gets its own menu", (_name, selector, expected) => {
    const { container } = drawn();
    const element = container.querySelector(selector);
    expect(element).not.toBeNull();
    const { commands, nothing } = rightClick(element!);
    expect(nothing).toBeNull();
    expect(commands).toContain(expected);
  });

  it("pressing a marker selects it", () => {
    const { container } = drawn();
    const marker = container.querySelector<HTMLElement>(".edtl-marker")!;
    fireEvent.pointerDown(marker, { button: 0, pointerId: 1 });
    const id = marker.getAttribute("data-target-id");
    expect(k.store.snapshot().selection).toEqual({ kind: "overlay", id });
    expect(marker.getAttribute("aria-pressed")).toBe("true");
  });
});

describe("command buttons", () => {
  it("is absent when hidden, pressed when checked and disabled with its reason", () => {
    k = kit();
    render(
      <Editor>
        <CommandButton id="timeline.mode.leaveCut" />
        <CommandButton id="view.toggleSnapping" />
        <CommandButton id="project.redo" />
        <MoreActions />
      </Editor>,
    );
    expect(screen.queryByText("Stop cutting")).toBeNull();
    const snapping = screen.getByRole("button", { name: "Snap to edges while dragging" });
    expect(snapping.getAttribute("aria-pressed")).toBe(String(k.store.snapshot().preferences.snapping));
    fireEvent.click(snapping);
    expect(snapping.getAttribute("aria-pressed")).toBe(String(k.store.snapshot().preferences.snapping));
    const redo = screen.getByRole("button", { name: "Redo" });
    expect([redo.hasAttribute("disabled"), redo.title]).toEqual([true, "Nothing to redo."]);
    expect(screen.getByRole("button", { name: "More actions" })).toBeTruthy();
  });

  it("names the last edit in the header's Undo tooltip and shows render progress", async () => {
    k = kit();
    let hear: (fraction: number) => void = () => undefined;
    k.backEnd.followRender = (listener) => ((hear = listener), () => undefined);
    let finish: () => void = () => undefined;
    k.backEnd.render = () => new Promise<void>((resolve) => (finish = resolve));
    render(
      <Editor>
        <HeaderCommands />
      </Editor>,
    );
    act(() => k.store.run({ kind: "wording", title: "New", description: null, hashtags: [] }));
    expect(screen.getByRole("button", { name: "Undo renaming" }).title).toBe("Undo renaming");
    await act(async () => {
      k.store.flush();
      await k.store.landed();
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Render" }));
      await Promise.resolve();
      await Promise.resolve();
    });
    expect(screen.getByText("Rendering…")).toBeTruthy();
    act(() => hear(0.426));
    expect(screen.getByText("Rendering 43%")).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "How far the render has got" })).toBeTruthy();
    k.backEnd.document = { ...k.backEnd.document, render: { ...k.backEnd.document.render, needsRender: false } };
    await act(async () => finish());
    expect(screen.getByRole("button", { name: "Rendered" }).title).toBe("The clip on disk is up to date.");
  });

  it("shows the palette's chord in the Commands tooltip from the first draw, and follows a rebinding", () => {
    k = kit();
    render(
      <EditingProvider store={k.store}>
        <PlayerProvider player={k.player}>
          <CanvasBarCommandButtons />
        </PlayerProvider>
      </EditingProvider>,
    );
    const commands = () => screen.getByRole("button", { name: "Commands" }).title;
    expect(commands()).toBe("Show all commands (Ctrl+Shift+P)");
    act(() => k.store.setShortcut("view.commandPalette", ["Mod+Shift+O"]));
    expect(commands()).toBe("Show all commands (Ctrl+Shift+O)");
  });
});
