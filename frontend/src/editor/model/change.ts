// The clip change `edit_clip` sends: its encodings (snake_case, keys in one fixed order so that two
// changes are equal when their JSON texts are), how two changes merge, and what a pending change
// means for the rest of the editor.
import type {
  Captions,
  CaptionLook,
  CaptionWord,
  Cleanup,
  ColourGrade,
  FollowPlan,
  ManualFraming,
  Marker,
  Mix,
  Overlay,
  PaneBox,
  PieceAudio,
  PieceFraming,
  SequenceItem,
  SoundLayer,
  Transition,
} from "./view";

export interface RangeChange {
  start_ms: number;
  end_ms: number;
}

export type AudioChange =
  | { kind: "linked" }
  | { kind: "muted" }
  | {
      kind: "detached";
      media: string | null;
      source_start_ms: number;
      source_end_ms: number;
      gain_db: number;
      fade_in_ms: number;
      fade_out_ms: number;
    };

export type FramingChange =
  | { kind: "auto" }
  | { kind: "fit" }
  | { kind: "fill"; x: number; y: number }
  | { kind: "layout"; layout: string; boxes?: PaneBox[] };

export interface ColourChange {
  exposure?: number;
  contrast?: number;
  saturation?: number;
  warmth?: number;
  look?: string | null;
}

export interface PieceChange {
  media: string | null;
  source_start_ms: number;
  source_end_ms: number;
  audio: AudioChange;
  transition: Transition | null;
  framing: FramingChange;
  speed?: number;
  colour?: ColourChange;
}

export interface ManualFramingChange {
  zoom: number;
  keyframes: { source_ms: number; x: number; y: number; punch?: number }[];
}

export interface OverlayChange {
  kind: string;
  path: string;
  text: unknown;
  size: number | null;
  color: string | null;
  area: unknown;
  from_ms: number;
  start_ms: number;
  end_ms: number;
  placement: string;
  corner: unknown;
  scale: number | null;
  opacity: number;
  look: unknown;
  motion?: { enter: string; exit: string; ms: number };
  crop?: { x: number; y: number; zoom: number };
  keep_audio?: true;
  framing?: unknown;
}

export interface FollowChange {
  targets: {
    id: string;
    label?: string;
    kind: string;
    anchors: { source_ms: number; x: number; y: number; width: number; height: number; corrected?: true }[];
    track: string;
  }[];
  range: RangeChange;
  style: string;
  padding?: number;
  group: string;
  priority?: string;
  show_marker?: true;
}

export interface MusicChange {
  path: string;
  gain_db: number;
  duck: boolean;
  fade_in_ms: number;
  fade_out_ms: number;
}

export interface LayerChange {
  kind: string;
  path: string;
  start_ms: number;
  end_ms: number;
  from_ms: number;
  gain_db: number;
  fade_in_ms: number;
  fade_out_ms: number;
  muted: boolean;
  envelope?: { at_ms: number; gain_db: number }[];
}

export type MixChange = Record<"speech" | "voiceover" | "music" | "effects", { gain_db: number; muted: boolean }>;

export interface MarkerChange {
  at_ms: number;
  duration_ms: number;
  name: string;
  description: string;
  category: string;
  notes?: { at_ms: number; author: string; text: string }[];
  resolved?: true;
}

export interface WordAddress {
  phrase: number;
  word: number;
}

export type CaptionLookChange = Partial<Record<(typeof LOOK_FIELDS)[number][1], unknown>>;

export interface ClipChange {
  start_ms?: number;
  end_ms?: number;
  sequence?: PieceChange[];
  media?: string[];
  cuts?: RangeChange[];
  restore_cuts?: true;
  layout?: string;
  framing?: ManualFramingChange;
  restore_framing?: true;
  aspect_ratio?: string;
  caption_style?: string;
  caption_placement?: number;
  captions_enabled?: boolean;
  word_colors?: (WordAddress & { color: string | null })[];
  word_text?: (WordAddress & { text: string })[];
  word_hidden?: { source_start_ms: number; hidden: boolean }[];
  word_timing?: { source_start_ms: number; start_shift_ms: number; end_shift_ms: number }[];
  caption_boundaries?: { source_start_ms: number; kind: "split" | "join" | "auto" }[];
  caption_highlights?: { text: string; color: string }[];
  caption_look?: CaptionLookChange;
  overlays?: OverlayChange[];
  follow?: FollowChange;
  remove_follow?: true;
  cover_ms?: number;
  music?: MusicChange;
  remove_music?: true;
  audio_layers?: LayerChange[];
  mix?: MixChange;
  speech_cleanup?: Cleanup;
  filler?: { path: string; from_ms: number };
  remove_filler?: true;
  markers?: MarkerChange[];
  title?: string | null;
  description?: string | null;
  hashtags?: string[];
  edited_at_ms?: number;
  base_revision?: number;
}

export type ChangeKey = keyof ClipChange;

export const whole = (ms: number): number => Math.round(ms);
const fixed = (value: number, digits: number): number => Number(value.toFixed(digits));

/** JSON text equality, the one equality every encoding is compared by. */
export const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

// --- Timeline pieces -------------------------------------------------------------------------

export const NEUTRAL_COLOUR: ColourGrade = { exposure: 0, contrast: 1, saturation: 1, warmth: 0, look: null };

export function encodeColour(colour: ColourGrade): ColourChange | undefined {
  const out: ColourChange = {};
  for (const key of ["exposure", "contrast", "saturation", "warmth", "look"] as const)
    if (colour[key] !== NEUTRAL_COLOUR[key]) (out as Record<string, unknown>)[key] = colour[key];
  return Object.keys(out).length ? out : undefined;
}

export function encodeAudio(audio: PieceAudio): AudioChange {
  if (audio.kind !== "detached") return { kind: audio.kind };
  return {
    kind: "detached",
    media: audio.media,
    source_start_ms: whole(audio.sourceStartMs),
    source_end_ms: whole(audio.sourceEndMs),
    gain_db: audio.gainDb,
    fade_in_ms: whole(audio.fadeInMs),
    fade_out_ms: whole(audio.fadeOutMs),
  };
}

/** A box as sent: centre and shape to 1e-4, zoom to 0.01. */
export function roundBox(box: PaneBox): PaneBox {
  const out: PaneBox = { x: fixed(box.x, 4), y: fixed(box.y, 4), zoom: fixed(box.zoom, 2) };
  if (box.shape !== undefined) out.shape = fixed(box.shape, 4);
  return out;
}

export function encodePieceFraming(framing: PieceFraming): FramingChange {
  switch (framing.kind) {
    case "fill":
      return { kind: "fill", x: framing.x, y: framing.y };
    case "layout":
      return framing.boxes?.length
        ? { kind: "layout", layout: framing.layout, boxes: framing.boxes.map(roundBox) }
        : { kind: "layout", layout: framing.layout };
    default:
      return { kind: framing.kind };
  }
}

export function encodePiece(clip: SequenceItem): PieceChange {
  const out: PieceChange = {
    media: clip.media,
    source_start_ms: whole(clip.sourceStartMs),
    source_end_ms: whole(clip.sourceEndMs),
    audio: encodeAudio(clip.audio),
    transition: clip.transition ? { kind: clip.transition.kind, ms: clip.transition.ms } : null,
    framing: encodePieceFraming(clip.framing),
  };
  if (clip.speed !== 1) out.speed = clip.speed;
  const colour = encodeColour(clip.colour);
  if (colour) out.colour = colour;
  return out;
}

export const encodeSequence = (clips: SequenceItem[]): PieceChange[] => clips.map(encodePiece);

// --- Framing by hand ------------------------------------------------------------------------

/** A hand framing as sent: keyframe times whole, centres to 1e-4, a punch only when it is not 1. */
export const encodeManualFraming = (m: ManualFraming): ManualFramingChange => ({
  zoom: m.zoom,
  keyframes: m.keyframes.map((k) => ({
    source_ms: whole(k.sourceMs),
    x: fixed(k.x, 4),
    y: fixed(k.y, 4),
    ...(k.punch !== 1 ? { punch: k.punch } : {}),
  })),
});

// --- What lies over the picture and the sound ------------------------------------------------

const isPicture = (kind: string) => kind === "image" || kind === "video";

export function encodeOverlay(o: Overlay): OverlayChange {
  const out: OverlayChange = {
    kind: o.kind,
    path: o.path ?? "",
    text: o.text,
    size: o.size,
    color: o.color,
    area: o.area,
    from_ms: whole(o.fromMs),
    start_ms: whole(o.range.start),
    end_ms: whole(o.range.end),
    placement: o.placement,
    corner: o.corner,
    scale: o.scale,
    opacity: o.opacity,
    look: o.kind === "text" ? o.look : null,
  };
  if (o.motion.enter !== "none" || o.motion.exit !== "none")
    out.motion = { enter: o.motion.enter, exit: o.motion.exit, ms: o.motion.ms };
  if (isPicture(o.kind) && (o.crop.x !== 0.5 || o.crop.y !== 0.5 || o.crop.zoom !== 1))
    out.crop = { x: o.crop.x, y: o.crop.y, zoom: o.crop.zoom };
  if (o.kind === "video" && o.keepAudio) out.keep_audio = true;
  if (isPicture(o.kind) && o.framing) out.framing = o.framing;
  return out;
}

export const encodeOverlays = (overlays: Overlay[]): OverlayChange[] => overlays.map(encodeOverlay);

export function encodeLayer(l: SoundLayer): LayerChange {
  const out: LayerChange = {
    kind: l.kind,
    path: l.path,
    start_ms: whole(l.range.start),
    end_ms: whole(l.range.end),
    from_ms: whole(l.fromMs),
    gain_db: l.gainDb,
    fade_in_ms: whole(l.fadeInMs),
    fade_out_ms: whole(l.fadeOutMs),
    muted: l.muted,
  };
  if (l.envelope.length) out.envelope = l.envelope.map((p) => ({ at_ms: whole(p.atMs), gain_db: p.gainDb }));
  return out;
}

export const encodeLayers = (layers: SoundLayer[]): LayerChange[] => layers.map(encodeLayer);

export interface MusicChoice {
  path: string;
  gainDb: number;
  duck: boolean;
  fadeInMs: number;
  fadeOutMs: number;
}

export const encodeMusic = (m: MusicChoice): MusicChange => ({
  path: m.path,
  gain_db: m.gainDb,
  duck: m.duck,
  fade_in_ms: whole(m.fadeInMs),
  fade_out_ms: whole(m.fadeOutMs),
});

const BUSES = ["speech", "voiceover", "music", "effects"] as const;

export function encodeMix(mix: Mix): MixChange {
  const out = {} as MixChange;
  for (const bus of BUSES) out[bus] = { gain_db: mix[bus].gainDb, muted: mix[bus].muted };
  return out;
}

export const encodeCleanup = (c: Cleanup): Cleanup => ({
  denoise: c.denoise,
  enhance: c.enhance,
  compress: c.compress,
  normalize: c.normalize,
});

export function encodeMarker(m: Marker): MarkerChange {
  const out: MarkerChange = {
    at_ms: whole(m.atMs),
    duration_ms: Math.max(0, whole(m.durationMs)),
    name: m.name,
    description: m.description,
    category: m.category,
  };
  if (m.notes.length)
    out.notes = m.notes.map((n) => ({ at_ms: Math.max(0, whole(n.atMs)), author: n.author, text: n.text }));
  if (m.resolved) out.resolved = true;
  return out;
}

export const encodeMarkers = (markers: Marker[]): MarkerChange[] => markers.map(encodeMarker);

export function encodeFollow(plan: FollowPlan): FollowChange {
  const out = {
    targets: plan.targets.map((t) => {
      const label = (t.label ?? "").trim();
      return {
        id: t.id,
        ...(label ? { label } : {}),
        kind: t.kind,
        anchors: [...t.anchors]
          .sort((a, b) => a.sourceMs - b.sourceMs)
          .map((a) => ({
            source_ms: whole(a.sourceMs),
            x: fixed(a.area.x, 6),
            y: fixed(a.area.y, 6),
            width: fixed(a.area.width, 6),
            height: fixed(a.area.height, 6),
            ...(a.corrected ? { corrected: true as const } : {}),
          })),
        track: t.track,
      };
    }),
    range: { start_ms: whole(plan.range.start), end_ms: whole(plan.range.end) },
    style: plan.style,
    ...(plan.padding > 0 ? { padding: plan.padding } : {}),
    group: plan.group,
    ...(plan.priority ? { priority: plan.priority } : {}),
    ...(plan.showMarker ? { show_marker: true as const } : {}),
  };
  return out;
}

export const LOOK_FIELDS = [
  ["textColor", "text_color"],
  ["highlightColor", "highlight_color"],
  ["outlineColor", "outline_color"],
  ["uppercase", "uppercase"],
  ["scale", "scale"],
  ["animation", "animation"],
  ["wordsPerCaption", "words_per_caption"],
  ["typeface", "typeface"],
  ["tracking", "tracking"],
  ["outlineWidth", "outline_width"],
  ["fontWeight", "font_weight"],
  ["highlightBox", "highlight_box"],
  ["upcomingColor", "upcoming_color"],
  ["shadowColor", "shadow_color"],
  ["shadowOffset", "shadow_offset"],
  ["backgroundColor", "background_color"],
  ["highlightScale", "highlight_scale"],
] as const satisfies readonly (readonly [keyof CaptionLook, string])[];

export function encodeLook(look: CaptionLook): CaptionLookChange {
  const out: Record<string, unknown> = {};
  for (const [camel, snake] of LOOK_FIELDS) if (look[camel] !== null && look[camel] !== undefined) out[snake] = look[camel];
  return out;
}

export function decodeLook(change: CaptionLookChange): CaptionLook {
  const out = {} as Record<string, unknown>;
  for (const [camel, snake] of LOOK_FIELDS) out[camel] = (change as Record<string, unknown>)[snake] ?? null;
  return out as unknown as CaptionLook;
}

// --- Caption words ---------------------------------------------------------------------------

/** A word as highlights compare it: without leading and trailing non-alphanumerics, lower case. */
const plainAscii = (c: number) => (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122);

export const normalisedWord = (text: string): string =>
  // Most words start and end with an ASCII letter or digit: nothing to strip, and no pattern to run.
  text.length > 0 && plainAscii(text.charCodeAt(0)) && plainAscii(text.charCodeAt(text.length - 1))
    ? text.toLowerCase()
    : text.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "").toLowerCase();

/** The colour of the highlight whose text is this word's, if any. */
export function highlightColour(captions: Captions, text: string): string | null {
  const word = normalisedWord(text);
  if (!word) return null;
  return captions.highlights.find((h) => normalisedWord(h.text) === word)?.color ?? null;
}

export const wordAt = (captions: Captions, phrase: number, word: number): CaptionWord | undefined =>
  captions.phrases[phrase]?.words[word];

// --- Merging ---------------------------------------------------------------------------------

function mergeKeyed<T>(a: T[] | undefined, b: T[] | undefined, key: (item: T) => string): T[] {
  const later = new Set((b ?? []).map(key));
  return [...(a ?? []).filter((item) => !later.has(key(item))), ...(b ?? [])];
}

const byWord = (e: WordAddress) => `${e.phrase}:${e.word}`;
const bySource = (e: { source_start_ms: number }) => String(e.source_start_ms);

/** The change that makes a and then b (a earlier). */
export function merge(a: ClipChange, b: ClipChange): ClipChange {
  const out: ClipChange = { ...a, ...b };
  if (b.restore_cuts === true) delete out.cuts;
  else if (b.cuts) delete out.restore_cuts;
  if (b.restore_framing === true || (b.layout !== undefined && !b.framing)) delete out.framing;
  if (b.framing) delete out.restore_framing;
  if (b.remove_follow === true) delete out.follow;
  else if (b.follow) {
    delete out.remove_follow;
    delete out.framing;
    delete out.restore_framing;
  }
  if (!b.follow && (b.layout !== undefined || b.framing || b.restore_framing === true)) delete out.follow;
  if (b.remove_filler === true) delete out.filler;
  else if (b.filler) delete out.remove_filler;
  // Music the same way: the back end removes before it sets, so the later one must be the only one.
  if (b.remove_music === true) delete out.music;
  else if (b.music) delete out.remove_music;
  if (!b.sequence && (b.restore_cuts === true || b.cuts)) delete out.sequence;
  if (b.sequence) {
    delete out.cuts;
    delete out.restore_cuts;
  }
  const keyed = <K extends "word_colors" | "word_text" | "word_hidden" | "word_timing" | "caption_boundaries">(
    name: K,
    key: (item: never) => string,
  ) => {
    if (!a[name] && !b[name]) return;
    const merged = mergeKeyed(a[name] as never[], b[name] as never[], key);
    if (merged.length) (out as Record<string, unknown>)[name] = merged;
    else delete out[name];
  };
  keyed("word_colors", byWord as (item: never) => string);
  keyed("word_text", byWord as (item: never) => string);
  keyed("word_hidden", bySource as (item: never) => string);
  keyed("word_timing", bySource as (item: never) => string);
  keyed("caption_boundaries", bySource as (item: never) => string);
  return out;
}

/** The changes merged in order. */
export const mergeAll = (changes: ClipChange[]): ClipChange => changes.reduce(merge, {});

// --- What a pending change means -------------------------------------------------------------

const RENDERLESS = new Set<string>(["title", "description", "hashtags", "cover_ms", "media", "markers", "edited_at_ms", "base_revision"]);

export const needsRender = (change: ClipChange | null): boolean =>
  !!change && Object.keys(change).some((key) => !RENDERLESS.has(key));

export const DERIVING_KEYS: readonly ChangeKey[] = [
  "start_ms",
  "end_ms",
  "cuts",
  "restore_cuts",
  "aspect_ratio",
  "layout",
  "caption_style",
  "sequence",
  "word_timing",
  "caption_boundaries",
  "caption_highlights",
  "caption_look",
  "framing",
  "restore_framing",
  "follow",
  "remove_follow",
  "filler",
  "remove_filler",
];

export const isDeriving = (change: ClipChange | null): boolean =>
  !!change && DERIVING_KEYS.some((key) => key in change);

const SUMMARY: Partial<Record<ChangeKey, string>> = {
  cuts: "cuts",
  restore_cuts: "cuts put back",
  sequence: "the timeline",
  overlays: "what is over the picture",
  audio_layers: "the sound laid over it",
  markers: "markers",
  framing: "the framing",
  follow: "what the framing follows",
  remove_follow: "what the framing follows",
  caption_look: "how the captions look",
  caption_style: "the caption template",
  title: "the wording",
  mix: "the mix",
};

/** What the recovered-work banner says a change holds: "cuts, the mix and markers". */
export function summary(change: ClipChange): string {
  const parts: string[] = [];
  for (const key of Object.keys(change) as ChangeKey[]) {
    const phrase = SUMMARY[key];
    if (phrase && !parts.includes(phrase)) parts.push(phrase);
  }
  if (!parts.length) return "changes";
  if (parts.length === 1) return parts[0];
  return `${parts.slice(0, -1).join(", ")} and ${parts.at(-1)}`;
}

