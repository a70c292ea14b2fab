import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { markDocument, markEdit, markPainted, markPaletteKey, markPaletteRows, markSaved, measureSpec, MEASURES } from "./marks";

const measured = (name: string) => performance.getEntriesByName(name, "measure").length;
const all = () => Object.values(MEASURES).map(measured);

const edits = () =>
  performance
    .getEntriesByType("mark")
    .map((m) => m.name)
    .filter((name) => name.startsWith("tolvo.editor.edit#"));
const from = (name: string) =>
  performance.getEntriesByName(name, "measure").map((m) => (m as PerformanceMeasure).detail.from);

const on = (value: boolean) => ((globalThis as { __tolvoMarks?: boolean }).__tolvoMarks = value);

beforeEach(() => {
  performance.clearMarks();
  performance.clearMeasures();
  on(true);
  markPainted(); // settles anything an earlier test left waiting
  performance.clearMarks();
  performance.clearMeasures();
});
afterEach(() => on(false));

describe("editor marks", () => {
  it("record nothing while nobody reads them", async () => {
    on(false);
    await measureSpec(async () => 1);
    markDocument();
    markEdit();
    markPainted();
    markSaved();
    markPaletteKey();
    markPaletteRows();
    expect(all()).toEqual([0, 0, 0, 0, 0]);
    expect(performance.getEntriesByType("mark")).toHaveLength(0);
  });

  it("measure palette keys from the earliest one whose rows are not yet shown, once", () => {
    markPaletteRows();
    expect(measured(MEASURES.paletteKey)).toBe(0);
    markPaletteKey();
    markPaletteKey();
    markPaletteRows();
    markPaletteRows();
    const keys = performance
      .getEntriesByType("mark")
      .map((m) => m.name)
      .filter((name) => name.startsWith("tolvo.editor.palette.key#"));
    expect(keys).toHaveLength(1);
    expect(from(MEASURES.paletteKey)).toEqual(keys);
  });

  it("measure the clip's reading whether it succeeds or fails", async () => {
    expect(await measureSpec(async () => "spec")).toBe("spec");
    await expect(measureSpec(() => Promise.reject(new Error("gone")))).rejects.toThrow("gone");
    await Promise.resolve();
    expect(measured(MEASURES.spec)).toBe(2);
  });

  it("measure the first paint once per document, and each edit from the earliest one not yet shown", () => {
    markDocument();
    markPainted();
    markPainted();
    expect(measured(MEASURES.firstPaint)).toBe(1);
    expect(measured(MEASURES.editPaint)).toBe(0);

    markEdit();
    markEdit();
    markPainted();
    markPainted();
    expect(from(MEASURES.editPaint)).toEqual([edits()[0]]);
  });

  it("measure the last edit to Saved, once", () => {
    markEdit();
    markEdit();
    markSaved();
    markSaved();
    expect(from(MEASURES.editSaved)).toEqual([edits()[1]]);
  });
});
