// Brand kits as the Brand Kit screen edits them: the form, the fields `save_brand_kit` takes, the
// card's lines, and where the watermark sits in the preview.
import type { PickedFile } from "../../components/frame/platform";
import { capitalised, format_count, format_size, join_facts } from "../../lib/format";
import { caption_look, capitalsOnceSet, type BrandOverride, type Rgba } from "../../lib/options/looks";
import type { BrandKit, JsonObject } from "../../lib/types";

export interface KitForm {
  name: string;
  is_default: boolean;
  highlight: string | null;
  text: string | null;
  outline: string | null;
  /** Capitals as the user set them; null follows the caption style. */
  uppercase: boolean | null;
  scale: number;
  caption_style: string | null;
  /** A newly chosen file, or null. */
  logo: PickedFile | null;
  remove_logo: boolean;
  logo_corner: string;
  logo_scale: number;
  logo_opacity: number;
  music: PickedFile | null;
  remove_music: boolean;
  music_gain: number;
  ducking: boolean;
  hook_card: boolean;
  hook_seconds: number;
}

export const NAME_MAX = 60;
export const BLANK_NAME = "Give the kit a name first.";
/** What the Name field of a new kit offers until something is typed. */
export const NAME_PLACEHOLDER = "My brand";

export const CORNERS: { value: string; label: string }[] = [
  { value: "top_left", label: "Top left" },
  { value: "top_right", label: "Top right" },
  { value: "bottom_left", label: "Bottom left" },
  { value: "bottom_right", label: "Bottom right" },
];

export const LOGO_FILTER = { name: "Image", extensions: ["png", "jpg", "jpeg", "webp"] };
export const MUSIC_FILTER = { name: "Audio", extensions: ["mp3", "wav", "m4a", "aac"] };
export const LOGO_TITLE = "Choose a watermark";
export const MUSIC_TITLE = "Choose a music bed";

export const cornerLabel = (corner: string | null | undefined) =>
  CORNERS.find((c) => c.value === corner)?.label ?? String(corner ?? "");

/** A caption style's value shown as words: underscores as blanks, the first letter capitalised. */
export const styleLabel = (style: string) => capitalised(style.replace(/_/g, " "));

/** The form for a new kit: the very first kit starts as the default; what the user leaves alone is unset. */
export function newKitForm(first: boolean): KitForm {
  return {
    name: "",
    is_default: first,
    highlight: null,
    text: null,
    outline: null,
    uppercase: null,
    scale: 1,
    caption_style: null,
    logo: null,
    remove_logo: false,
    logo_corner: "top_right",
    logo_scale: 0.12,
    logo_opacity: 1,
    music: null,
    remove_music: false,
    music_gain: -18,
    ducking: true,
    hook_card: false,
    hook_seconds: 2,
  };
}

const finite = (value: unknown, otherwise: number) => (typeof value === "number" && Number.isFinite(value) ? value : otherwise);

export function kitForm(kit: BrandKit): KitForm {
  const blank = newKitForm(false);
  return {
    ...blank,
    name: kit.name,
    is_default: kit.is_default === true,
    highlight: kit.highlight ?? null,
    text: kit.text ?? null,
    outline: kit.outline ?? null,
    uppercase: typeof kit.uppercase === "boolean" ? kit.uppercase : null,
    scale: finite(kit.scale, 1),
    caption_style: kit.caption_style ?? null,
    logo_corner: kit.logo_corner ?? blank.logo_corner,
    logo_scale: finite(kit.logo_scale, blank.logo_scale),
    logo_opacity: finite(kit.logo_opacity, blank.logo_opacity),
    music_gain: finite(kit.music_gain, blank.music_gain),
    ducking: kit.ducking !== false,
    hook_card: kit.hook_card === true,
    hook_seconds: finite(kit.hook_seconds, blank.hook_seconds),
  };
}

export interface SaveRequest {
  fields: JsonObject;
  logo: string | null;
  music: string | null;
}

/**
 * What `save_brand_kit` is sent: no colour or style is an empty text; capitals only once set, so an
 * untouched kit keeps the caption style's own case; files go as their paths.
 */
export function saveRequest(form: KitForm): SaveRequest {
  return {
    fields: {
      name: form.name.trim(),
      is_default: form.is_default,
      highlight: form.highlight ?? "",
      text: form.text ?? "",
      outline: form.outline ?? "",
      ...capitalsOnceSet("uppercase", form.uppercase),
      scale: form.scale,
      caption_style: form.caption_style ?? "",
      remove_logo: form.remove_logo,
      logo_corner: form.logo_corner,
      logo_scale: form.logo_scale,
      logo_opacity: form.logo_opacity,
      remove_music: form.remove_music,
      music_gain: form.music_gain,
      ducking: form.ducking,
      hook_card: form.hook_card,
      hook_seconds: form.hook_seconds,
    },
    logo: form.remove_logo ? null : (form.logo?.path ?? null),
    music: form.remove_music ? null : (form.music?.path ?? null),
  };
}

/** Removing a file drops a newly chosen one; choosing one undoes a removal. */
export const withoutLogo = (form: KitForm): KitForm => ({ ...form, logo: null, remove_logo: true });
export const withLogo = (form: KitForm, file: PickedFile): KitForm => ({ ...form, logo: file, remove_logo: false });
export const withoutMusic = (form: KitForm): KitForm => ({ ...form, music: null, remove_music: true });
export const withMusic = (form: KitForm, file: PickedFile): KitForm => ({ ...form, music: file, remove_music: false });

/** Whether the kit being edited has a watermark (or music) once saved. */
export const hasLogo = (form: KitForm, kit: BrandKit | null) =>
  form.logo !== null || (!form.remove_logo && typeof kit?.logo_uuid === "string");
export const has_music = (form: KitForm, kit: BrandKit | null) =>
  form.music !== null || (!form.remove_music && kit?.has_music === true);

/** A file limit given in KB, written as a size: 4096 reads "4.0 MB". */
export const limitText = (kb: number) => format_size(kb * 1024);

export function deleteSentence(projects: number): string {
  return projects > 0
    ? `${format_count(projects, "project")} ran under it. They keep the look they were made with \u2014 only the kit goes.`
    : "Nothing has used it yet, so nothing changes.";
}

/** The card's line of what the kit brings. */
export function kitLine(kit: BrandKit): string {
  return join_facts([
    kit.logo_uuid ? `Watermark ${cornerLabel(kit.logo_corner).toLowerCase()}` : "No watermark",
    kit.has_music ? `Music bed at ${kit.music_gain} dB` : "No music bed",
    kit.hook_card && "Hook card",
    kit.projects_count > 0 && format_count(kit.projects_count, "project"),
  ]);
}

export function kitOverride(form: Pick<KitForm, "highlight" | "text" | "outline" | "uppercase" | "scale">): BrandOverride {
  return { highlight: form.highlight, text: form.text, outline: form.outline, uppercase: form.uppercase ?? null, scale: form.scale };
}

/** Whether captions come out in capitals: as the kit sets it, else as the style draws them. */
export function capitalsShown(uppercase: boolean | null, style: string | null): boolean {
  return uppercase ?? (style ? caption_look(style)?.uppercase === true : false);
}

const hex = (c: Rgba) => `#${c.slice(0, 3).map((n) => n.toString(16).padStart(2, "0")).join("")}`;

export type ColourSlot = "highlight" | "text" | "outline";

/** The colour a well shows when the kit sets none: the style's own, or white without a style. */
export function styleColour(style: string | null, slot: ColourSlot): string {
  const look = style ? caption_look(style) : null;
  if (!look) return "#ffffff";
  if (slot === "text") return hex(look.textColor);
  if (slot === "outline") return hex(look.outlineColor);
  return hex(look.highlightBox[3] > 0 ? look.highlightBox : look.highlightColor);
}

/** Where the watermark is drawn, as fractions of the frame's width (left, size) and height (top). */
export interface WatermarkBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

const FRAME_RATIO = 16 / 9;
const INSET = 0.04;
const MARGIN = { top: 0.08, bottom: 0.18, left: 0.05, right: 0.12 };

/**
 * The watermark's box in a 9:16 frame: its corner's margins (8% of the height at the top, 18% at
 * the bottom, 5% of the width at the left, 12% at the right) plus 4% of the width on each side,
 * the box kept wholly inside them. `aspect` is the picture's height over its width.
 */
export function watermarkBox(corner: string, scale: number, aspect = 1): WatermarkBox {
  const inset_x = INSET;
  const inset_y = INSET / FRAME_RATIO;
  const low_x = MARGIN.left + inset_x;
  const high_x = 1 - MARGIN.right - inset_x;
  const low_y = MARGIN.top + inset_y;
  const high_y = 1 - MARGIN.bottom - inset_y;
  const ratio = Number.isFinite(aspect) && aspect > 0 ? aspect : 1;
  let width = Math.max(0, Number.isFinite(scale) ? scale : 0);
  width = Math.min(width, high_x - low_x, ((high_y - low_y) * FRAME_RATIO) / ratio);
  const height = (width * ratio) / FRAME_RATIO;
  const left = corner.endsWith("left") ? low_x : high_x - width;
  const top = corner.startsWith("bottom") ? high_y - height : low_y;
  return { left, top, width, height };
}
