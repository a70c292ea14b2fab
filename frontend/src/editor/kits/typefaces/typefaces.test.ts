import {
  declareTypefaces,
  EMOJI,
  ships,
  TYPEFACES,
  DECLARATION_MARK,
  fontStack,
  luminance,
  oneWeightRefusal,
  outlineColour,
  textStyle,
  textWidth,
  typefaceOf,
} from "./typefaces";

describe("declaring the typefaces", () => {
  afterEach(() => document.head.querySelectorAll(`style[${DECLARATION_MARK}]`).forEach((e) => e.remove()));

  test("opening the editor twice declares the faces once, every file and the emoji font last", () => {
    declareTypefaces();
    declareTypefaces();
    const styles = document.head.querySelectorAll(`style[${DECLARATION_MARK}]`);
    expect(styles).toHaveLength(1);
    const rules = styles[0].textContent!.split("@font-face").filter(Boolean);
    expect(rules).toHaveLength(12);
    expect(rules[0]).toBe('{font-family:"Tolvo Inter";src:url("/fonts/editor/Inter.ttf") format("truetype");font-weight:100 600;font-display:block;}');
    // Bold and heavy text come from the files the render draws them with.
    expect(rules[1]).toContain('url("/fonts/editor/Inter-Bold.ttf")');
    expect(rules[1]).toContain("font-weight:700 800;");
    expect(rules[2]).toContain('url("/fonts/editor/Inter-Black.ttf")');
    expect(rules[2]).toContain("font-weight:900;");
    expect(rules[11]).toContain('"Tolvo Noto Emoji"');
    expect(rules[11]).toContain("NotoEmoji.ttf");
  });
});

test.each([
  ["anton", '"Tolvo Anton", "Tolvo Noto Emoji", system-ui, sans-serif'],
  ["luckiest_guy", '"Tolvo Luckiest Guy", "Tolvo Noto Emoji", system-ui, sans-serif'],
  ["comic_sans", '"Tolvo Inter", "Tolvo Noto Emoji", system-ui, sans-serif'],
  [null, '"Tolvo Inter", "Tolvo Noto Emoji", system-ui, sans-serif'],
])("the font stack of %s", (id, stack) => {
  expect(fontStack(id)).toBe(stack);
});

test("an unknown typeface draws in Inter", () => {
  expect(typefaceOf("serif").id).toBe("inter");
  expect(textStyle({ ...textStyleLook(), typeface: "serif" }, "#fff").fontFamily).toBe(fontStack("inter"));
});

test.each([
  [["inter"], null],
  [["anton"], "Anton has one weight"],
  [["anton", "bangers", "anton"], "Anton and Bangers have one weight each"],
  [["poppins", "anton", "bangers"], "Anton, Bangers and Poppins have one weight each"],
  [["anton", "inter"], null],
  [[], null],
])("Heavy for %j", (ids, refusal) => {
  expect(oneWeightRefusal(ids)).toBe(refusal);
});

test.each([
  ["#ffd60a", null, "#000000"],
  ["#ffffff", null, "#000000"],
  ["#0a1f8f", null, "#ffffff"],
  ["not a colour", null, "#000000"],
  ["#0a1f8f", "none", null],
  ["#0a1f8f", "#ff0000", "#ff0000"],
])("text %s with outline %s is outlined in %s", (text, outline, expected) => {
  expect(outlineColour(outline, text)).toBe(expected);
});

test("luminance of readable and unreadable colours", () => {
  expect(luminance("#000")).toBe(0);
  expect(luminance("rgb(255, 255, 255)")).toBeCloseTo(1, 9);
  expect(luminance("teal-ish")).toBe(1);
});

test("a text overlay's look", () => {
  const style = textStyle({ ...textStyleLook(), bold: true, shadow: true, background: "#112233", tracking: 0.1, uppercase: true }, "#ffd60a");
  expect(style).toMatchObject({
    color: "#ffd60a",
    fontWeight: 900,
    letterSpacing: "0.1em",
    textTransform: "uppercase",
    backgroundColor: "#112233",
    padding: "0 0.35em",
    borderRadius: "0.14em",
    boxDecorationBreak: "clone",
  });
  expect(style.textShadow).toBe(
    "0.05em 0 0 #000000, -0.05em 0 0 #000000, 0 0.05em 0 #000000, 0 -0.05em 0 #000000, 0 0.06em 0 rgba(0, 0, 0, 0.6)",
  );
  expect(textStyle(null, null)).toMatchObject({ color: "#ffffff", fontWeight: 700, textShadow: expect.stringContaining("#000000") });
  // Without a box the shadow falls from the letters and their outline as one shape.
  const unboxed = textStyle({ ...textStyleLook(), shadow: true }, "#ffffff");
  expect(unboxed.filter).toBe("drop-shadow(0 0.06em 0 rgba(0, 0, 0, 0.6))");
  expect(unboxed.textShadow).not.toContain("rgba");
  expect(textStyle({ ...textStyleLook(), outline: "none" }, "#fff").textShadow).toBeUndefined();
});

test("text width counts tracking per code point, upper-cased with capitals", () => {
  const seen: string[] = [];
  const measure = (t: string) => (seen.push(t), t.length * 10);
  // "é😀" is two code points but three UTF-16 units.
  expect(textWidth(measure, "é😀", true, 0.1, 50)).toBe(30 + 0.1 * 50 * 2);
  expect(seen).toEqual(["É😀"]);
});

function textStyleLook() {
  return { bold: false, uppercase: false, background: null, outline: null, shadow: false, typeface: "inter", align: "center" as const, tracking: 0 };
}

test("every typeface file ships with the page", () => {
  const files = [...TYPEFACES, EMOJI].flatMap((t) => t.files.map((f) => f.name));
  expect(files.filter((name) => !ships(name))).toEqual([]);
});
