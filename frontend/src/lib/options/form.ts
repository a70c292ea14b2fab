// The options form's flat values, how they map back into the options object, and its checks.
import type { ClipRange, ProjectOptions } from "./options";

export interface FormValues {
  prompt: string | null;
  preset: string;
  layout: string | null;
  pin_first_speaker: boolean;
  allowed_layouts: string[] | null;
  caption_style: string;
  captions: boolean;
  transcribe: boolean;
  pace: string;
  aspect_ratios: string[];
  clip_length: string;
  clip_count: number;
  clip_ranges: ClipRange[];
  combine_clip_ranges: boolean;
  subject_tracking: boolean;
  language: string | null;
  translate: string[];
  brand_highlight: string | null;
  brand_text: string | null;
  brand_outline: string | null;
  /** Null until the user sets it: the caption style's own case. */
  brand_uppercase: boolean | null;
  brand_scale: number;
  brand_kit_id: number | null;
}

export function formValues(o: ProjectOptions): FormValues {
  return {
    prompt: o.prompt,
    preset: o.preset,
    layout: o.layout,
    pin_first_speaker: o.pin_first_speaker ?? false,
    allowed_layouts: o.allowed_layouts ?? null,
    caption_style: o.caption_style,
    captions: o.captions,
    transcribe: o.transcribe,
    pace: o.pace,
    aspect_ratios: o.aspect_ratios,
    clip_length: o.clip_length,
    clip_count: o.clip_count,
    clip_ranges: o.clip_ranges,
    combine_clip_ranges: o.combine_clip_ranges ?? false,
    subject_tracking: o.subject_tracking,
    language: o.language,
    translate: o.translate,
    brand_highlight: o.brand_highlight,
    brand_text: o.brand_text,
    brand_outline: o.brand_outline,
    brand_uppercase: o.brand_uppercase ?? null,
    brand_scale: o.brand_scale ?? 1,
    brand_kit_id: o.brand_kit_id,
  };
}

/** The values laid back onto the options key by key; without the text assistant its keys stay off. */
export function withFormValues(o: ProjectOptions, values: FormValues, cloudAi: boolean): ProjectOptions {
  const next: ProjectOptions = { ...o, ...values };
  if (!cloudAi) {
    next.prompt = null;
    next.translate = [];
    next.describe_clips = false;
  }
  return next;
}

export const COUNT_WHOLE = "Choose a positive whole number of clips.";
export const countOver = (limit: number) => `Choose up to ${limit} clips per project.`;

export interface CountInputs {
  /** Whether the user names clip times and at least one row is a valid range. */
  named: boolean;
  combined: boolean;
  ranges: number;
  clipLength: string;
  typed: string;
  current: number;
  limit: number | null;
}

/** The number the "Clips to produce" field stands for. */
export function effectiveCount(c: CountInputs): number {
  if (c.named && c.combined) return 1;
  if (c.named) return c.ranges;
  if (c.clipLength === "full") return 1;
  if (c.typed.trim() === "") return c.current;
  return Number(c.typed);
}

/** The message under the count field, or null when the count will do. */
export function countMessage(c: CountInputs): string | null {
  const count = effectiveCount(c);
  if (!Number.isInteger(count) || count < 1) return COUNT_WHOLE;
  if (c.limit !== null && count > c.limit) return countOver(c.limit);
  return null;
}

/** The `clip_count` to send: never one that fails the count check. */
export function countToSend(c: CountInputs): number {
  const count = effectiveCount(c);
  return Number.isInteger(count) && count >= 1 ? count : c.current;
}
