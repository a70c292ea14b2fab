import { describe, expect, it } from "vitest";
import { CAPTION_LOOKS } from "../../lib/options/looks";
import type { Waveform } from "../model/view";
import { lightUp, pickKeyWords, scoreWords } from "./key_words";
import { EMPTY_LOOK, TRANSPARENT, mergedLook } from "./look";
import { subtitleFile, subtitleLines, subtitleName } from "./subtitles";
import { phrases } from "./test_words";
import { askEveryClip, confirmEveryClip, everyClipChange, givenTo, lookAsKit, NONE_CAN_TAKE } from "./this_look";
import { correctedForm, putRightAction, putRightLabel, wordsToPutRight } from "./vocabulary";

const look = (given: Partial<typeof EMPTY_LOOK>) => ({ ...EMPTY_LOOK, ...given });

describe("the look over a style", () => {
  const spotlight = CAPTION_LOOKS.spotlight; // no outline, a shadow offset of its own, no padding-less box
  const boldSocial = CAPTION_LOOKS.bold_social;

  it("gives an outline colour without a width the implied 0.12, and a lone shadow colour 0.04", () => {
    const noShadow = { ...boldSocial, shadowOffset: 0 };
    const merged = mergedLook({ ...spotlight, shadowOffset: 0 }, look({ outlineColor: "#FF0000", shadowColor: "00ff00" }));
    expect(merged.outlineWidth).toBe(0.12);
    expect(merged.outlineColor).toEqual([255, 0, 0, 255]);
    expect(merged.shadowOffset).toBe(0.04);
    expect(merged.shadowColor).toEqual([0, 255, 0, 255]);
    // A width of its own wins, and a width of 0 leaves no outline to draw.
    expect(mergedLook(spotlight, look({ outlineColor: "#ff0000", outlineWidth: 0.2 })).outlineWidth).toBe(0.2);
    expect(mergedLook(noShadow, look({ outlineWidth: 0 })).outlineColor).toEqual(TRANSPARENT);
    // A style's own offset is kept.
    expect(mergedLook(spotlight, look({ shadowColor: "#00ff00" })).shadowOffset).toBe(0.03);
  });

  it("pads a background given over a style without padding, and reads \"none\" as transparent", () => {
    const unpadded = { ...boldSocial, backgroundPadding: 0 };
    expect(mergedLook(unpadded, look({ backgroundColor: "#112233" })).backgroundPadding).toBe(0.35);
    expect(mergedLook(unpadded, look({ backgroundColor: "none" })).backgroundPadding).toBe(0);
    const none = mergedLook(boldSocial, look({ outlineColor: "none", highlightBox: "none", shadowColor: "none", upcomingColor: "none" }));
    expect([none.outlineColor, none.highlightBox, none.shadowColor]).toEqual([TRANSPARENT, TRANSPARENT, TRANSPARENT]);
    expect(mergedLook(spotlight, look({ upcomingColor: "none" })).upcomingColor).toBeNull();
  });

  it("keeps the style where the look is empty or unreadable, and clamps what it sets", () => {
    expect(mergedLook(spotlight, EMPTY_LOOK)).toEqual(spotlight);
    const odd = mergedLook(boldSocial, look({ textColor: "red", highlightColor: "#12345", scale: 5, outlineWidth: 1, shadowOffset: -1, highlightScale: 2 }));
    expect(odd.textColor).toEqual(boldSocial.textColor);
    expect(odd.highlightColor).toEqual(boldSocial.highlightColor);
    expect(odd.fontSize).toBeCloseTo(boldSocial.fontSize * 2);
    expect([odd.outlineWidth, odd.shadowOffset, odd.highlightScale]).toEqual([0.3, 0, 1.3]);
    const set = mergedLook(boldSocial, look({ uppercase: false, fontWeight: "black", scale: 0.1 }));
    expect([set.uppercase, set.fontWeight]).toEqual([false, "black"]);
    expect(set.fontSize).toBeCloseTo(boldSocial.fontSize * 0.5);
  });
});

describe("key words", () => {
  const wave = (levels: number[]): Waveform => ({ windowMs: 500, levelsDb: levels, detail: null });

  it.each([
    ["numbers tie and the earlier wins", ["we", "grew", "300%", "in", "2023"], null, "300%"],
    ["the later number wins on loudness", ["we", "grew", "300%", "in", "2023"], [-30, -30, -30, -30, -20], "2023"],
    ["a word in capitals outscores a name", ["then", "Anna", "said", "NO"], null, "NO"],
    ["nothing stands out", ["just", "some", "words"], null, null],
    ["I and I'm never count as names", ["so", "I", "think", "I'm", "fine"], null, null],
  ])("%s", (_name, words, levels, picked) => {
    const found = pickKeyWords(phrases({ words, at: 0 }), levels ? wave(levels) : null, 0);
    expect(found.map((w) => w.text)).toEqual(picked ? [picked] : []);
  });

  it("scores names only away from the start of a sentence, and loudness against the rest", () => {
    expect(scoreWords([{ text: "Yes." }, { text: "Paris" }, { text: "and" }, { text: "Rome" }])).toEqual([0, 0, 0, 2]);
    expect(scoreWords([{ text: "I’ll" }, { text: "ask" }, { text: "I’ve" }])).toEqual([0, 0, 0]);
    expect(scoreWords([{ text: "a" }, { text: "b" }, { text: "c" }], [-30, -25, -30])).toEqual([0, 0, 0]);
    expect(scoreWords([{ text: "a" }, { text: "b" }, { text: "c" }], [-30, -24, -30])).toEqual([0, 1, 0]);
  });

  it("skips hidden words and lights up only what is not that colour yet", () => {
    const clip = phrases({ words: ["in", "2023", "NASA"], hidden: [1] }, { words: ["at", "9", "sharp"], colors: { 1: "#FFD60A" } });
    const picks = pickKeyWords(clip, null, 0);
    expect(picks.map((w) => w.text)).toEqual(["NASA", "9"]);
    expect(lightUp(picks, "#ffd60a")).toEqual({
      action: { kind: "batch", describing: "lighting up key words", commands: [{ kind: "colourWord", phrase: 0, word: 2, color: "#ffd60a" }] },
      status: "Lit up 1 word.",
    });
    expect(lightUp(picks, "#30d158").status).toBe("Lit up 2 words.");
    expect(lightUp(picks.slice(1), "#ffd60a")).toEqual({ action: null, status: "Those are lit up already." });
    expect(lightUp([], "#ffd60a").status).toBe("Nothing stood out.");
  });
});

describe("subtitle files", () => {
  const clip = phrases(
    { words: ["Fish", "&", "<chips>"], at: 1_234 },
    { words: ["all", "gone"], at: 4_000, hidden: [0, 1] },
    { words: ["back", "later"], at: 3_661_000, hidden: [0] },
  );
  clip[0].words[2].range.end = 5_678;

  it("writes SRT and VTT cues from the shown words", () => {
    const lines = subtitleLines(clip);
    expect(subtitleFile(lines, "srt")).toBe("1\n00:00:01,234 --> 00:00:05,678\nFish & <chips>\n\n2\n01:01:01,500 --> 01:01:01,900\nlater\n");
    expect(subtitleFile(lines, "vtt")).toBe(
      "WEBVTT\n\n00:00:01.234 --> 00:00:05.678\nFish &amp; &lt;chips&gt;\n\n01:01:01.500 --> 01:01:01.900\nlater\n",
    );
  });

  it("gives an all-hidden clip an empty SRT and a header-only VTT", () => {
    const hidden = phrases({ words: ["gone"], hidden: [0] }, { words: ["  "] }, { words: ["cut", "out"], at: 2_000 });
    // Words cut out of the clip are kept at the join with no length.
    for (const w of hidden[2].words) w.range = { start: 2_000, end: 2_000 };
    expect(subtitleFile(subtitleLines(hidden), "srt")).toBe("");
    expect(subtitleFile(subtitleLines(hidden), "vtt")).toBe("WEBVTT\n\n");
  });

  it.each([
    ["a/b: test?", "srt", "a b test.srt"],
    ['  "Q1"\t<draft>|final*  ', "vtt", "Q1 draft final.vtt"],
    ["?:/", "srt", "Clip 3.srt"],
    [null, "vtt", "Clip 3.vtt"],
    ["x".repeat(120), "srt", `${"x".repeat(100)}.srt`],
  ] as const)("names %j as %s", (title, format, name) => {
    expect(subtitleName(title, 3, format)).toBe(name);
  });
});

describe("the vocabulary", () => {
  it.each([
    ["tolvo,", "TolvoClip", "TolvoClip,"],
    ["(tolvo)", "“TolvoClip!”", "(TolvoClip)"],
    ["tolvo.", "...", "...."],
  ])("puts %s right as %s → %s", (word, meant, out) => {
    expect(correctedForm(word, meant)).toBe(out);
  });

  it("counts and corrects only the words a correction changes", () => {
    const clip = phrases({ words: ["Tolvo,", "clip", "TolvoClip."] }, { words: ["the", "tolvo!"] });
    const fixes = wordsToPutRight(clip, [
      { id: "1", heard: "tolvo", meant: "TolvoClip" },
      { id: "2", heard: "tolvoclip", meant: "TolvoClip" },
    ]);
    expect(fixes).toEqual([
      { phrase: 0, word: 0, text: "TolvoClip," },
      { phrase: 1, word: 1, text: "TolvoClip!" },
    ]);
    expect(putRightLabel(fixes.length)).toBe("Put right 2 words in this clip");
    expect(putRightLabel(1)).toBe("Put right 1 word in this clip");
    expect(putRightAction(fixes)).toMatchObject({ describing: "correcting words from the vocabulary", commands: [{ kind: "correctWord", text: "TolvoClip," }, {}] });
  });
});

describe("this look", () => {
  it("counts clips in its sentences", () => {
    expect([askEveryClip(1), confirmEveryClip(1), givenTo(1)]).toEqual([
      "Use this look on 1 other clip?",
      "Use on 1 clip",
      "Given to 1 other clip. Render it to see the look.",
    ]);
    expect([askEveryClip(3), confirmEveryClip(3), givenTo(3)]).toEqual([
      "Use this look on 3 other clips?",
      "Use on 3 clips",
      "Given to 3 other clips. Render them to see the look.",
    ]);
    expect(givenTo(0)).toBe(NONE_CAN_TAKE);
  });

  it("sends the sparse look with the template, and keeps a look as a kit without a \"none\" outline", () => {
    const captions = { style: "neon", look: look({ typeface: "anton", outlineColor: "none", scale: 1.2 }) };
    expect(everyClipChange(captions)).toEqual({ caption_style: "neon", caption_look: { typeface: "anton", outline_color: "none", scale: 1.2 } });
    expect(everyClipChange({ style: null, look: EMPTY_LOOK })).toEqual({ caption_look: {} });
    expect(lookAsKit("  Mine ", captions)).toEqual({
      kitId: null, name: "Mine", captionStyle: "neon", text: null, highlight: null, outline: null, uppercase: null, scale: 1.2,
    });
  });
});
