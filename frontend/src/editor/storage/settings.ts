// How the editor is set up on this machine, kept in the web view's local storage.
// Every read falls back to its default and every write is dropped when storage is blocked, full or damaged.
import { read_local, write_local } from "../../lib/storage";
import type { LaneId } from "../model/timeline/lanes";

export const PREFIX = "tolvo.editor.";

export const LANE_IDS: readonly LaneId[] = ["video", "broll", "overlay", "text", "captions", "audio", "voiceover", "music", "sfx"];

export type TrimMode = "trim" | "roll" | "slip" | "slide";
export const TRIM_MODES: readonly TrimMode[] = ["trim", "roll", "slip", "slide"];

export type PreviewQuality = "auto" | "full" | "half" | "quarter";
export const PREVIEW_QUALITIES: readonly { id: PreviewQuality; label: string }[] = [
  { id: "auto", label: "Preview: sharp when paused" },
  { id: "full", label: "Preview: always full" },
  { id: "half", label: "Preview: half" },
  { id: "quarter", label: "Preview: quarter" },
];

/** The scale the preview decodes at. */
export function preview_scale(quality: PreviewQuality, playing: boolean): number {
  switch (quality) {
    case "auto":
      return playing ? 0.5 : 1;
    case "full":
      return 1;
    case "half":
      return 0.5;
    case "quarter":
      return 0.25;
  }
}

export type CanvasZoom = "fit" | 1 | 2;

export type Guide = "platform" | "safeAreas" | "thirds" | "grid" | "centre";
export const GUIDES: readonly Guide[] = ["platform", "safeAreas", "thirds", "grid", "centre"];

export type Panel = "transcript" | "inspector" | "tracks";
export const PANELS: Readonly<Record<Panel, { initial: number; least: number; most: number }>> = {
  transcript: { initial: 288, least: 220, most: 520 },
  inspector: { initial: 288, least: 240, most: 560 },
  tracks: { initial: 320, least: 120, most: 640 },
};

export const DEFAULT_FILLERS: readonly string[] = [
  "um", "uh", "erm", "ah", "er", "hmm", "like", "basically", "actually", "literally", "honestly",
];

export interface Preferences {
  snapping: boolean;
  followPlayhead: boolean;
  trimMode: TrimMode;
  collapsed: LaneId[];
  preview: PreviewQuality;
  playbackRate: number;
  looping: boolean;
  volume: number;
  muted: boolean;
  canvasZoom: CanvasZoom;
  guides: Record<Guide, boolean>;
  /** The chosen export preset, or null. */
  exportChoice: string | null;
}

/** Shortcut overrides: command id → chords. */
export type ShortcutOverrides = Record<string, string[]>;

/** Where the timeline of one clip was left. */
export interface ClipView {
  atMs: number;
  zoom: number;
}

const clamp = (value: number, least: number, most: number) => Math.min(most, Math.max(least, value));

function parse_json(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function write_json(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  write_local(key, text);
}

function parse_number(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function read_bool(key: string, fallback: boolean): boolean {
  const text = read_local(key);
  return text === null ? fallback : text === "true";
}

export function write_bool(key: string, value: boolean): void {
  write_local(key, value ? "true" : "false");
}

function read_choice<T extends string>(key: string, choices: readonly T[], fallback: T): T {
  const text = read_local(key);
  return choices.find((choice) => choice === text) ?? fallback;
}

function only_lanes(value: unknown): LaneId[] {
  if (!Array.isArray(value)) return [];
  return value.filter((name): name is LaneId => LANE_IDS.includes(name as LaneId));
}

export function read_lanes(key: string): LaneId[] {
  return only_lanes(parse_json(read_local(key)));
}

export function write_lanes(key: string, lanes: readonly LaneId[]): void {
  write_json(key, only_lanes(lanes));
}

const guide_key = (guide: Guide) => `${PREFIX}guides.${guide}`;

const KEYS = {
  snapping: `${PREFIX}snapping`,
  followPlayhead: `${PREFIX}followPlayhead`,
  trimMode: `${PREFIX}timeline.trimMode`,
  collapsed: `${PREFIX}timeline.collapsed`,
  preview: `${PREFIX}preview`,
  playbackRate: `${PREFIX}playback.rate`,
  looping: `${PREFIX}playback.loop`,
  volume: `${PREFIX}playback.volume`,
  muted: `${PREFIX}playback.muted`,
  canvasZoom: `${PREFIX}canvas.zoom`,
  exportChoice: `${PREFIX}export.choice`,
  shortcuts: `${PREFIX}shortcuts`,
  fillers: `${PREFIX}fillers`,
} as const;

export function read_preview(): PreviewQuality {
  return read_choice(KEYS.preview, PREVIEW_QUALITIES.map((quality) => quality.id), "auto");
}

export function write_preview(quality: PreviewQuality): void {
  write_local(KEYS.preview, quality);
}

/** Every preference, as the editor reads them once when it starts. */
export function read_preferences(): Preferences {
  const rate = parse_number(read_local(KEYS.playbackRate));
  const volume = parse_number(read_local(KEYS.volume));
  const zoom = read_local(KEYS.canvasZoom);
  const choice = read_local(KEYS.exportChoice);
  return {
    snapping: read_bool(KEYS.snapping, true),
    followPlayhead: read_bool(KEYS.followPlayhead, true),
    trimMode: read_choice(KEYS.trimMode, TRIM_MODES, "trim"),
    collapsed: read_lanes(KEYS.collapsed),
    preview: read_preview(),
    playbackRate: rate === null ? 1 : clamp(rate, 0.25, 4),
    looping: read_bool(KEYS.looping, false),
    volume: volume === null ? 1 : clamp(volume, 0, 1),
    muted: read_bool(KEYS.muted, false),
    canvasZoom: zoom === "1" ? 1 : zoom === "2" ? 2 : "fit",
    guides: Object.fromEntries(GUIDES.map((guide) => [guide, read_bool(guide_key(guide), false)])) as Record<Guide, boolean>,
    exportChoice: choice ? choice : null,
  };
}

/** Keeps one preference as its setter changes it. */
export function write_preference<K extends Exclude<keyof Preferences, "guides">>(name: K, value: Preferences[K]): void {
  switch (name) {
    case "snapping":
    case "followPlayhead":
    case "looping":
    case "muted":
      return write_bool(KEYS[name], value as boolean);
    case "trimMode":
      // Cut mode is a passing state: the last drag mode stays stored.
      if (TRIM_MODES.includes(value as TrimMode)) write_local(KEYS.trimMode, value as TrimMode);
      return;
    case "collapsed":
      return write_lanes(KEYS.collapsed, value as LaneId[]);
    case "preview":
      return write_preview(value as PreviewQuality);
    case "playbackRate":
      if (Number.isFinite(value)) write_local(KEYS.playbackRate, String(value));
      return;
    case "volume":
      if (Number.isFinite(value)) write_local(KEYS.volume, String(clamp(value as number, 0, 1)));
      return;
    case "canvasZoom":
      return write_local(KEYS.canvasZoom, String(value));
    case "exportChoice":
      return write_local(KEYS.exportChoice, (value as string | null) ?? "");
  }
}

export function write_guide(guide: Guide, shown: boolean): void {
  write_bool(guide_key(guide), shown);
}

const locks_key = (clip_id: string) => `${PREFIX}locks.${clip_id}`;

export function read_locks(clip_id: string): LaneId[] {
  return clip_id ? read_lanes(locks_key(clip_id)) : [];
}

export function write_locks(clip_id: string, lanes: readonly LaneId[]): void {
  if (clip_id) write_lanes(locks_key(clip_id), lanes);
}

export function read_shortcuts(): ShortcutOverrides {
  const value = parse_json(read_local(KEYS.shortcuts));
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const overrides: ShortcutOverrides = {};
  for (const [command, chords] of Object.entries(value)) {
    if (Array.isArray(chords)) overrides[command] = chords.filter((chord): chord is string => typeof chord === "string");
  }
  return overrides;
}

export function write_shortcuts(overrides: ShortcutOverrides): void {
  write_json(KEYS.shortcuts, overrides);
}

const size_key = (panel: Panel) => `${PREFIX}size.${panel}`;

export function read_size(panel: Panel): number {
  const { initial, least, most } = PANELS[panel];
  const value = parse_number(read_local(size_key(panel)));
  return value === null ? initial : clamp(Math.round(value), least, most);
}

export function write_size(panel: Panel, px: number): void {
  if (Number.isFinite(px)) write_local(size_key(panel), String(Math.round(px)));
}

const view_key = (clip_id: string) => `${PREFIX}view.${clip_id}`;

export function read_clip_view(clip_id: string): ClipView | null {
  if (!clip_id) return null;
  const value = parse_json(read_local(view_key(clip_id)));
  if (typeof value !== "object" || value === null) return null;
  const { atMs, zoom } = value as Record<string, unknown>;
  if (typeof atMs !== "number" || typeof zoom !== "number" || !Number.isFinite(atMs) || !Number.isFinite(zoom)) return null;
  return { atMs: Math.max(0, atMs), zoom };
}

export function write_clip_view(clip_id: string, view: ClipView): void {
  if (clip_id && Number.isFinite(view.atMs) && Number.isFinite(view.zoom)) {
    write_json(view_key(clip_id), { atMs: Math.max(0, view.atMs), zoom: view.zoom });
  }
}

/** The filler list as the user typed it; the default list when nothing (or only blanks) is stored. */
export function read_fillers(): string {
  const text = read_local(KEYS.fillers);
  return text === null || text.trim() === "" ? DEFAULT_FILLERS.join(", ") : text;
}

export function write_fillers(text: string): void {
  write_local(KEYS.fillers, text);
}
