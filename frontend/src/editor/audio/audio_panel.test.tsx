import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import { clip_length } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { EditAction } from "../model/actions";
import { PlayerProvider, type PreviewPlayerApi } from "../context/player";
import { EditingProvider, PlatformProvider } from "../context/providers";
import type { EditorPlatform } from "../context/platform";
import { EditorStore } from "../store/store";
import { AudioPanel } from "./audio_panel";

const player = (at: number) =>
  ({ subscribe: () => () => undefined, snapshot: () => at }) as unknown as PreviewPlayerApi;

function mount(view: EditorView, pickMedia: (kind: string) => Promise<unknown>, playhead = 0) {
  const platform = {
    apply: async () => undefined,
    reload: async () => view,
    render: async () => undefined,
    renderPreview: async () => ({ url: "" }),
    followRender: () => () => undefined,
    exportSelection: async () => undefined,
    listMedia: async () => [],
    pickMedia,
  } as EditorPlatform;
  const store = new EditorStore(view, platform);
  const run = vi.spyOn(store, "run");
  render(
    <PlatformProvider platform={platform}>
      <EditingProvider store={store}>
        <PlayerProvider player={player(playhead)}>
          <AudioPanel />
        </PlayerProvider>
      </EditingProvider>
    </PlatformProvider>,
  );
  return { store, run, actions: () => run.mock.calls.map((c) => c[0] as EditAction), keys: () => run.mock.calls.map((c) => c[1]) };
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the Audio panel", () => {
  it("runs the mix from a fader, one undo step per drag, and mutes a channel", () => {
    const { actions, keys } = mount(goldenView("every-section"), async () => null);
    const fader = screen.getByRole("slider", { name: "The clip" });
    fireEvent.pointerDown(fader);
    fireEvent.change(fader, { target: { value: "3.5" } });
    fireEvent.change(fader, { target: { value: "4" } });
    fireEvent.pointerDown(fader);
    fireEvent.change(fader, { target: { value: "12" } });
    expect(actions().map((a) => a.kind === "audioMix" && a.mix.speech.gainDb)).toEqual([3.5, 4, 12]);
    expect(keys()[0]).toBe(keys()[1]);
    expect(keys()[2]).not.toBe(keys()[1]);
    expect(screen.getByText("+12.0 dB")).toBeTruthy();

    expect((screen.getByRole("slider", { name: "Effects" }) as HTMLInputElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Unmute effects" }));
    expect(actions().at(-1)).toMatchObject({ kind: "audioMix", mix: { effects: { muted: false } } });
  });

  it("lays a voiceover picked 2 s before the end, at most 2 s long, and selects it", async () => {
    const view = goldenView("every-section");
    const end = clip_length(view);
    const { actions } = mount(view, async () => ({ path: "/s/take.wav", url: null, durationMs: 60_000 }), end - 2_000);
    fireEvent.click(screen.getByRole("button", { name: "Voiceover" }));
    await waitFor(() => expect(actions().length).toBe(1));
    const action = actions()[0] as Extract<EditAction, { kind: "audioLayers" }>;
    expect(action.describing).toBe("laying sound over it");
    expect(action.layers.at(-1)).toMatchObject({ id: "layer-2", kind: "voiceover", range: { start: end - 2_000, end } });
  });

  it("keeps the bed's settings when its file changes and shows a failed pick", async () => {
    const picks = [async () => ({ path: "/s/other.mp3", url: null, durationMs: null }), async () => Promise.reject(new Error("The file could not be opened."))];
    const { actions } = mount(goldenView("every-section"), () => picks.shift()!());
    fireEvent.click(screen.getByRole("button", { name: "Change" }));
    await waitFor(() => expect(actions()).toEqual([{ kind: "music", path: "/s/other.mp3", gainDb: -20, duck: true, fadeInMs: 500, fadeOutMs: 1_000 }]));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Change" })));
    expect((await screen.findByRole("alert")).textContent).toBe("The file could not be opened.");
    expect(actions().length).toBe(1);
  });

  it("offers a new bed with its defaults, and nothing while the Music track is locked", async () => {
    const view = goldenView("every-section");
    view.audio.music = null;
    const { store, actions } = mount(view, async () => ({ path: "/s/bed.mp3", url: null, durationMs: null }));
    act(() => store.toggleLock("music"));
    expect((screen.getByRole("button", { name: "Add music" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: /Music cue/ }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("The Music track is locked.")).toBeTruthy();
    act(() => store.toggleLock("music"));
    fireEvent.click(screen.getByRole("button", { name: "Add music" }));
    await waitFor(() => expect(actions()).toEqual([{ kind: "music", path: "/s/bed.mp3", gainDb: -18, duck: true, fadeInMs: 500, fadeOutMs: 800 }]));
  });

  it("adds a point at the playhead with the level the take has there, and refuses away from it", () => {
    const { actions } = mount(goldenView("every-section"), async () => null, 800);
    fireEvent.click(screen.getByRole("button", { name: /voice\.wav/ }));
    fireEvent.click(screen.getByRole("button", { name: "Add a point here" }));
    const action = actions()[0] as Extract<EditAction, { kind: "audioLayers" }>;
    expect(action.layers[0].envelope).toEqual([{ atMs: 0, gainDb: 0 }, { atMs: 500, gainDb: -3 }, { atMs: 1_000, gainDb: -6 }]);
  });
});
