import { describe, expect, it } from "vitest";
import { CAPTION_STYLES, optionChoices } from "./choices";
import {
  CAPTION_LOOKS,
  NEUTRAL_OVERRIDE,
  PREVIEW_HEIGHT,
  applyOverride,
  contrasting,
  outlineRefused,
  parseColour,
  previewGeometry,
  shadowOpacity,
  tone,
  type BrandOverride,
  type Rgba,
} from "./looks";

const override = (extra: Partial<BrandOverride>): BrandOverride => ({ ...NEUTRAL_OVERRIDE, ...extra });

describe("colours", () => {
  it.each<[unknown, Rgba | null]>([
    ["#facc15", [250, 204, 21, 255]],
    ["FACC15", [250, 204, 21, 255]],
    ["  #00ff80 ", [0, 255, 128, 255]],
    ["#fff", null],
    ["#12345g", null],
    ["##123456", null],
    ["", null],
    [null, null],
  ])("%j parses as %j", (text, expected) => expect(parseColour(text as string)).toEqual(expected));

  it("tones of black, white and #111111", () => {
    expect(tone([0, 0, 0, 255])).toBe(0);
    expect(tone([255, 255, 255, 255])).toBeCloseTo(1);
    expect(tone([17, 17, 17, 255])).toBeCloseTo(0.067, 3);
  });
});

describe("a brand override on a look", () => {
  it.each<[string, string, Partial<BrandOverride>, Partial<Record<keyof typeof CAPTION_LOOKS.spotlight, unknown>>]>([
    ["the text colour", "karaoke", { text: "#102030" }, { textColor: [16, 32, 48, 255] }],
    ["the highlight without a box", "karaoke", { highlight: "#ff0000" }, { highlightColor: [255, 0, 0, 255] }],
    ["a white box turns the white spoken word black", "spotlight", { highlight: "#ffffff" },
      { highlightBox: [255, 255, 255, 255], highlightColor: [0, 0, 0, 255] }],
    ["a dark box keeps the white spoken word", "spotlight", { highlight: "#000080" },
      { highlightBox: [0, 0, 128, 255], highlightColor: [255, 255, 255, 255] }],
    ["a light box still 0.25 from white keeps the white word", "spotlight", { highlight: "#bcbcbc" },
      { highlightColor: [255, 255, 255, 255] }],
    ["a light box nearer than 0.25 to white turns it black", "spotlight", { highlight: "#c8c8c8" },
      { highlightColor: [0, 0, 0, 255] }],
    ["an outline far enough from white text", "karaoke", { outline: "#111111" }, { outlineColor: [17, 17, 17, 255] }],
    ["an outline too close to the text is refused", "karaoke", { text: "#222222", outline: "#111111" },
      { outlineColor: [0, 0, 0, 255] }],
    ["the outline is judged against the override text", "contrast", { text: "#ffffff", outline: "#000000" },
      { outlineColor: [0, 0, 0, 255] }],
    ["capitals from the override", "clean", { uppercase: true }, { uppercase: true }],
    ["capitals of the look stay when the override leaves them", "karaoke", { uppercase: null }, { uppercase: true }],
    // As the engine draws it: capitals turned off by the brand win over the look's.
    ["capitals turned off by the override", "karaoke", { uppercase: false }, { uppercase: false }],
    ["size scaled", "karaoke", { scale: 1.2 }, { fontSize: 0.05 * 1.2 }],
    ["size clamped above", "karaoke", { scale: 3 }, { fontSize: 0.05 * 1.4 }],
    ["size clamped below", "karaoke", { scale: 0.2 }, { fontSize: 0.05 * 0.7 }],
    ["a colour that does not parse changes nothing", "karaoke", { text: "white", highlight: "#abc" },
      { textColor: [255, 255, 255, 255], highlightColor: [74, 222, 128, 255] }],
  ])("%s", (_, style, extra, expected) => {
    const adjusted = applyOverride(CAPTION_LOOKS[style], override(extra));
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(adjusted[key as "fontSize"]).toBeCloseTo(value, 10);
      else expect(adjusted[key as keyof typeof adjusted]).toEqual(value);
    }
  });

  it.each<[string, Rgba]>([
    ["#0da371", [0, 0, 0, 255]], // tone exactly 0.5: the tie gives black
    ["#7f7f7f", [255, 255, 255, 255]],
    ["#818181", [0, 0, 0, 255]],
  ])("the word on a %s box is %j", (colour, expected) => {
    expect(contrasting(parseColour(colour)!)).toEqual(expected);
  });

  it.each<[Partial<BrandOverride>, boolean]>([
    [{ outline: "#111111" }, false],
    [{ outline: "#eeeeee" }, true],
    [{ text: "#222222", outline: "#111111" }, true],
    [{ text: "#222222", outline: "#ffffff" }, false],
    [{ outline: "nope" }, false],
    [{}, false],
  ])("the outline warning for %j: %s", (extra, warned) => {
    expect(outlineRefused(override(extra))).toBe(warned);
  });
});

describe("the caption preview's geometry", () => {
  it("every style in the choices has a look", () => {
    expect(Object.keys(CAPTION_LOOKS).sort()).toEqual(CAPTION_STYLES.map((s) => s.value).sort());
    expect(optionChoices().captionStyles.map((s) => s.value)[0]).toBe("spotlight");
  });

  // style, font size (points), line centre, background, outline width, box, upcoming colour of "lands"
  it.each<[string, number, number, boolean, number, boolean, Rgba]>([
    ["bold_social", 0.052, 0.72, false, 0.14, false, [255, 255, 255, 255]],
    ["boxed", 0.04, 0.72, true, 0.06, false, [255, 255, 255, 255]],
    ["centred", 0.056, 0.5, false, 0.15, false, [255, 255, 255, 255]],
    ["clean", 0.042, 0.72, true, 0.08, false, [255, 255, 255, 255]],
    ["contrast", 0.04, 0.72, true, 0.06, false, [17, 17, 17, 255]],
    ["headline", 0.068, 0.18, false, 0.16, false, [255, 255, 255, 255]],
    ["karaoke", 0.05, 0.72, false, 0.15, false, [255, 255, 255, 255]],
    ["neon", 0.052, 0.72, false, 0.18, false, [34, 211, 238, 255]],
    ["reveal", 0.05, 0.72, false, 0.14, false, [255, 255, 255, 255]],
    ["spotlight", 0.045, 0.72, false, 0, true, [214, 214, 214, 255]],
    ["subtitle", 0.032, 0.72, false, 0.1, false, [255, 255, 255, 255]],
    ["ticker", 0.03, 0.72, true, 0.12, false, [255, 255, 255, 255]],
    ["warm", 0.048, 0.72, false, 0.13, false, [254, 243, 199, 255]],
  ])("%s", (style, size, centre, background, outline, box, upcoming) => {
    const g = previewGeometry(style, NEUTRAL_OVERRIDE)!;
    const look = CAPTION_LOOKS[style];
    expect(g.fontSize).toBeCloseTo(size * PREVIEW_HEIGHT, 6);
    expect(g.centreY).toBeCloseTo(centre * PREVIEW_HEIGHT, 6);
    expect(g.weight).toBe(style === "spotlight" ? 900 : 700);
    expect(g.words.map((w) => w.text)).toEqual(look.uppercase ? ["EVERY", "WORD", "LANDS"] : ["Every", "word", "lands"]);
    expect(g.words.map((w) => w.colour)).toEqual([look.textColor, look.highlightColor, upcoming]);
    // The line is centred with gaps of 0.28 font sizes.
    const [a, b, c] = g.words;
    expect(b.x - (a.x + a.width)).toBeCloseTo(0.28 * g.fontSize, 6);
    expect(a.x + (c.x + c.width - a.x) / 2).toBeCloseTo(95, 6);
    expect(g.background !== null).toBe(background);
    if (g.background) {
      const pad = look.backgroundPadding * g.fontSize;
      expect(g.background.width).toBeCloseTo(c.x + c.width - a.x + 2 * pad, 6);
      expect(g.background.height).toBeCloseTo(1.15 * g.fontSize + pad, 6);
      expect(g.background.radius).toBeCloseTo(0.4 * pad, 6);
    }
    expect(g.outline?.width ?? 0).toBeCloseTo(outline * g.fontSize, 6);
    expect(g.box !== null).toBe(box);
  });

  it("spotlight's box sits under the spoken word and its shadow is laid nine times", () => {
    const g = previewGeometry("spotlight", NEUTRAL_OVERRIDE)!;
    const word = g.words[1];
    expect(g.box).toMatchObject({ colour: [226, 36, 44, 255] });
    expect(g.box!.x).toBeCloseTo(word.x - 0.12 * g.fontSize, 6);
    expect(g.box!.height).toBeCloseTo((0.7275 + 0.2) * g.fontSize, 6);
    expect(g.shadow!.dy).toBeCloseTo(0.03 * g.fontSize, 6);
    expect(g.shadow!.blur).toBeCloseTo(0.06 * g.fontSize, 6);
    expect(g.shadow!.opacity).toBeCloseTo(1 - Math.pow(1 - 45 / 255, 9), 10);
  });

  it.each([
    [0, 0],
    [255, 1],
    [45, 0.8258],
  ])("shadow opacity for alpha %d is %d", (alpha, opacity) => {
    expect(shadowOpacity(alpha)).toBeCloseTo(opacity, 4);
  });

  it("an override reaches the geometry and an unknown style draws nothing", () => {
    const g = previewGeometry("karaoke", override({ scale: 2, highlight: "#0000ff" }))!;
    expect(g.fontSize).toBeCloseTo(0.05 * 1.4 * PREVIEW_HEIGHT, 6);
    expect(g.words[1].colour).toEqual([0, 0, 255, 255]);
    expect(previewGeometry("comic", NEUTRAL_OVERRIDE)).toBeNull();
    expect(previewGeometry("toString", NEUTRAL_OVERRIDE)).toBeNull();
  });

  it("a chip draws at a fixed size", () => {
    const g = previewGeometry("clean", NEUTRAL_OVERRIDE, { width: 120, height: 40 }, {
      words: ["The quick brown", "fox"],
      spoken: 1,
      fontSize: 10,
      centreY: 20,
    })!;
    expect([g.fontSize, g.centreY, g.words.map((w) => w.text)]).toEqual([10, 20, ["The quick brown", "fox"]]);
  });
});
