import { describe, expect, it } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import { MADE_ELSEWHERE, RENDER_BEHIND, recoveredText, statusNote, timeAgo } from "./banners";

const NOW = 1_800_000_000_000;
const MIN = 60_000;

describe("time ago", () => {
  it.each([
    [20_000, "a moment ago"],
    [31_000, "1 minute ago"],
    [59.4 * MIN, "59 minutes ago"],
    [59.6 * MIN, "1 hour ago"],
    [150 * MIN, "2 hours ago"],
    [49 * 60 * MIN, "2 days ago"],
    [-5 * MIN, "a moment ago"],
  ])("%i ms ago reads %s", (ago, text) => {
    expect(timeAgo(NOW - ago, NOW)).toBe(text);
  });

  it("names the kept work and when it was made", () => {
    expect(recoveredText("the title", NOW - 3 * MIN, NOW)).toBe(
      "Changes to the title made 3 minutes ago never reached the engine. They were kept on this machine.",
    );
  });
});

describe("the status note", () => {
  const base = goldenView("every-section");
  const view = (change: Partial<EditorView>, render: Partial<EditorView["render"]> = {}): EditorView => ({
    ...base,
    ...change,
    render: { ...base.render, ...render },
  });
  const preparing = (state: unknown) => view({ preparing: state });
  const rerenderable = (on: boolean) => ({ ...base.capabilities, rerenderable: on });
  it.each([
    [
      "a clip being prepared, even one made elsewhere",
      view({ preparing: "finding_words", capabilities: rerenderable(false) }),
      "Still finding words. The recording plays now; the tools that write to a document open when there is one.",
    ],
    ["a preparing state given as an object", preparing({ state: "cutting_clips" }), expect.stringMatching(/^Still cutting clips\. /)],
    ["a clip made on another machine", view({ capabilities: rerenderable(false) }), MADE_ELSEWHERE],
    ["a rendered file behind the document", view({}, { needsRender: true }), RENDER_BEHIND],
    ["a rendered file that matches", view({}, { needsRender: false }), null],
  ])("%s", (_name, clip, note) => {
    expect(statusNote(clip)).toEqual(note);
  });
});
