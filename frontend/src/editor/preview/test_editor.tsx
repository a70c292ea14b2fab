// The editor's providers around a preview component, over a golden view and a fake host.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider, PlatformProvider } from "../context/providers";
import { EditorStore } from "../store/store";
import { PlayerProvider } from "../context/player";
import { PreviewPlayer } from "./player";
import { FakeClock } from "./test_media";

export function fakePlatform(more: Partial<EditorPlatform> = {}): EditorPlatform {
  return {
    apply: async () => undefined,
    reload: async () => goldenView("every-section"),
    render: async () => undefined,
    renderPreview: async () => ({ url: "asset://localhost/preview.mp4" }),
    followRender: () => () => undefined,
    exportSelection: async () => undefined,
    listMedia: async () => [],
    ...more,
  };
}

export function draw(children: ReactNode, view: EditorView = goldenView("every-section"), platform = fakePlatform()) {
  const store = new EditorStore(view, platform, null);
  const clock = new FakeClock();
  const player = new PreviewPlayer(clock, () => undefined);
  player.replace(view);
  const drawn = render(
    <PlatformProvider platform={platform}>
      <EditingProvider store={store}>
        <PlayerProvider player={player}>{children}</PlayerProvider>
      </EditingProvider>
    </PlatformProvider>,
  );
  return { ...drawn, store, player, clock };
}
