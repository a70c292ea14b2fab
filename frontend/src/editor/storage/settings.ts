// How the editor is set up on this machine, kept in the web view's local storage.
// Every read falls back to its default and every write is dropped when storage is blocked, full or damaged.
import { readLocal, writeLocal } from "../../lib/storage";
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
export function previewScale(quality: PreviewQuality, playing: boolean): number {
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

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function writeJson(key: string, value: unknown): void {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch {
    return;
  }
  writeLocal(key, text);
}

function parseNumber(text: string | null): number | null {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function readBool(key: string, fallback: boolean): boolean {
  const text = readLocal(key);
  return text === null ? fallback : text === "true";
}

export function writeBool(key: string, value: boolean): void {
  writeLocal(key, value ? "true" : "false");
}

function readChoice<T extends string>(key: string, choices: readonly T[], fallback: T): T {
  const text = readLocal(key);
  return choices.find((choice) => choice === text) ?? fallback;
}

function onlyLanes(value: unknown): LaneId[] {
  if (!Array.isArray(value)) return [];
  return value.filter((name): name is LaneId => LANE_IDS.includes(name as LaneId));
}

export function readLanes(key: string): LaneId[] {
  return onlyLanes(parseJson(readLocal(key)));
}

export function writeLanes(key: string, lanes: readonly LaneId[]): void {
  writeJson(key, onlyLanes(lanes));
}

const guideKey = (guide: Guide) => `${PREFIX}guides.${guide}`;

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

export function readPreview(): PreviewQuality {
  return readChoice(KEYS.preview, PREVIEW_QUALITIES.map((quality) => quality.id), "auto");
}

export function writePreview(quality: PreviewQuality): void {
  writeLocal(KEYS.preview, quality);
}

/** Every preference, as the editor reads them once when it starts. */
export function readPreferences(): Preferences {
  const rate = parseNumber(readLocal(KEYS.playbackRate));
  const volume = parseNumber(readLocal(KEYS.volume));
  const zoom = readLocal(KEYS.canvasZoom);
  const choice = readLocal(KEYS.exportChoice);
  return {
    snapping: readBool(KEYS.snapping, true),
    followPlayhead: readBool(KEYS.followPlayhead, true),
    trimMode: readChoice(KEYS.trimMode, TRIM_MODES, "trim"),
    collapsed: readLanes(KEYS.collapsed),
    preview: readPreview(),
    playbackRate: rate === null ? 1 : clamp(rate, 0.25, 4),
    looping: readBool(KEYS.looping, false),
    volume: volume === null ? 1 : clamp(volume, 0, 1),
    muted: readBool(KEYS.muted, false),
    canvasZoom: zoom === "1" ? 1 : zoom === "2" ? 2 : "fit",
    guides: Object.fromEntries(GUIDES.map((guide) => [guide, readBool(guideKey(guide), false)])) as Record<Guide, boolean>,
    exportChoice: choice ? choice : null,
  };
}

/** Keeps one preference as its setter changes it. */
export function writePreference<K extends Exclude<keyof Preferences, "guides">>(name: K, value: Preferences[K]): void {
  switch (name) {
    case "snapping":
    case "followPlayhead":
    case "looping":
    case "muted":
      return writeBool(KEYS[name], value as boolean);
    case "trimMode":
      // Cut mode is a passing state: the last drag mode stays stored.
      if (TRIM_MODES.includes(value as TrimMode)) writeLocal(KEYS.trimMode, value as TrimMode);
      return;
    case "collapsed":
      return writeLanes(KEYS.collapsed, value as LaneId[]);
    case "preview":
      return writePreview(value as PreviewQuality);
    case "playbackRate":
      if (Number.isFinite(value)) writeLocal(KEYS.playbackRate, String(value));
      return;
    case "volume":
      if (Number.isFinite(value)) writeLocal(KEYS.volume, String(clamp(value as number, 0, 1)));
      return;
    case "canvasZoom":
      return writeLocal(KEYS.canvasZoom, String(value));
    case "exportChoice":
      return writeLocal(KEYS.exportChoice, (value as string | null) ?? "");
  }
}

export function writeGuide(guide: Guide, shown: boolean): void {
  writeBool(guideKey(guide), shown);
}

const locksKey = (clip_id: string) => `${PREFIX}locks.${clip_id}`;

export function readLocks(clip_id: string): LaneId[] {
  return clip_id ? readLanes(locksKey(clip_id)) : [];
}

export function writeLocks(clip_id: string, lanes: readonly LaneId[]): void {
  if (clip_id) writeLanes(locksKey(clip_id), lanes);
}

export function readShortcuts(): ShortcutOverrides {
  const value = parseJson(readLocal(KEYS.shortcuts));
  if (typeof value !== "object" || value === null || Array.isArray(value)) return {};
  const overrides: ShortcutOverrides = {};
  for (const [command, chords] of Object.entries(value)) {
    if (Array.isArray(chords)) overrides[command] = chords.filter((chord): chord is string => typeof chord === "string");
  }
  return overrides;
}

export function writeShortcuts(overrides: ShortcutOverrides): void {
  writeJson(KEYS.shortcuts, overrides);
}

const sizeKey = (panel: Panel) => `${PREFIX}size.${panel}`;

export function readSize(panel: Panel): number {
  const { initial, least, most } = PANELS[panel];
  const value = parseNumber(readLocal(sizeKey(panel)));
  return value === null ? initial : clamp(Math.round(value), least, most);
}

export function writeSize(panel: Panel, px: number): void {
  if (Number.isFinite(px)) writeLocal(sizeKey(panel), String(Math.round(px)));
}

const viewKey = (clip_id: string) => `${PREFIX}view.${clip_id}`;

export function readClipView(clip_id: string): ClipView | null {
  if (!clip_id) return null;
  const value = parseJson(readLocal(viewKey(clip_id)));
  if (typeof value !== "object" || value === null) return null;
  const { atMs, zoom } = value as Record<string, unknown>;
  if (typeof atMs !== "number" || typeof zoom !== "number" || !Number.isFinite(atMs) || !Number.isFinite(zoom)) return null;
  return { atMs: Math.max(0, atMs), zoom };
}

export function writeClipView(clip_id: string, view: ClipView): void {
  if (clip_id && Number.isFinite(view.atMs) && Number.isFinite(view.zoom)) {
    writeJson(viewKey(clip_id), { atMs: Math.max(0, view.atMs), zoom: view.zoom });
  }
}

/** The filler list as the user typed it; the default list when nothing (or only blanks) is stored. */
export function readFillers(): string {
  const text = readLocal(KEYS.fillers);
  return text === null || text.trim() === "" ? DEFAULT_FILLERS.join(", ") : text;
}

export function writeFillers(text: string): void {
  writeLocal(KEYS.fillers, text);
}
