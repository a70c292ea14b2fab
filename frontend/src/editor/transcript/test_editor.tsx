// Draws an editor component over a real store, a fake host and a fake player, for the tests.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import type { EditorView } from "../model/view";
import { PlayerProvider, type PreviewPlayerApi } from "../context/player";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider, PlatformProvider } from "../context/providers";
import { EditorStore } from "../store/store";

export function fakePlayer(at = 0) {
  const listeners = new Set<() => void>();
  let now = at;
  let playing = false;
  const player = {
    subscribe: (l: () => void) => {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    snapshot: () => now,
    isPlaying: () => playing,
    isMoving: () => playing,
    effectiveRate: () => 1,
    frames: () => ({ current: null, leaving: null, progress: 0 }),
    missing: () => null,
    replace: vi.fn(),
    play: vi.fn(() => (playing = true)),
    pause: vi.fn(() => (playing = false)),
    toggle: vi.fn(),
    seek: vi.fn((ms: number) => {
      now = ms;
      listeners.forEach((l) => l());
    }),
    nudge: vi.fn(),
    setRate: vi.fn(),
    setLoop: vi.fn(),
    setSolo: vi.fn(),
    shuttleFaster: vi.fn(),
  };
  return player satisfies PreviewPlayerApi;
}

export type FakeHost = EditorPlatform & {
  vocabulary: { remember: ReturnType<typeof vi.fn> };
  exportChoices?: { id: string; name: string; describe: string }[];
  sourceUrl?: string;
};

export function fakeHost(view: EditorView, more: Partial<FakeHost> = {}): FakeHost {
  return {
    apply: vi.fn(async () => undefined),
    reload: vi.fn(async () => view),
    render: vi.fn(async () => undefined),
    renderPreview: vi.fn(async () => ({ url: "" })),
    followRender: () => () => undefined,
    exportSelection: vi.fn(async () => undefined),
    listMedia: vi.fn(async () => []),
    vocabulary: { remember: vi.fn(async () => undefined) },
    ...more,
  };
}

export function drawEditor(view: EditorView, ui: ReactNode, { host = fakeHost(view), player = fakePlayer() } = {}) {
  const store = new EditorStore(view, host);
  const drawn = render(
    <PlatformProvider platform={host}>
      <EditingProvider store={store}>
        <PlayerProvider player={player}>{ui}</PlayerProvider>
      </EditingProvider>
    </PlatformProvider>,
  );
  return { ...drawn, store, host, player };
}
