// A project's options object as the front end builds and sends it, and the rules that keep it
// consistent.
import type { JsonObject } from "../types";
import { AUTO_LAYOUTS, PANE_LAYOUTS, type OptionChoices } from "./choices";
import { capitalsOnceSet } from "./looks";

export interface ClipRange {
  start_ms: number;
  end_ms: number;
}

export interface ProjectOptions {
  preset: string;
  layout: string | null;
  caption_style: string;
  pace: string;
  brand_highlight: string | null;
  brand_text: string | null;
  brand_outline: string | null;
  brand_uppercase: boolean | null;
  brand_scale: number | null;
  brand_kit_id: number | null;
  brand_logo_path: string | null;
  brand_logo_corner: string | null;
  brand_logo_scale: number | null;
  brand_logo_opacity: number | null;
  brand_music_path: string | null;
  brand_music_gain: number | null;
  brand_ducking: boolean | null;
  brand_hook_card: boolean | null;
  brand_hook_seconds: number | null;
  model: string;
  language: string | null;
  translate: string[];
  aspect_ratios: string[];
  prompt: string | null;
  clip_length: string;
  subject_tracking: boolean;
  captions: boolean;
  transcribe: boolean;
  clip_count: number;
  clip_ranges: ClipRange[];
  combine_clip_ranges: boolean;
  /** Absent: the back end's default, false. */
  pin_first_speaker?: boolean;
  /** Absent: not sent until the form first changes; null: all the automatic layouts. */
  allowed_layouts?: string[] | null;
  describe_clips: boolean;
  preview: boolean;
}

/** Every key of the object, in the record's order. */
export const OPTION_KEYS: (keyof ProjectOptions)[] = [
  "preset",
  "layout",
  "caption_style",
  "pace",
  "brand_highlight",
  "brand_text",
  "brand_outline",
  "brand_uppercase",
  "brand_scale",
  "brand_kit_id",
  "brand_logo_path",
  "brand_logo_corner",
  "brand_logo_scale",
  "brand_logo_opacity",
  "brand_music_path",
  "brand_music_gain",
  "brand_ducking",
  "brand_hook_card",
  "brand_hook_seconds",
  "model",
  "language",
  "translate",
  "aspect_ratios",
  "prompt",
  "clip_length",
  "subject_tracking",
  "captions",
  "transcribe",
  "clip_count",
  "clip_ranges",
  "combine_clip_ranges",
  "pin_first_speaker",
  "allowed_layouts",
  "describe_clips",
  "preview",
];

/** The brand keys a kit fills besides `brand_kit_id` (fifteen with it). */
export const BRAND_KEYS = OPTION_KEYS.filter(
  (key) => key.startsWith("brand_") && key !== "brand_kit_id",
) as (keyof ProjectOptions)[];

export const MODEL = "large-v3";

const ACTION_PRESETS = ["gaming", "music", "sports", "vlog", "demo", "pets"];

/** The layout a content type implies: action_crop for action material, else Automatic (null). */
export function impliedLayout(preset: string): string | null {
  return ACTION_PRESETS.includes(preset) ? "action_crop" : null;
}

/** Every brand key and the kit, cleared. */
export function noBrand() {
  return {
    brand_highlight: null,
    brand_text: null,
    brand_outline: null,
    brand_uppercase: null,
    brand_scale: null,
    brand_kit_id: null,
    brand_logo_path: null,
    brand_logo_corner: null,
    brand_logo_scale: null,
    brand_logo_opacity: null,
    brand_music_path: null,
    brand_music_gain: null,
    brand_ducking: null,
    brand_hook_card: null,
    brand_hook_seconds: null,
  };
}

/** The options as a creating command is sent them: capitals only once set. */
export function optionsToSend(options: ProjectOptions): JsonObject {
  const { brand_uppercase, ...rest } = options;
  return { ...rest, ...capitalsOnceSet("brand_uppercase", brand_uppercase) } as unknown as JsonObject;
}

/** What the "Create new project" screen starts from. */
export function newProjectOptions(): ProjectOptions {
  return {
    preset: "podcast",
    layout: impliedLayout("podcast"),
    caption_style: "spotlight",
    pace: "natural",
    ...noBrand(),
    model: MODEL,
    language: null,
    translate: [],
    aspect_ratios: ["9:16"],
    prompt: null,
    clip_length: "auto",
    subject_tracking: true,
    captions: true,
    transcribe: true,
    clip_count: 5,
    clip_ranges: [],
    combine_clip_ranges: false,
    pin_first_speaker: false,
    describe_clips: false,
    preview: false,
  };
}

/** What the "New clip project" screen sends: the whole recording as one clip. */
export function editRecordingOptions(
  chosen: { caption_style?: string; aspect_ratio?: string; transcribe?: boolean } = {},
): ProjectOptions {
  const transcribe = chosen.transcribe ?? true;
  return {
    preset: "podcast",
    layout: null,
    caption_style: chosen.caption_style ?? "spotlight",
    pace: "natural",
    ...noBrand(),
    model: MODEL,
    language: null,
    translate: [],
    aspect_ratios: [chosen.aspect_ratio ?? "9:16"],
    prompt: null,
    clip_length: "full",
    subject_tracking: true,
    captions: transcribe,
    transcribe,
    clip_count: 1,
    clip_ranges: [],
    combine_clip_ranges: false,
    describe_clips: false,
    preview: false,
  };
}

/** A new content type; the layout follows only while it is still the one the old type implied. */
export function withPreset(options: ProjectOptions, preset: string): ProjectOptions {
  const follows = options.layout === impliedLayout(options.preset);
  return { ...options, preset, layout: follows ? impliedLayout(preset) : options.layout };
}

/** Turning transcription off clears everything that reads the words. */
export function withTranscription(options: ProjectOptions, on: boolean): ProjectOptions {
  if (on) return { ...options, transcribe: true, captions: true };
  return {
    ...options,
    transcribe: false,
    captions: false,
    language: null,
    translate: [],
    prompt: null,
    describe_clips: false,
  };
}

/** Whether a pane layout can occur, so that pinning the first speaker means something. */
export function pinOffered(layout: string | null, allowed: string[] | null | undefined): boolean {
  if (layout !== null) return PANE_LAYOUTS.includes(layout);
  return (allowed ?? AUTO_LAYOUTS).some((one) => PANE_LAYOUTS.includes(one));
}

/** How many clips a project asks for. */
export function requestedClipCount(
  options: Pick<ProjectOptions, "clip_ranges" | "combine_clip_ranges" | "clip_length" | "clip_count">,
): number {
  if (options.clip_ranges.length > 0) return options.combine_clip_ranges ? 1 : options.clip_ranges.length;
  if (options.clip_length === "full") return 1;
  return options.clip_count;
}

const isRange = (value: unknown): value is ClipRange =>
  typeof value === "object" &&
  value !== null &&
  Number.isFinite((value as ClipRange).start_ms) &&
  Number.isFinite((value as ClipRange).end_ms);

/**
 * Saved options (a draft) checked field by field against the choices, falling back to the
 * new-project defaults. The kit id is checked only when the choices carry a kit list.
 */
export function restoreOptions(saved: Record<string, unknown>, choices: OptionChoices): ProjectOptions {
  const defaults = newProjectOptions();
  const restored = { ...defaults, ...saved } as ProjectOptions & Record<string, unknown>;
  // A null where the form always holds a value (a template's "leave it to the form") is the form's own.
  for (const [key, value] of Object.entries(defaults)) if (value !== null && restored[key] === null) restored[key] = value;
  const has = (list: { value: string }[], value: unknown) => list.some((entry) => entry.value === value);

  const shapes = Array.isArray(saved.aspect_ratios)
    ? choices.aspectRatios.map((s) => s.value).filter((s) => (saved.aspect_ratios as unknown[]).includes(s))
    : [];
  restored.aspect_ratios = shapes.length > 0 ? shapes : defaults.aspect_ratios;
  if (choices.brandKits && restored.brand_kit_id !== null && !choices.brandKits.some((k) => k.id === restored.brand_kit_id))
    restored.brand_kit_id = defaults.brand_kit_id;
  if (!has(choices.presets, restored.preset)) restored.preset = defaults.preset;
  if (!has(choices.captionStyles, restored.caption_style)) restored.caption_style = defaults.caption_style;
  if (!has(choices.clipLengths, restored.clip_length)) restored.clip_length = defaults.clip_length;
  if (restored.layout !== null && !has(choices.layouts, restored.layout)) restored.layout = defaults.layout;
  if (restored.language !== null && !has(choices.languages, restored.language)) restored.language = null;
  restored.translate = Array.isArray(restored.translate)
    ? restored.translate.filter((one) => has(choices.languages, one))
    : [];
  // A stored list the form could not read would break it; such entries are dropped.
  restored.clip_ranges = Array.isArray(restored.clip_ranges) ? restored.clip_ranges.filter(isRange) : [];
  return restored;
}
