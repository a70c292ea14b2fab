// Where lines of text wrap, by the rule the render keeps: at the frame's own pixel size, words laid
// greedily into the width with one space between, each character's advance (no kerning, as the
// render draws) plus the letter spacing; a word wider than the line has one of its own. Working at
// the frame's size, not the canvas's, keeps the breaks the same however large the preview is.

/** The width of a text at the measured size, without letter spacing; null when it cannot be measured. */
export type Measure = (text: string) => number | null;

/** The words in lines, or null when the text cannot be measured (the page then wraps it itself). */
export function wrapWords(words: readonly string[], measure: Measure, spacing: number, width: number): string[][] | null {
  const widthOf = (text: string) => {
    const w = measure(text);
    return w === null ? null : w + spacing * [...text].length;
  };
  const space = widthOf(" ");
  if (space === null) return null;
  const lines: string[][] = [];
  let used = -1;
  for (const word of words) {
    const w = widthOf(word);
    if (w === null) return null;
    if (used >= 0 && used + space + w > width + 0.5) {
      lines.push([word]);
      used = w;
    } else {
      if (used < 0) lines.push([word]);
      else lines[lines.length - 1].push(word);
      used = used < 0 ? w : used + space + w;
    }
  }
  return lines;
}

let context: OffscreenCanvasRenderingContext2D | null | undefined;

/** Measures in the given CSS font without kerning; null where the page has no canvas to measure with. */
export function measureIn(font: string): Measure {
  if (context === undefined) {
    try {
      context = typeof OffscreenCanvas === "undefined" ? null : new OffscreenCanvas(1, 1).getContext("2d");
    } catch {
      context = null;
    }
  }
  return (text) => {
    if (!context) return null;
    context.font = font;
    context.fontKerning = "none";
    return context.measureText(text).width;
  };
}
