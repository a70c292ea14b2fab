// Every text and background pair the screens use, in both themes, read from the colour variables of
// styles.css: 4.5:1 for body text, 3:1 for large text, icons and the focus ring.
/// <reference types="vite/client" />
import { describe, expect, it } from "vitest";
import CSS from "./styles.css?raw";

type Rgba = [number, number, number, number];

/** The custom properties of every block whose selector is exactly `selector`, later blocks winning. */
function variables(selector: string): Map<string, string> {
  const found = new Map<string, string>();
  const blocks = new RegExp(`(?:^|\\n)${selector.replace(/[.]/g, "\\.")}\\s*\\{([^}]*)\\}`, "g");
  for (const [, body] of CSS.matchAll(blocks)) {
    for (const [, name, value] of body.replace(/\/\*[\s\S]*?\*\//g, "").matchAll(/--([\w-]+)\s*:\s*([^;]+);/g)) {
      found.set(name, value.trim());
    }
  }
  return found;
}

function parseColour(text: string): Rgba {
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(text);
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
    return [0, 2, 4].map((i) => parseInt(digits.slice(i, i + 2), 16)).concat(1) as Rgba;
  }
  const rgb = /^rgb\(\s*(\d+)\s+(\d+)\s+(\d+)\s*(?:\/\s*([\d.]+)\s*)?\)$/.exec(text);
  if (rgb) return [Number(rgb[1]), Number(rgb[2]), Number(rgb[3]), rgb[4] === undefined ? 1 : Number(rgb[4])];
  throw new Error(`not a colour this test reads: ${text}`);
}

/** `top` painted over an opaque `below`. */
function over(top: Rgba, below: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + below[i] * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function ratio(a: Rgba, b: Rgba): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high + 0.05) / (low + 0.05);
}

const BODY = 4.5;
const LARGE = 3;

// [foreground, background (a translucent one is given as "colour over base"), least ratio, where]
const PAIRS: [string, string, number, string][] = [
  ["text", "bg", BODY, "page text"],
  ["text", "surface", BODY, "cards, menus, fields"],
  ["text", "placeholder", BODY, "hovered menu items"],
  ["muted", "bg", BODY, "secondary text"],
  ["muted", "surface", BODY, "secondary text on cards"],
  ["muted", "placeholder", BODY, "secondary text on hovered rows"],
  ["accent", "bg", BODY, "accent text"],
  ["accent", "surface", BODY, "accent text on cards"],
  ["accent", "accent-soft over surface", BODY, "badges, the current page in the sidebar"],
  ["accent", "accent-soft over bg", BODY, "badges on the page"],
  ["good", "bg", BODY, "success lines"],
  ["good", "surface", BODY, "success lines on cards"],
  ["good", "good-soft over bg", BODY, "the green state badge on the page"],
  ["good", "good-soft over surface", BODY, "the green state badge on cards"],
  ["bad", "bg", BODY, "error lines"],
  ["bad", "bad-soft over bg", BODY, "the red state badge on the page"],
  ["bad", "bad-soft over surface", BODY, "the red state badge on cards"],
  ["bad", "surface", BODY, "error lines on cards"],
  ["on-accent", "accent", BODY, "primary buttons, step numbers"],
  ["on-bad", "bad", BODY, "the alert line"],
  ["disabled-text", "disabled-bg", BODY, "unavailable buttons"],
  ["disabled-text", "surface", BODY, "unavailable ghost buttons on cards"],
  ["disabled-text", "bg", BODY, "unavailable sidebar items"],
  ["bg", "text", BODY, "tooltips"],
  ["brand-text", "brand-bg", BODY, "the setup screen's brand side"],
  ["brand-script", "brand-bg", LARGE, "the brand lock-up's script word"],
  ["on-good", "good", LARGE, "ticks of ready parts"],
  ["accent", "bg", LARGE, "the focus ring on the page"],
  ["accent", "surface", LARGE, "the focus ring on cards"],
];

const THEMES: [string, Map<string, string>][] = [
  ["light", variables(":root")],
  ["dark", new Map([...variables(":root"), ...variables(":root.dark")])],
];

describe.each(THEMES)("the %s theme", (_, vars) => {
  const colour = (spec: string): Rgba => {
    const [top, base] = spec.split(" over ");
    const value = vars.get(top);
    if (value === undefined) throw new Error(`no colour variable --${top}`);
    const parsed = parseColour(value);
    return base === undefined ? parsed : over(parsed, colour(base));
  };

  it.each(PAIRS)("%s on %s reaches %s:1 (%s)", (fg, bg, least) => {
    const background = colour(bg);
    expect(background[3]).toBe(1);
    expect(ratio(over(colour(fg), background), background)).toBeGreaterThanOrEqual(least);
  });
});

it("the ratio is the one of the published formula", () => {
  expect(ratio(parseColour("#ffffff"), parseColour("#000000"))).toBeCloseTo(21, 5);
  expect(ratio(parseColour("#777777"), parseColour("#ffffff"))).toBeCloseTo(4.48, 2);
  expect(ratio(over(parseColour("rgb(0 0 0 / 0.5)"), parseColour("#ffffff")), parseColour("#ffffff"))).toBeCloseTo(3.98, 2);
});
