import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { CommandsProvider, useCommandState } from "../commands/catalogue";
import { EditorHandles, HandlesProvider } from "../context/handles";
import { goldenView } from "../model/test_views";
import { PlayerProvider, type PreviewPlayerApi } from "../context/player";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider } from "../context/providers";
import { EditorStore } from "../store/store";
import { EditorShortcuts } from "./editor_shortcuts";

/** A player that only keeps its playhead and whether it plays. */
function fakePlayer() {
  const state = { at: 4_000, playing: false };
  const player = {
    subscribe: () => () => undefined,
    snapshot: () => state.at,
    isPlaying: () => state.playing,
    toggle: () => {
      state.playing = !state.playing;
    },
    play: () => {
      state.playing = true;
    },
    pause: () => {
      state.playing = false;
    },
    seek: (ms: number) => {
      state.at = ms;
    },
  } as unknown as PreviewPlayerApi;
  return { state, player };
}

/** What a menu or tooltip shows beside play/pause. */
function PlayKeys() {
  return <p data-testid="play-keys">{useCommandState().bindingOf("playback.toggle")}</p>;
}

let store: EditorStore;
beforeEach(() => {
  localStorage.clear();
  store = new EditorStore(goldenView("every-section"), {} as EditorPlatform);
});
afterEach(() => store.dispose());

function mount() {
  const { state, player } = fakePlayer();
  const handles = new EditorHandles();
  const view = render(
    <EditingProvider store={store}>
      <PlayerProvider player={player}>
        <HandlesProvider handles={handles}>
          <CommandsProvider screen={{ openShortcuts: () => handles.call("shortcuts") }}>
            <div data-editor-surface="timeline" data-testid="timeline" />
            <EditorShortcuts mac={false} />
            <PlayKeys />
          </CommandsProvider>
        </HandlesProvider>
      </PlayerProvider>
    </EditingProvider>,
  );
  return { state, handles, view };
}

it("keys run catalogue commands on the player, and a rebinding takes over at once", () => {
  const { state } = mount();
  const timeline = screen.getByTestId("timeline");
  fireEvent.keyDown(timeline, { key: " ", code: "Space" });
  expect(state.playing).toBe(true);
  fireEvent.keyDown(timeline, { key: "Home", code: "Home" });
  expect(state.at).toBe(0);

  expect(screen.getByTestId("play-keys").textContent).toBe("Space");
  act(() => store.setShortcut("playback.toggle", ["Mod+K"]));
  expect(screen.getByTestId("play-keys").textContent).toBe("Ctrl+K");
  fireEvent.keyDown(timeline, { key: " ", code: "Space" });
  expect(state.playing).toBe(true);
  fireEvent.keyDown(timeline, { key: "k", code: "KeyK", ctrlKey: true });
  expect(state.playing).toBe(false);
});

it("a command that cannot run leaves everything as it was", () => {
  const { state } = mount();
  // Pausing while not playing is refused: K does nothing else either.
  const kept = fireEvent.keyDown(screen.getByTestId("timeline"), { key: "k", code: "KeyK" });
  expect([state.playing, kept]).toEqual([false, false]);
});

// Drawing every command in jsdom is slow on a busy machine.
it("Shift and / open the dialog through the frame's handle, listing the catalogue by category", { timeout: 30_000 }, () => {
  const { handles, view, state } = mount();
  expect(screen.queryByRole("dialog")).toBeNull();
  fireEvent.keyDown(screen.getByTestId("timeline"), { key: "?", code: "Slash", shiftKey: true });
  const playback = within(screen.getByRole("region", { name: "Playback" }));
  const jump = within(playback.getByText("Jump back 5 seconds").closest("[data-action]") as HTMLElement);
  expect(jump.getByText("J", { selector: "kbd" })).toBeTruthy();
  // Keys pressed inside the dialog run nothing.
  fireEvent.keyDown(screen.getByLabelText("Search shortcuts"), { key: "Home", code: "Home" });
  expect(state.at).toBe(4_000);
  view.unmount();
  expect(handles.has("shortcuts")).toBe(false);
});

it("a hidden command's chord does nothing; once offered, the same chord runs it", () => {
  mount();
  const bringForward = () => fireEvent.keyDown(screen.getByTestId("timeline"), { key: "]", code: "BracketRight", ctrlKey: true });
  // Nothing is selected, so there is nothing to bring forward: the command is not even offered.
  expect([bringForward(), store.snapshot().undoing]).toEqual([false, null]);

  act(() => store.select({ kind: "overlay", id: "overlay-0" }));
  expect([bringForward(), store.snapshot().undoing]).toEqual([false, "bringing forward"]);
});
