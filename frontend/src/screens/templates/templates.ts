// Templates as the gallery and the editor read them: categories, platforms, the fields the editor
// sends, and what a template decides.
import { CAPTION_STYLES, CLIP_LENGTHS, LANGUAGES, LAYOUTS, PACES, PRESETS, SHAPES, type Choice } from "../../lib/options/choices";
import type { JsonObject, Template, TemplateCounts } from "../../lib/types";

export const CATEGORIES: { value: string; label: string }[] = [
  { value: "social", label: "Social Media" },
  { value: "podcast", label: "Podcasts" },
  { value: "gaming", label: "Gaming" },
  { value: "education", label: "Education" },
  { value: "business", label: "Business" },
  { value: "marketing", label: "Marketing" },
];

export const PLATFORMS = ["TikTok", "Instagram", "YouTube", "LinkedIn", "X", "Facebook"];

export const NAME_MAX = 80;
export const DESCRIPTION_MAX = 200;

export function categoryLabel(value: string): string {
  return CATEGORIES.find((c) => c.value === value)?.label ?? value;
}

/** What the editor edits and sends; each option null leaves it to the project form. */
export interface TemplateFields {
  name: string;
  description: string | null;
  category: string;
  platforms: string[];
  preset: string | null;
  caption_style: string | null;
  captions: boolean | null;
  pace: string | null;
  clip_length: string | null;
  clip_count: number | null;
  aspect_ratios: string[] | null;
  layout: string | null;
  pin_first_speaker: boolean | null;
  allowed_layouts: string[] | null;
  subject_tracking: boolean | null;
  transcribe: boolean | null;
  language: string | null;
  translate: string[] | null;
  brand_kit_id: number | null;
}

const textOrNull = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
const boolOrNull = (value: unknown) => (typeof value === "boolean" ? value : null);
const numberOrNull = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : null);
function textsOrNull(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const texts = value.filter((v): v is string => typeof v === "string");
  return texts.length === 0 ? null : texts;
}

export function blankFields(): TemplateFields {
  return {
    name: "",
    description: null,
    category: "social",
    platforms: [],
    preset: null,
    caption_style: null,
    captions: null,
    pace: null,
    clip_length: null,
    clip_count: null,
    aspect_ratios: null,
    layout: null,
    pin_first_speaker: null,
    allowed_layouts: null,
    subject_tracking: null,
    transcribe: null,
    language: null,
    translate: null,
    brand_kit_id: null,
  };
}

/** The fields of a template to edit: each option from its `options`, the details from the template. */
export function templateFields(template: Template): TemplateFields {
  const o: JsonObject = template.options ?? {};
  return {
    name: typeof template.name === "string" ? template.name : "",
    description: textOrNull(template.description),
    category: textOrNull(template.category) ?? "social",
    platforms: Array.isArray(template.platforms) ? template.platforms.filter((p) => typeof p === "string") : [],
    preset: textOrNull(o.preset),
    caption_style: textOrNull(o.caption_style),
    captions: boolOrNull(o.captions),
    pace: textOrNull(o.pace),
    clip_length: textOrNull(o.clip_length),
    clip_count: numberOrNull(o.clip_count),
    aspect_ratios: textsOrNull(o.aspect_ratios),
    layout: textOrNull(o.layout),
    pin_first_speaker: boolOrNull(o.pin_first_speaker),
    allowed_layouts: textsOrNull(o.allowed_layouts),
    subject_tracking: boolOrNull(o.subject_tracking),
    transcribe: boolOrNull(o.transcribe),
    language: textOrNull(o.language),
    translate: textsOrNull(o.translate),
    brand_kit_id: numberOrNull(template.brand_kit_id ?? o.brand_kit_id),
  };
}

/** The fields as `save_template` takes them: empty choices of shapes and subtitles leave them to the form. */
export function fieldsToSend(fields: TemplateFields): JsonObject {
  const description = fields.description?.trim() ?? "";
  const noneAsNull = (list: string[] | null) => (list && list.length > 0 ? list : null);
  return {
    ...fields,
    name: fields.name.trim(),
    description: description === "" ? null : description,
    aspect_ratios: noneAsNull(fields.aspect_ratios),
    allowed_layouts: noneAsNull(fields.allowed_layouts),
    translate: noneAsNull(fields.translate),
    platforms: [...fields.platforms],
  };
}

/** The list with the value added or taken out, kept in the order of `order`. */
export function toggled(list: string[] | null, value: string, on: boolean, order: string[]): string[] {
  const now = list ?? [];
  return order.filter((v) => (v === value ? on : now.includes(v)));
}

/** The counts kept while paging: a page's counts replace the kept ones, a page without keeps them. */
export function keptCounts(kept: TemplateCounts | null, page: { counts?: unknown } | null): TemplateCounts | null {
  const counts = page?.counts;
  if (counts && typeof counts === "object" && !Array.isArray(counts)) return counts as TemplateCounts;
  return kept;
}

export const countOf = (counts: TemplateCounts | null, key: string) => {
  const n = counts?.[key];
  return typeof n === "number" ? n : 0;
};

/** The template's caption style, on the document or among its options. */
export function templateStyle(template: Template): string | null {
  return textOrNull(template.caption_style) ?? textOrNull(template.options?.caption_style);
}

const labelIn = (choices: Choice[], value: unknown) => choices.find((c) => c.value === value)?.label ?? String(value);
const onOff = (value: unknown) => (value ? "on" : "off");

/** What a template decides, one line each: its `included` texts, or read from its options when it has none. */
export function includedLines(template: Template): string[] {
  const given = (template.included ?? []).filter((t) => typeof t === "string" && t !== "");
  if (given.length > 0) return given;
  const f = templateFields(template);
  const lines: (string | null)[] = [
    f.preset && `Content type: ${labelIn(PRESETS, f.preset)}`,
    f.subject_tracking !== null ? `Subject tracking ${onOff(f.subject_tracking)}` : null,
    f.pace && `Pace: ${labelIn(PACES, f.pace)}`,
    f.clip_length && `Clip length: ${labelIn(CLIP_LENGTHS, f.clip_length)}`,
    f.clip_count !== null ? `${f.clip_count} clips` : null,
    f.aspect_ratios && `Shapes: ${f.aspect_ratios.map((r) => labelIn(SHAPES, r)).join(", ")}`,
    f.layout && `Layout: ${labelIn(LAYOUTS, f.layout)}`,
    f.transcribe !== null ? `Transcription ${onOff(f.transcribe)}` : null,
    f.language && `Spoken language: ${LANGUAGES.find((l) => l.value === f.language)?.label ?? f.language}`,
    f.captions !== null ? `Captions burned in ${onOff(f.captions)}` : null,
    f.caption_style && `Caption style: ${labelIn(CAPTION_STYLES, f.caption_style)}`,
    f.brand_kit_id !== null ? "A brand kit" : null,
  ];
  return lines.filter((l): l is string => typeof l === "string");
}
