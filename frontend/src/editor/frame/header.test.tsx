import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import { VideoEditor } from "./video_editor";
import { FramePlatform } from "../context/test_platform";
import { SEND_DELAY_MS } from "../store/store";
import { steppedTab, TabRow, ToolsRail } from "../header/rail";
import { offeredTools } from "../header/tools";

const base = goldenView("every-section");
const clip = (facts: Partial<EditorView["clip"]>, rest: Partial<EditorView> = {}): EditorView => ({
  ...base,
  ...rest,
  clip: { ...base.clip, ...facts },
});

function open(document: EditorView, onBack = () => {}) {
  const platform = new FramePlatform(document);
  render(<VideoEditor document={document} platform={platform} onBack={onBack} journal={null} />);
  return platform;
}

beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const titleButton = () => screen.getByRole("button", { name: /Why we plant gardens|Clip 1/ });
const field = () => screen.getByRole("textbox", { name: "Clip title" });

describe("the title", () => {
  it("a blank title clears it and shows the clip's number, keeping the wording", async () => {
    const platform = open(clip({ description: "About gardens", hashtags: ["garden"] }));
    fireEvent.click(titleButton());
    expect(field().getAttribute("placeholder")).toBe("Clip 1");
    fireEvent.change(field(), { target: { value: "   " } });
    fireEvent.keyDown(field(), { key: "Enter" });
    expect(screen.getByRole("button", { name: "Clip 1" })).toBeTruthy();
    expect(screen.getByRole("status", { name: "" }).textContent).toBe("Unsaved changes");
    await act(async () => vi.advanceTimersByTimeAsync(SEND_DELAY_MS));
    expect(platform.applied).toHaveLength(1);
    expect(platform.document.clip).toMatchObject({ title: null, description: "About gardens", hashtags: ["garden"] });
  });

  it("Escape closes the field without a change; leaving it unchanged records nothing", async () => {
    const platform = open(clip({}));
    fireEvent.click(titleButton());
    fireEvent.change(field(), { target: { value: "Something else" } });
    fireEvent.keyDown(field(), { key: "Escape" });
    expect(titleButton().textContent).toBe("Why we plant gardens");
    fireEvent.click(titleButton());
    fireEvent.blur(field());
    await act(async () => vi.advanceTimersByTimeAsync(SEND_DELAY_MS * 2));
    expect(platform.applied).toEqual([]);
    expect(screen.getByText("Saved")).toBeTruthy();
  });

  it("Back sends the pending rename at once, then leaves", async () => {
    const order: string[] = [];
    const onBack = () => order.push(`left after ${platform.applied.length} sent`);
    const platform = open(clip({}), onBack);
    fireEvent.click(titleButton());
    fireEvent.change(field(), { target: { value: "Gardens" } });
    fireEvent.blur(field());
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Back" })));
    expect(order).toEqual(["left after 1 sent"]);
    expect(platform.applied[0]).toMatchObject({ title: "Gardens" });
  });
});

describe("the badge", () => {
  it.each([
    ["an upload", clip({ scored: true, score: 0.9 }, { origin: "manual_upload" }), "Your video", false],
    ["a high score", clip({ scored: true, score: 0.7 }), "0.70", true],
    ["a low score", clip({ scored: true, score: 0.456 }), "0.46", false],
  ])("%s", (_name, document, text, high) => {
    open(document);
    const badge = screen.getByText(text);
    expect(badge.classList.contains("editor-score-high")).toBe(high);
  });

  it("an unscored clip shows no score", () => {
    open(clip({ scored: false, score: 0.9 }));
    expect(screen.queryByText("0.90")).toBeNull();
  });
});

describe("the tools rail", () => {
  const every = () => true;
  const capabilities = (on: Partial<EditorView["capabilities"]>) => ({ ...base.capabilities, ...on });
  it.each([
    ["a clip that can do everything", clip({}), ["inspector", "framing", "follow", "captions", "text", "media", "broll", "audio", "tidy", "markers", "history", "wording", "brand"]],
    [
      "a clip made elsewhere",
      clip({}, { capabilities: { rerenderable: false, canAddMedia: false, canFindFootage: false, canFollow: false, canPreview: false, canChangeAspectRatio: false } }),
      ["inspector", "captions", "markers", "history", "wording", "brand"],
    ],
    [
      "a clip without words",
      clip({}, { captions: { ...base.captions, phrases: [] }, capabilities: capabilities({ canFollow: false, canFindFootage: false }) }),
      ["inspector", "framing", "text", "media", "audio", "markers", "history", "wording", "brand"],
    ],
  ])("%s", (_name, document, tools) => {
    expect(offeredTools(document, every)).toEqual(tools);
  });

  it("in a window too low for every tool, says more are below or above and scrolls to them", () => {
    const tools = ["inspector", "framing", "follow", "captions", "text", "media", "broll", "audio", "tidy", "markers"] as const;
    render(<ToolsRail tools={tools} shown={null} onPress={() => undefined} />);
    const rail = screen.getByRole("navigation", { name: "Tools" }).querySelector(".editor-rail-list") as HTMLElement;
    let top = 0;
    Object.defineProperty(rail, "clientHeight", { configurable: true, get: () => 200 });
    Object.defineProperty(rail, "scrollHeight", { configurable: true, get: () => 340 });
    Object.defineProperty(rail, "scrollTop", { configurable: true, get: () => top, set: (v: number) => (top = Math.max(0, Math.min(140, v))) });
    fireEvent.scroll(rail);
    expect(screen.queryByRole("button", { name: "More tools above" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "More tools below" }));
    expect(top).toBe(140);
    expect(screen.queryByRole("button", { name: "More tools below" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "More tools above" }));
    expect(top).toBe(0);
    // Tall enough for all: no sign at all.
    Object.defineProperty(rail, "scrollHeight", { configurable: true, get: () => 200 });
    fireEvent.scroll(rail);
    expect(screen.queryByRole("button", { name: /^More tools/ })).toBeNull();
  });

  it("offers only tools that have a panel", () => {
    expect(offeredTools(clip({}), (id) => id === "history" || id === "audio")).toEqual(["audio", "history"]);
  });

  it.each([
    [3, 0, "ArrowRight", 1],
    [3, 2, "ArrowRight", 0],
    [3, 0, "ArrowLeft", 2],
    [3, 1, "ArrowUp", 0],
    [3, 2, "ArrowDown", 0],
    [3, 1, "Enter", null],
  ])("of %i tabs at %i, %s moves to %s", (count, index, key, next) => {
    expect(steppedTab(count, index, key)).toBe(next);
  });

  it("a tab row chooses and focuses the next tab with the arrow keys", () => {
    const chosen: string[] = [];
    render(
      <TabRow
        label="How closely it is framed"
        options={[
          { value: "tight", label: "Tight" },
          { value: "context", label: "Keep context" },
        ]}
        value="context"
        onChange={(value) => chosen.push(value)}
      />,
    );
    const context = screen.getByRole("radio", { name: "Keep context" });
    expect(context.tabIndex).toBe(0);
    fireEvent.keyDown(context, { key: "ArrowRight" });
    expect(chosen).toEqual(["tight"]);
    expect(document.activeElement).toBe(screen.getByRole("radio", { name: "Tight" }));
  });
});
