import { describe, expect, it } from "vitest";
import { goldenView } from "../model/test_views";
import { appliedOf, behind, landedCopy } from "./save_queue";

const answer = { durationMs: 2700, removedMs: 0, captionPhrases: 2, needsRender: false };

describe("an edit's answer", () => {
  it.each([
    { name: "nothing", given: undefined, taken: false },
    { name: "an empty object", given: {}, taken: false },
    { name: "needsRender not a yes or no", given: { ...answer, needsRender: "yes" }, taken: false },
    { name: "a length that is not a number", given: { ...answer, durationMs: Number.NaN }, taken: false },
    { name: "edit_clip's facts", given: answer, taken: true },
    { name: "facts the engine left unknown", given: { ...answer, durationMs: null, removedMs: null }, taken: true },
  ])("is taken as the edit's only when it holds its facts: $name", ({ given, taken }) => {
    expect(appliedOf(given) !== null).toBe(taken);
  });

  it.each([
    { name: "the same facts", over: {}, change: { title: "New" }, behind: false },
    { name: "an unknown length", over: { durationMs: null }, change: { title: "New" }, behind: false },
    { name: "another length", over: { durationMs: 2600 }, change: { title: "New" }, behind: true },
    { name: "other caption phrases", over: { captionPhrases: 3 }, change: { title: "New" }, behind: true },
    { name: "a change the engine lays out", over: {}, change: { layout: "split" }, behind: true },
  ])("says the document holds more than the copy: $name", ({ over, change, behind: expected }) => {
    const view = goldenView("every-section");
    const copy = landedCopy(view, change, { atMs: 7, base: view.revision }, { ...answer, ...over });
    expect(behind(copy, change, { ...answer, ...over })).toBe(expected);
  });

  it("lands the copy one revision over its base, stamped as sent, with the render the answer reports", () => {
    const view = goldenView("every-section");
    const copy = landedCopy(view, { title: "New" }, { atMs: 7, base: view.revision }, answer);
    expect(copy).toMatchObject({ revision: view.revision + 1, editedAtMs: 7, clip: { title: "New" }, render: { needsRender: false } });
  });
});
