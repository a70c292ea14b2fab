// What a brand kit or a template asks of a clip, as edit actions: the caption style and look,
// the watermark in its corner and the music underneath, recorded as one step to undo.
import { stepOf, type EditAction } from "../model/actions";
import { clip_length, piecesOf } from "../model/timeline/pieces";
import type { CaptionLook, EditorView, Overlay } from "../model/view";
import { CORNERS, type Corner } from "../model/placement";

/** The part of a kit record the editor reads. */
export interface KitRecord {
  name: string;
  caption_style?: string | null;
  text?: string | null;
  highlight?: string | null;
  outline?: string | null;
  uppercase?: boolean | null;
  scale?: number | null;
  logo_corner?: string | null;
  logo_scale?: number | null;
  logo_opacity?: number | null;
  music_gain?: number | null;
  ducking?: boolean | null;
}

export interface LocalFile {
  path: string;
  url: string | null;
}

/** A kit read and its files prepared as local files. */
export interface AdoptedKit {
  kit: KitRecord;
  logo: LocalFile | null;
  music: LocalFile | null;
}

export interface TemplateChoice {
  id: string;
  name: string;
  layout: string | null;
  captionStyle: string | null;
  brandKitId: number | null;
}

export const ALREADY_KIT = "This clip already looks the way that kit asks.";
export const alreadyTemplate = (name: string) => `This clip already looks the way “${name}” asks.`;
export const applyingKit = (name: string) => `applying “${name}”`;
export const applyingTemplate = (name: string) => `applying the template “${name}”`;

export const MUSIC_FADE_IN_MS = 500;
export const MUSIC_FADE_OUT_MS = 800;
const DEFAULT_LOGO_SCALE = 0.16;

/** The corner a kit names; anything else is top right. */
export const kitCorner = (corner: unknown): Corner =>
  (CORNERS as readonly unknown[]).includes(corner) ? (corner as Corner) : "top_right";

const colour = (value: string | null | undefined): string | null =>
  typeof value === "string" && value !== "" ? value.slice(0, 7).toLowerCase() : null;

/** The look with the fields the kit sets, or null when it sets none that differ. */
function kitLook(look: CaptionLook, kit: KitRecord): CaptionLook | null {
  const next: CaptionLook = { ...look };
  const text = colour(kit.text);
  const highlight = colour(kit.highlight);
  const outline = colour(kit.outline);
  if (text !== null) next.textColor = text;
  if (highlight !== null) next.highlightColor = highlight;
  if (outline !== null) next.outlineColor = outline;
  if (typeof kit.uppercase === "boolean") next.uppercase = kit.uppercase;
  if (typeof kit.scale === "number") next.scale = kit.scale;
  const changed = (Object.keys(next) as (keyof CaptionLook)[]).some((key) => next[key] !== look[key]);
  return changed ? next : null;
}

/** A corner picture covering the whole clip. */
const isWatermark = (o: Overlay, endMs: number) =>
  o.kind === "image" && o.placement === "corner" && o.range.start <= 0 && o.range.end >= endMs;

/** The overlays with the kit's logo as the clip's watermark, or null when it already is. */
function watermarked(view: EditorView, kit: KitRecord, logo: LocalFile): Overlay[] | null {
  const endMs = clip_length(view);
  const at = view.overlays.findIndex((o) => isWatermark(o, endMs));
  const was = at >= 0 ? view.overlays[at] : null;
  const corner = kitCorner(kit.logo_corner);
  const scale = typeof kit.logo_scale === "number" ? kit.logo_scale : DEFAULT_LOGO_SCALE;
  const opacity = typeof kit.logo_opacity === "number" ? kit.logo_opacity : 1;
  const range = { start: 0, end: endMs };
  if (
    was &&
    was.path === logo.path &&
    was.fromMs === 0 &&
    was.range.start === range.start &&
    was.range.end === range.end &&
    was.corner === corner &&
    was.scale === scale &&
    was.opacity === opacity
  )
    return null;
  const mark: Overlay = {
    id: was?.id ?? `overlay-${view.overlays.length}`,
    kind: "image",
    path: logo.path,
    url: logo.url,
    text: null,
    size: null,
    color: null,
    fromMs: 0,
    keepAudio: false,
    range,
    placement: "corner",
    area: null,
    corner,
    scale,
    opacity,
    look: null,
    motion: was?.motion ?? { enter: "none", exit: "none", ms: 400 },
    crop: { x: 0.5, y: 0.5, zoom: 1 },
    framing: null,
  };
  return was ? view.overlays.map((o, n) => (n === at ? mark : o)) : [...view.overlays, mark];
}

/** The kit's steps for this clip; `style` stands in for the kit's caption style when given. */
export function kitActions(view: EditorView, adopted: AdoptedKit, style?: string | null): EditAction[] {
  const { kit, logo, music } = adopted;
  const actions: EditAction[] = [];
  const wanted = style ?? kit.caption_style ?? null;
  if (wanted && wanted !== view.captions.style) actions.push({ kind: "captionStyle", style: wanted });
  const look = kitLook(view.captions.look, kit);
  if (look) actions.push({ kind: "captionLook", look });
  if (logo) {
    const overlays = watermarked(view, kit, logo);
    if (overlays) actions.push({ kind: "overlays", overlays, describing: "adding the watermark" });
  }
  if (music) {
    const now = view.audio.music;
    const gainDb = typeof kit.music_gain === "number" ? kit.music_gain : (now?.gainDb ?? 0);
    const duck = typeof kit.ducking === "boolean" ? kit.ducking : (now?.ducking ?? true);
    if (!now || now.path !== music.path || now.gainDb !== gainDb || now.ducking !== duck)
      actions.push({
        kind: "music",
        path: music.path,
        gainDb,
        duck,
        fadeInMs: now?.fadeInMs ?? MUSIC_FADE_IN_MS,
        fadeOutMs: now?.fadeOutMs ?? MUSIC_FADE_OUT_MS,
      });
  }
  return actions;
}

/** The kit as one batch, or null when the clip already looks that way. */
export function kitBatch(view: EditorView, adopted: AdoptedKit): EditAction | null {
  const batch: EditAction = { kind: "batch", commands: kitActions(view, adopted), describing: applyingKit(adopted.kit.name) };
  return stepOf(view, batch) ? batch : null;
}

/** The template as one batch (its layout, its kit with its own style, or its style alone), or
 *  null when the clip already looks that way. */
export function templateBatch(view: EditorView, template: TemplateChoice, adopted: AdoptedKit | null): EditAction | null {
  const commands: EditAction[] = [];
  if (template.layout) commands.push({ kind: "layout", layout: template.layout });
  if (adopted) commands.push(...kitActions(view, adopted, template.captionStyle));
  else if (template.captionStyle) commands.push({ kind: "captionStyle", style: template.captionStyle });
  const batch: EditAction = { kind: "batch", commands, describing: applyingTemplate(template.name) };
  return stepOf(view, batch) ? batch : null;
}

/** The cuts of the timeline that keep a layout of their own. */
export const cutsWithOwnLayout = (view: EditorView): string[] =>
  view.sequence.length ? piecesOf(view).filter((p) => p.framing.kind === "layout").map((p) => p.id) : [];

export const keptLayoutNote = (n: number) => (n === 1 ? "1 cut keeps its own layout." : `${n} cuts keep their own layout.`);
export const keptLayoutButton = (n: number) => (n === 1 ? "Give it the template’s layout" : "Give them the template’s layout");
