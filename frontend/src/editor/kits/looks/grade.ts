// Colour looks of timeline pieces and the preview's colour filter for a grade.
import { createElement, type ReactElement } from "react";
import type { ColourGrade } from "../../model/view";

export const LOOKS = ["warm", "cool", "mono", "vivid", "film"] as const;
export type Look = (typeof LOOKS)[number];

export const LOOK_LABELS: Record<Look | "none", string> = {
  none: "None",
  warm: "Warm",
  cool: "Cool",
  mono: "Mono",
  vivid: "Vivid",
  film: "Film",
};

const LUMA = [0.2126, 0.7152, 0.0722] as const;
const WARMTH_SHIFT = 0.08;

/** The grade's numbers once its look has been applied; lift raises the blacks (0..1). */
export interface Adjusted {
  exposure: number;
  contrast: number;
  saturation: number;
  warmth: number;
  lift: number;
}

const finite = (value: unknown, fallback: number): number =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const round6 = (value: number) => {
  const r = Math.round(value * 1e6) / 1e6;
  return r === 0 ? 0 : r;
};

const lookOf = (grade: ColourGrade): Look | null =>
  (LOOKS as readonly string[]).includes(grade.look ?? "") ? (grade.look as Look) : null;

export function adjusted(grade: ColourGrade): Adjusted {
  const out: Adjusted = {
    exposure: finite(grade.exposure, 0),
    contrast: finite(grade.contrast, 1),
    saturation: finite(grade.saturation, 1),
    warmth: finite(grade.warmth, 0),
    lift: 0,
  };
  switch (lookOf(grade)) {
    case "warm":
      out.warmth += 0.35;
      break;
    case "cool":
      out.warmth -= 0.35;
      break;
    case "mono":
      out.saturation = 0;
      break;
    case "vivid":
      out.saturation *= 1.35;
      out.contrast *= 1.1;
      break;
    case "film":
      out.contrast *= 0.9;
      out.saturation *= 0.85;
      out.warmth += 0.1;
      out.lift = 0.04;
      break;
    default:
      break;
  }
  return out;
}

export function isNeutral(grade: ColourGrade | null | undefined): boolean {
  if (!grade) return true;
  return (
    finite(grade.exposure, 0) === 0 &&
    finite(grade.contrast, 1) === 1 &&
    finite(grade.saturation, 1) === 1 &&
    finite(grade.warmth, 0) === 0 &&
    lookOf(grade) === null
  );
}

/** The grade as a 4 × 5 colour matrix, rows red, green, blue, alpha, read row by row (20 numbers). */
export function gradeMatrix(grade: ColourGrade): number[] {
  const a = adjusted(grade);
  const gain = 2 ** clamp(a.exposure, -2, 2);
  const l = a.lift;
  const k = a.contrast;
  const s = a.saturation;
  const o = (1 - l) * k * gain;
  const offset = (v: number) => (1 - l) * (k * v + 0.5 * (1 - k)) + l;
  const offsets = [offset(WARMTH_SHIFT * a.warmth), offset(0), offset(-WARMTH_SHIFT * a.warmth)];
  const m = (i: number, j: number) => (1 - s) * LUMA[j] + (i === j ? s : 0);
  const rows: number[] = [];
  for (let i = 0; i < 3; i += 1) {
    const sum = m(i, 0) * offsets[0] + m(i, 1) * offsets[1] + m(i, 2) * offsets[2];
    rows.push(m(i, 0) * o, m(i, 1) * o, m(i, 2) * o, 0, sum);
  }
  rows.push(0, 0, 0, 1, 0);
  return rows.map(round6);
}

const thousandths = (value: number) => {
  const r = Math.round(value * 1000);
  return r === 0 ? 0 : r;
};

/** The id of the page filter showing a grade, or null for a neutral grade. */
export function gradeFilterId(grade: ColourGrade | null | undefined): string | null {
  if (!grade || isNeutral(grade)) return null;
  const parts = [
    thousandths(finite(grade.exposure, 0)),
    thousandths(finite(grade.contrast, 1)),
    thousandths(finite(grade.saturation, 1)),
    thousandths(finite(grade.warmth, 0)),
  ];
  return `tolvo-grade-${parts.join("_")}-${lookOf(grade) ?? "none"}`;
}

/** The CSS filter value a piece is drawn with: "url(#…)" or "none". */
export function gradeFilter(grade: ColourGrade | null | undefined): string {
  const id = gradeFilterId(grade);
  return id ? `url(#${id})` : "none";
}

export interface GradeFilterDef {
  id: string;
  matrix: number[];
}

/** One filter for each distinct non-neutral grade, in the order the grades first appear. */
export function gradeFilterDefs(grades: readonly (ColourGrade | null | undefined)[]): GradeFilterDef[] {
  const seen = new Map<string, GradeFilterDef>();
  for (const grade of grades) {
    const id = gradeFilterId(grade);
    if (id && grade && !seen.has(id)) seen.set(id, { id, matrix: gradeMatrix(grade) });
  }
  return [...seen.values()];
}

/** Whether a 2D canvas context filters what it draws by itself (not so on every web view). */
export function canvasCanFilter(): boolean {
  return typeof CanvasRenderingContext2D !== "undefined" && "filter" in CanvasRenderingContext2D.prototype;
}

/** The page's grade filters as a hidden SVG; pieces refer to them by id. */
export function GradeFilters({ grades }: { grades: readonly (ColourGrade | null | undefined)[] }): ReactElement | null {
  const defs = gradeFilterDefs(grades);
  if (!defs.length) return null;
  return createElement(
    "svg",
    { width: 0, height: 0, style: { position: "absolute", width: 0, height: 0 }, "aria-hidden": true, focusable: false },
    createElement(
      "defs",
      null,
      defs.map((def) =>
        createElement(
          "filter",
          { key: def.id, id: def.id, colorInterpolationFilters: "sRGB" },
          createElement("feColorMatrix", { type: "matrix", values: def.matrix.join(" ") }),
        ),
      ),
    ),
  );
}
