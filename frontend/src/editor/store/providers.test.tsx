import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider, PlatformProvider, useEditorState, usePlatform } from "../context/providers";
import { EditorStore } from "./store";

function Title() {
  return <p>{useEditorState().view.clip.title}</p>;
}

function Reload() {
  const platform = usePlatform();
  return <p>{typeof platform.reload}</p>;
}

const platform: EditorPlatform = {
  apply: async () => undefined,
  reload: async () => goldenView("every-section"),
  render: async () => undefined,
  renderPreview: async () => ({ url: "" }),
  followRender: () => () => undefined,
  exportSelection: async () => undefined,
  listMedia: async () => [],
};

describe("editor providers", () => {
  it.each([
    { name: "store", draw: () => <Title />, error: "An editor component was drawn outside <EditingProvider>." },
    {
      name: "platform",
      draw: () => <Reload />,
      error:
        'The editor asked its platform for "reload" outside a PlatformProvider. Wrap <VideoEditor /> in one — the site does it in pages/clips/edit, the desktop in screens/editor.',
    },
  ])("refuses to draw a component asking for the $name outside its provider", ({ draw, error }) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(draw())).toThrow(error);
    vi.restoreAllMocks();
  });

  it("draws the store's state and the host's members inside the providers", () => {
    const store = new EditorStore(goldenView("every-section"), platform);
    render(
      <PlatformProvider platform={platform}>
        <EditingProvider store={store}>
          <Title />
          <Reload />
        </EditingProvider>
      </PlatformProvider>,
    );
    expect(screen.getByText("Why we plant gardens")).toBeTruthy();
    expect(screen.getByText("function")).toBeTruthy();
    store.dispose();
  });
});
