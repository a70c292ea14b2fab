import { describe, expect, it } from "vitest";
import { encodeLayers, encodeOverlays, type ClipChange } from "../model/change";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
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

  const view = goldenView("every-section");
  const layers = encodeLayers(view.audio.layers);
  const overlays = encodeOverlays(view.overlays);
  it.each<{ name: string; over?: object; change: ClipChange; behind: boolean; from?: EditorView }>([
    { name: "the same facts", change: { title: "New" }, behind: false },
    { name: "an unknown length", over: { durationMs: null }, change: { title: "New" }, behind: false },
    { name: "sound layers over the files they had", change: { audio_layers: layers.map((l) => ({ ...l, gain_db: -9 })) }, behind: false },
    { name: "another length", over: { durationMs: 2600 }, change: { title: "New" }, behind: true },
    { name: "other caption phrases", over: { captionPhrases: 3 }, change: { title: "New" }, behind: true },
    { name: "a change the engine lays out", change: { layout: "split" }, behind: true },
    { name: "a picture laid over from a new file", change: { overlays: [...overlays, { ...overlays[1], path: "/new/logo.png" }] }, behind: true },
    { name: "a sound layer from a new file", change: { audio_layers: [...layers, { ...layers[0], path: "/new/voice.wav" }] }, behind: true },
    { name: "sound layers in another order", change: { audio_layers: [...layers].reverse() }, behind: true },
    {
      name: "a document whose picture has no address yet",
      change: { title: "New" },
      behind: true,
      from: { ...view, overlays: view.overlays.map((o) => ({ ...o, url: null })) },
    },
  ])("says the document holds more than the copy: $name", ({ over = {}, change, behind: expected, from = view }) => {
    const copy = landedCopy(from, change, { atMs: 7, base: from.revision }, { ...answer, ...over });
    expect(behind(from, copy, change, { ...answer, ...over })).toBe(expected);
  });

  it("lands the copy one revision over its base, stamped as sent, with the render the answer reports", () => {
    const view = goldenView("every-section");
    const copy = landedCopy(view, { title: "New" }, { atMs: 7, base: view.revision }, answer);
    expect(copy).toMatchObject({ revision: view.revision + 1, editedAtMs: 7, clip: { title: "New" }, render: { needsRender: false } });
  });
});
