// @vitest-environment node
import { isDeriving, merge, needsRender, normalisedWord, summary, type ClipChange } from "./change";

const cuts = { cuts: [{ start_ms: 100, end_ms: 200 }] };
const piece = { media: null, source_start_ms: 0, source_end_ms: 900, audio: { kind: "linked" as const }, transition: null, framing: { kind: "auto" as const } };
const sequence = { sequence: [piece] };
const framing = { framing: { zoom: 1, keyframes: [{ source_ms: 0, x: 0.5, y: 0.5 }] } };
const follow = { follow: { targets: [], range: { start_ms: 0, end_ms: 900 }, style: "tight", group: "together" } };
const filler = { filler: { path: "/b.mp4", from_ms: 0 } };
const music = { music: { path: "/bed.mp3", gain_db: -20, duck: true, fade_in_ms: 0, fade_out_ms: 0 } };

describe("merging changes", () => {
  it.each<[string, ClipChange, ClipChange, ClipChange]>([
    ["later keys win", { cover_ms: 1, title: "a" }, { cover_ms: 2 }, { cover_ms: 2, title: "a" }],
    ["putting every cut back drops the cuts", cuts, { restore_cuts: true }, { restore_cuts: true }],
    ["cuts drop putting them back", { restore_cuts: true }, cuts, cuts],
    ["a timeline then cuts keeps the cuts", sequence, cuts, cuts],
    ["cuts then a timeline keep the timeline", cuts, sequence, sequence],
    ["putting cuts back drops the timeline", sequence, { restore_cuts: true }, { restore_cuts: true }],
    ["handing framing back drops the hand framing", framing, { restore_framing: true }, { restore_framing: true }],
    ["a layout drops the hand framing", framing, { layout: "grid" }, { layout: "grid" }],
    ["a layout with framing keeps it", { restore_framing: true }, { layout: "grid", ...framing }, { layout: "grid", ...framing }],
    ["hand framing drops handing it back", { restore_framing: true }, framing, framing],
    ["no longer following drops the follow", follow, { remove_follow: true }, { remove_follow: true }],
    ["following drops framing both ways", { ...framing, remove_follow: true }, follow, follow],
    ["following drops handing framing back", { restore_framing: true }, follow, follow],
    ["a layout drops the follow", follow, { layout: "grid" }, { layout: "grid" }],
    ["hand framing drops the follow", follow, framing, framing],
    ["taking the video below away drops it", filler, { remove_filler: true }, { remove_filler: true }],
    ["a video below drops taking it away", { remove_filler: true }, filler, filler],
    ["removing the music drops the music", music, { remove_music: true }, { remove_music: true }],
    ["music drops removing it", { remove_music: true }, music, music],
  ])("%s", (_name, a, b, merged) => {
    expect(merge(a, b)).toEqual(merged);
  });

  it.each<[string, ClipChange, ClipChange, ClipChange]>([
    [
      "word colours by phrase and word, the later entry last",
      { word_colors: [{ phrase: 0, word: 1, color: "#ff0000" }, { phrase: 1, word: 0, color: "#00ff00" }] },
      { word_colors: [{ phrase: 0, word: 1, color: null }] },
      { word_colors: [{ phrase: 1, word: 0, color: "#00ff00" }, { phrase: 0, word: 1, color: null }] },
    ],
    [
      "word texts of other words are kept",
      { word_text: [{ phrase: 0, word: 1, text: "a" }] },
      { word_text: [{ phrase: 1, word: 0, text: "b" }] },
      { word_text: [{ phrase: 0, word: 1, text: "a" }, { phrase: 1, word: 0, text: "b" }] },
    ],
    [
      "hidden words by source start",
      { word_hidden: [{ source_start_ms: 210, hidden: true }, { source_start_ms: 330, hidden: true }] },
      { word_hidden: [{ source_start_ms: 210, hidden: false }] },
      { word_hidden: [{ source_start_ms: 330, hidden: true }, { source_start_ms: 210, hidden: false }] },
    ],
    [
      "timings by source start",
      { word_timing: [{ source_start_ms: 210, start_shift_ms: 10, end_shift_ms: 0 }] },
      { word_timing: [{ source_start_ms: 210, start_shift_ms: 0, end_shift_ms: 0 }] },
      { word_timing: [{ source_start_ms: 210, start_shift_ms: 0, end_shift_ms: 0 }] },
    ],
    [
      "caption breaks by source start",
      { caption_boundaries: [{ source_start_ms: 820, kind: "split" }] },
      { caption_boundaries: [{ source_start_ms: 900, kind: "join" }] },
      { caption_boundaries: [{ source_start_ms: 820, kind: "split" }, { source_start_ms: 900, kind: "join" }] },
    ],
    ["an empty list is dropped", { word_colors: [] }, { cover_ms: 5 }, { cover_ms: 5 }],
  ])("%s", (_name, a, b, merged) => {
    expect(merge(a, b)).toEqual(merged);
  });
});

describe("what a pending change means", () => {
  it.each<[ClipChange | null, boolean, boolean]>([
    [null, false, false],
    [{ title: "a", description: "b", hashtags: [] }, false, false],
    [{ markers: [], cover_ms: 5, media: [] }, false, false],
    [{ markers: [], edited_at_ms: 5, base_revision: 2 }, false, false],
    [{ word_colors: [{ phrase: 0, word: 0, color: "#ff0000" }] }, true, false],
    [{ caption_placement: 0.5, mix: undefined }, true, false],
    [{ overlays: [] }, true, false],
    [cuts, true, true],
    [{ restore_framing: true }, true, true],
    [{ caption_look: {} }, true, true],
    [{ word_timing: [] }, true, true],
    [{ remove_filler: true }, true, true],
    [{ start_ms: 5 }, true, true],
  ])("%j: render %s, deriving %s", (change, render, deriving) => {
    expect(needsRender(change)).toBe(render);
    expect(isDeriving(change)).toBe(deriving);
  });

  it.each<[ClipChange, string]>([
    [{ cover_ms: 5 }, "changes"],
    [{ mix: undefined }, "the mix"],
    [{ markers: [], title: "a" }, "markers and the wording"],
    [{ cuts: [], overlays: [], follow: undefined, remove_follow: true }, "cuts, what is over the picture and what the framing follows"],
    [
      { sequence: [], restore_cuts: true, audio_layers: [], framing: undefined, caption_look: {}, caption_style: "x" },
      "the timeline, cuts put back, the sound laid over it, the framing, how the captions look and the caption template",
    ],
  ])("summary of %j", (change, text) => {
    expect(summary(change)).toBe(text);
  });
});

describe("a word as said", () => {
  it.each([
    ["Hello", "hello"],
    ["Um,", "um"],
    ["(teh)", "teh"],
    ["9am", "9am"],
    ["Ünder.", "ünder"],
    ["café", "café"],
    ["a-b", "a-b"],
    ["…", ""],
    ["", ""],
  ])("%j is %j", (text, said) => {
    expect(normalisedWord(text)).toBe(said);
  });
});
