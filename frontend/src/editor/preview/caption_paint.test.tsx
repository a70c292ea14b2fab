import { act, screen } from "@testing-library/react";
import { EMPTY_LOOK, mergedLook, styleOf } from "../captions/look";
import type { CaptionLook } from "../model/view";
import { goldenView } from "../model/test_views";
import { captionPaint } from "./caption_paint";
import { CaptionsLayer } from "./captions";
import { draw } from "./test_editor";

const WHITE = "rgb(255 255 255 / 1)";
const GREY = "rgb(214 214 214 / 1)";
const RED = "rgb(226 36 44 / 1)";
const YELLOW = "rgb(255 214 10 / 1)";

const look = (style: string, own: Partial<CaptionLook> = {}) => mergedLook(styleOf(style), { ...EMPTY_LOOK, ...own });
const plain = [{ color: null }, { color: null }, { color: null }];

describe("how the canvas captions are painted", () => {
  test.each([
    // style, look, lit, word colours, blocks, scales
    ["bold_social: only the spoken word lit", "bold_social", {}, 1, [WHITE, YELLOW, WHITE], [null, null, null], [1, 1, 1]],
    ["spotlight: a block behind the spoken word, the rest to come dimmed", "spotlight", {}, 1, [WHITE, WHITE, GREY], [null, RED, null], [1, 1, 1]],
    ["spotlight before any word: all dimmed", "spotlight", {}, null, [GREY, GREY, GREY], [null, null, null], [1, 1, 1]],
    ["no dimming and no block once the look clears them", "spotlight", { upcomingColor: "none", highlightBox: "none" }, 0, [WHITE, WHITE, WHITE], [null, null, null], [1, 1, 1]],
    ["a look's block, dimming and size on a plain style", "bold_social", { highlightBox: "#0000ff", upcomingColor: "#808080", highlightScale: 1.2 }, 0,
      [YELLOW, "rgb(128 128 128 / 1)", "rgb(128 128 128 / 1)"], ["rgb(0 0 255 / 1)", null, null], [1.2, 1, 1]],
  ] as const)("%s", (_name, style, own, lit, colours, blocks, scales) => {
    const paint = captionPaint(look(style, own), 40, plain, lit);
    expect(paint.words.map((w) => w.colour)).toEqual(colours);
    expect(paint.words.map((w) => w.block)).toEqual(blocks);
    expect(paint.words.map((w) => w.scale)).toEqual(scales);
  });

  test("a word's own colour is kept while it is still to come", () => {
    const paint = captionPaint(look("spotlight"), 40, [{ color: null }, { color: null }, { color: "#30d158" }], 0);
    expect(paint.words[2].colour).toBe("rgb(48 209 88 / 1)");
  });

  test.each([
    ["boxed: the style's box, padded by half the font size", "boxed", {}, { colour: "rgb(0 0 0 / 0.922)", padX: 20, padY: 10, radius: 8 }],
    ["bold_social: no box", "bold_social", {}, null],
    ["a look's box colour on a style with padding", "bold_social", { backgroundColor: "#112233" }, { colour: "rgb(17 34 51 / 1)", padX: 14, padY: 7, radius: 5.6 }],
    ["the box cleared", "boxed", { backgroundColor: "none" }, null],
  ] as const)("%s", (_name, style, own, box) => {
    const paint = captionPaint(look(style, own), 40, plain, 0);
    if (box === null) expect(paint.box).toBeNull();
    else {
      expect(paint.box?.colour).toBe(box.colour);
      expect(paint.box?.padX).toBeCloseTo(box.padX, 9);
      expect(paint.box?.padY).toBeCloseTo(box.padY, 9);
      expect(paint.box?.radius).toBeCloseTo(box.radius, 9);
    }
  });

  test.each([
    ["spotlight's own shadow", "spotlight", {}, "0 1.2px 2.4px rgb(0 0 0 / 0.176)"],
    ["a shadow colour alone gets the implied distance", "bold_social", { shadowColor: "#000000" }, "0 1.6px 3.2px rgb(0 0 0 / 1)"],
    ["none without a colour", "bold_social", { shadowOffset: 0.1 }, null],
    ["none at distance 0", "spotlight", { shadowOffset: 0 }, null],
  ] as const)("shadow: %s", (_name, style, own, shadow) => {
    expect(captionPaint(look(style, own), 40, plain, 0).shadow).toBe(shadow);
  });
});

describe("the captions layer draws the paint", () => {
  test("the box, the shadow, the block and the dimmed words reach the page", () => {
    const view = goldenView("every-section");
    view.captions.style = "spotlight";
    view.captions.look = { ...EMPTY_LOOK, backgroundColor: "#102030" };
    const { player } = draw(<CaptionsLayer width={540} height={960} />, view);
    const phrase = view.captions.phrases[0];
    for (const word of phrase.words) word.color = null;
    act(() => player.seek(phrase.words[0].range.start));
    const line = screen.getByTestId("preview-caption-line");
    expect(line.style.textShadow).not.toBe("");
    expect(screen.getByTestId("preview-caption-box").style.background).toMatch(/16, 32, 48|16 32 48/);
    const spans = [...line.querySelectorAll("span[style] > span")] as HTMLElement[];
    const lit = spans.find((s) => s.dataset.lit)!;
    expect(lit.style.background).toMatch(/226, 36, 44|226 36 44/);
    const after = spans[spans.indexOf(lit) + 1];
    expect(after.style.color).toMatch(/214, 214, 214|214 214 214/);
    expect(after.style.background).toBe("");
  });
});
