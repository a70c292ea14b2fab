// The desktop's editor platform: every member the shared editor calls, answered over the commands.
import { local_file_url, subscribe_event } from "../../lib/bridge/bridge";
import { pickOne } from "../../lib/bridge/framework";
import * as commands from "../../lib/commands";
import { errorText, isEditConflict } from "../../lib/errors";
import type { BrandFile, BrandKit, ClipProgressEvent, JsonObject, VocabularyEntry } from "../../lib/types";
import { EXPORT_PRESETS } from "../exports/exports";
import type { ClipChange } from "../../editor/model/change";
import type { EditorView, MediaItem } from "../../editor/model/view";
import type { Applied, EditorPlatform } from "../../editor/context/platform";
import type { TemplateChoice } from "../../editor/brand/kit_steps";
import { EVENTS, type EventName } from "../../lib/events";

/** An edit refused because the clip changed elsewhere; its message is the back end's text. */
export class EditConflict extends Error {
  constructor(message: string) {
    super(message);
    this.name = "EditConflict";
  }
}

export interface TrackAsk {
  onProgress: (fraction: number) => void;
  signal?: AbortSignal;
}

/** A picked or fetched file: only what the editor needs to place it. */
export interface PickedMedia {
  id: string;
  kind: string;
  name: string;
  path: string;
  url: string;
  durationMs: number | null;
  width: number | null;
  height: number | null;
}

export interface Footage {
  id: string;
  preview: string | null;
  download: string | null;
  width: number | null;
  height: number | null;
  durationMs: number | null;
  credit: string | null;
}

export interface KitChoice {
  id: number;
  name: string;
  isDefault: boolean;
}

export interface KitLook {
  kitId: number | null;
  name: string | null;
  captionStyle: string | null;
  text: string | null;
  highlight: string | null;
  outline: string | null;
  uppercase: boolean | null;
  scale: number | null;
}

type PreparedFile = { path: string; url: string } | null;

export interface DesktopEditorPlatform extends EditorPlatform {
  apply(change: ClipChange): Promise<Applied>;
  authorName: string;
  cloudFootage: boolean;
  everyClipReaches: string;
  sourceUrl: string;
  sourceUnplayable: boolean;
  applyToEveryClip(change: ClipChange, options?: { dryRun?: boolean }): Promise<number>;
  templateChoices(): Promise<TemplateChoice[]>;
  importFromLibrary(assetId: string): Promise<MediaItem>;
  following: {
    subjectsAt(sourceMs: number): Promise<unknown[]>;
    track(ask: unknown, run: TrackAsk): Promise<JsonObject>;
    trackOf(key: string): Promise<JsonObject>;
  };
  vocabulary: {
    list(): Promise<VocabularyEntry[]>;
    remember(heard: string, meant: string): Promise<VocabularyEntry>;
    forget(id: string): Promise<unknown>;
  };
  exportChoices: { id: string; name: string; describe: string }[];
  pickMedia(kind: string): Promise<PickedMedia | null>;
  checkLink(url: string): Promise<commands.LinkCheck>;
  importUrl(url: string): Promise<MediaItem>;
  listLibrary(cursor: string | null, query: string): Promise<{ next_cursor: string | null; assets: MediaItem[] }>;
  findFootage(keywords: string[], wantedMs: number | null): Promise<Footage[]>;
  fetchFootage(footage: Footage): Promise<PickedMedia>;
  subtitles: { save(suggestedName: string, contents: string): Promise<string | false> };
  brandKits: {
    choices(): Promise<KitChoice[]>;
    adopt(kitId: number): Promise<{ kit: BrandKit; logo: PreparedFile; music: PreparedFile }>;
    saveLook(look: KitLook): Promise<KitChoice>;
  };
  leave(): void;
  openShape(clipId: string): void;
}

export const MEDIA_FILTERS: Record<string, { name: string; extensions: string[] }> = {
  image: { name: "Images", extensions: ["jpg", "jpeg", "png", "webp"] },
  video: { name: "Video", extensions: ["mp4", "mov", "m4v", "webm", "mkv"] },
  audio: { name: "Audio", extensions: ["mp3", "m4a", "wav", "aac", "ogg"] },
};

export interface PlatformSetting {
  projectId: string;
  rank: number;
  source: { url: string; unplayable: boolean };
  /** Hears every document `reload` read. */
  onDocument: (view: EditorView) => void;
  /** Shows a sentence that does not fail the action it came from. */
  notice: (text: string) => void;
  /** Tells where a written file is when the file manager could not show it. */
  savedIn: (folder: string) => void;
  onClose: () => void;
}

export const EVERY_CLIP_REACHES = "every clip but this one and its other shapes";
export const NOT_IN_LIBRARY = "That file is no longer in your library.";

/** The folder a file is in. */
export const folderOf = (path: string): string => {
  const cut = path.replace(/\/+$/, "").lastIndexOf("/");
  return cut > 0 ? path.slice(0, cut) : "/";
};

const str = (value: unknown): string | null => (typeof value === "string" ? value : null);
const num = (value: unknown): number | null => (typeof value === "number" ? value : null);
const fileUrl = (path: unknown): string | null =>
  typeof path === "string" && path !== "" ? local_file_url(path) : null;

/** A project media record as the editor sees it. */
export function editorMedia(record: JsonObject): MediaItem {
  const path = str(record.path) ?? "";
  return {
    id: String(record.id),
    kind: str(record.kind) ?? "video",
    name: str(record.name) ?? "",
    state: "ready",
    failure: null,
    sourceUrl: str(record.source_url),
    path,
    url: fileUrl(path),
    proxyUrl: fileUrl(record.proxy_path),
    thumbnailsUrl: fileUrl(record.thumbnails_path),
    thumbnailColumns: num(record.thumbnail_columns),
    thumbnailRows: num(record.thumbnail_rows),
    durationMs: num(record.duration_ms),
    width: num(record.width),
    height: num(record.height),
    frameRate: num(record.frame_rate),
    videoCodec: str(record.video_codec),
    audioCodec: str(record.audio_codec),
    audioChannels: num(record.audio_channels),
    audioSampleRate: num(record.audio_sample_rate),
    sizeBytes: num(record.size_bytes),
    hasAudio: record.audio_codec !== null && record.audio_codec !== undefined,
    peaks: Array.isArray(record.peaks) ? (record.peaks as number[]) : [],
    beatsMs: Array.isArray(record.beats_ms) ? (record.beats_ms as number[]) : [],
  };
}

/** A library listing item as the editor offers it for adding. */
function libraryMedia(asset: JsonObject): MediaItem {
  return {
    ...editorMedia({ id: asset.id, kind: asset.kind, name: asset.name }),
    durationMs: num(asset.durationMs),
    width: num(asset.width),
    height: num(asset.height),
    sizeBytes: num(asset.sizeBytes),
  };
}

const kitChoice = (kit: JsonObject): KitChoice => ({
  id: Number(kit.id),
  name: str(kit.name) ?? "",
  isDefault: kit.is_default === true,
});

const prepared = (path: string | undefined): PreparedFile => (path ? { path, url: local_file_url(path) } : null);

/** Reads every page `next` answers, from a null cursor, until a page has no next cursor or repeats one. */
async function everyPage<P>(read: (cursor: string | null) => Promise<P>, next: (page: P) => unknown, stop?: (page: P) => boolean) {
  const asked = new Set<string | null>();
  let cursor: string | null = null;
  for (;;) {
    asked.add(cursor);
    const page = await read(cursor);
    if (stop?.(page)) return;
    const following = next(page);
    if (typeof following !== "string" || following === "" || asked.has(following)) return;
    cursor = following;
  }
}

export function createEditorPlatform(setting: PlatformSetting): DesktopEditorPlatform {
  const { projectId: id, rank } = setting;
  const mine = (payload: unknown): number | null => {
    const p = (payload ?? {}) as Partial<Record<keyof ClipProgressEvent, unknown>>;
    return p.project === id && p.rank === rank ? num(p.fraction) : null;
  };
  /** Subscribes at once; the answer ends it, whether or not the subscription has arrived yet. */
  const hear = (event: EventName, listener: (fraction: number) => void): (() => void) => {
    let ended = false;
    let end: (() => Promise<void>) | null = null;
    subscribe_event(event, ({ payload }) => {
      const fraction = mine(payload);
      if (fraction !== null) listener(fraction);
    }).then(
      (stop) => (ended ? void stop().catch(() => undefined) : (end = stop)),
      () => undefined,
    );
    return () => {
      ended = true;
      end?.().catch(() => undefined);
    };
  };

  const platform: DesktopEditorPlatform = {
    authorName: "You",
    cloudFootage: false,
    everyClipReaches: EVERY_CLIP_REACHES,
    sourceUrl: setting.source.url,
    sourceUnplayable: setting.source.unplayable,

    async apply(change) {
      let answer: JsonObject;
      try {
        answer = await commands.edit_clip(id, rank, change);
      } catch (failure) {
        const text = errorText(failure);
        if (isEditConflict(text)) throw new EditConflict(text);
        throw failure;
      }
      return {
        durationMs: num(answer.duration_ms),
        removedMs: num(answer.removed_ms),
        captionPhrases: answer.caption_phrases ?? null,
        needsRender: answer.needs_render === true,
      };
    },

    async reload() {
      const view = (await commands.clip_spec(id, rank)) as unknown as EditorView;
      setting.onDocument(view);
      return view;
    },

    applyToEveryClip: (change, options = {}) =>
      commands.apply_to_project_clips(id, rank, change, options.dryRun ?? false),

    async renderPreview() {
      return { url: local_file_url(await commands.render_clip(id, rank, true)) };
    },

    // The store reads the document once the render is done.
    async render() {
      await commands.render_clip(id, rank, false);
    },

    followRender: (listener) => hear(EVENTS.renderProgress, listener),

    following: {
      async subjectsAt(sourceMs) {
        try {
          return await commands.subjects_at(id, sourceMs);
        } catch {
          return [];
        }
      },
      async track(ask, { onProgress, signal }) {
        const stop = hear(EVENTS.followProgress, onProgress);
        const cancel = () => void commands.cancel_tracking(id, rank).catch(() => undefined);
        signal?.addEventListener("abort", cancel, { once: true });
        try {
          return (await commands.track_subject(id, rank, ask)).tracks;
        } catch (failure) {
          throw new Error(errorText(failure));
        } finally {
          signal?.removeEventListener("abort", cancel);
          stop();
        }
      },
      trackOf: (key) => commands.subject_track(id, key),
    },

    async templateChoices() {
      const choices: TemplateChoice[] = [];
      await everyPage(
        (cursor) => commands.list_templates({ cursor, query: "", category: "all" }),
        (page) => page.next_cursor,
        (page) => {
          for (const template of page.assets ?? []) {
            const t = template as unknown as JsonObject;
            const options = (t.options ?? {}) as JsonObject;
            choices.push({
              id: String(t.id),
              name: str(t.name) ?? "",
              layout: str(options.layout),
              captionStyle: str(t.caption_style),
              brandKitId: num(t.brand_kit_id),
            });
          }
          return false;
        },
      );
      return choices;
    },

    async exportSelection(range, choice) {
      const preset = EXPORT_PRESETS.find((p) => p.id === choice);
      const result = await commands.export_clips(id, preset?.settings ?? {}, {
        rank,
        range_start_ms: range.start,
        range_end_ms: range.end,
      });
      const file = result.clips[0]?.path ?? null;
      const path = file ?? result.directory;
      // The file is written: a failed reveal says where it went, not the desktop's own words.
      try {
        await commands.reveal_path(path);
      } catch (failure) {
        console.warn(`showing ${path} failed: ${errorText(failure)}`);
        setting.savedIn(file ? folderOf(file) : result.directory);
      }
    },

    async listMedia() {
      return (await commands.list_project_media(id)).map(editorMedia);
    },

    async importFromLibrary(assetId) {
      let name: string | null = null;
      await everyPage(
        (cursor) => commands.list_account_media({ purpose: "timeline", cursor, query: "" }),
        (page) => page.next_cursor,
        (page) => {
          const found = page.assets.find((asset) => asset.id === assetId);
          if (found) name = str(found.name) ?? "";
          return found !== undefined;
        },
      );
      if (name === null) throw new Error(NOT_IN_LIBRARY);
      return editorMedia(await commands.import_account_media(id, assetId, name));
    },

    vocabulary: {
      list: () => commands.list_vocabulary(),
      remember: (heard, meant) => commands.remember_correction(heard, meant),
      forget: (entry) => commands.forget_correction(entry),
    },

    exportChoices: EXPORT_PRESETS.map((p) => ({ id: p.id, name: p.name, describe: p.description })),

    async pickMedia(kind) {
      const path = await pickOne({ filters: MEDIA_FILTERS[kind] ? [MEDIA_FILTERS[kind]] : [] });
      if (path === null) return null;
      const answer = await commands.import_media_file(id, path);
      return {
        id: path,
        kind,
        name: path.split(/[\\/]/).pop() ?? path,
        path,
        url: local_file_url(path),
        durationMs: num(answer.duration_ms),
        width: num(answer.width),
        height: num(answer.height),
      };
    },

    checkLink: (url) => commands.check_link(url, "editor"),

    async importUrl(url) {
      return editorMedia(await commands.import_media_url(id, url));
    },

    async listLibrary(cursor, query) {
      const page = await commands.list_account_media({ purpose: "timeline", cursor, query });
      return { next_cursor: page.next_cursor ?? null, assets: page.assets.map((a) => libraryMedia(a as JsonObject)) };
    },

    async findFootage(keywords, wantedMs) {
      const found = await commands.find_footage(keywords, wantedMs);
      return (Array.isArray(found) ? (found as JsonObject[]) : []).map((item) => ({
        id: String(item.id),
        preview: str(item.preview),
        download: str(item.download),
        width: num(item.width),
        height: num(item.height),
        durationMs: num(item.duration_ms),
        credit: str(item.credit),
      }));
    },

    async fetchFootage(footage) {
      const { durationMs, ...rest } = footage;
      const path = String(await commands.fetch_footage(id, { ...rest, duration_ms: durationMs }));
      return {
        id: path,
        kind: "video",
        name: footage.credit ?? "",
        path,
        url: local_file_url(path),
        durationMs,
        width: footage.width,
        height: footage.height,
      };
    },

    subtitles: { save: (suggestedName, contents) => commands.save_subtitles(suggestedName, contents) },

    brandKits: {
      async choices() {
        return ((await commands.list_brand_kit_choices()).kits ?? []).map(kitChoice);
      },
      async adopt(kitId) {
        const { kit } = await commands.show_brand_kit(kitId);
        const files: BrandFile[] = [];
        if (kit.logo_uuid && kit.logo_name) files.push({ collection: "logo", uuid: kit.logo_uuid, name: kit.logo_name });
        if (kit.music_uuid && kit.music_name) files.push({ collection: "music", uuid: kit.music_uuid, name: kit.music_name });
        const ready = files.length > 0 ? await commands.prepare_brand_kit(kitId, files) : {};
        return { kit, logo: prepared(ready.logo), music: prepared(ready.music) };
      },
      async saveLook(look) {
        const named: JsonObject = {
          name: look.name,
          caption_style: look.captionStyle,
          text: look.text,
          highlight: look.highlight,
          outline: look.outline,
          uppercase: look.uppercase,
          scale: look.scale,
        };
        const fields = Object.fromEntries(Object.entries(named).filter(([, value]) => value !== null)) as JsonObject;
        return kitChoice(await commands.save_brand_kit(look.kitId, fields, null, null));
      },
    },

    leave: () => setting.onClose(),
    openShape: () => undefined,
  };
  return platform;
}

/**
 * Plays a URL in a detached, muted video element: true on decoded frames with a picture or no
 * answer in 4 s, false on an error or frames whose picture has no size.
 */
export type Probe = (url: string) => Promise<boolean>;

export const PROBE_WAIT_MS = 4_000;
/**
 * How long after its first decoded data a probe waits for the picture's size: WebKitGTK now and
 * then tells "loadeddata" before the width (about one probe in thirty of a playback copy).
 */
export const PROBE_PICTURE_MS = 1_000;

export function probePlayable(url: string): Promise<boolean> {
  return new Promise((resolve) => {
    const video = document.createElement("video");
    video.muted = true;
    video.preload = "auto";
    video.crossOrigin = "anonymous";
    const sized = () => {
      if (video.videoWidth > 0) answer(true);
    };
    const answer = (playable: boolean) => {
      window.clearTimeout(timer);
      video.onloadeddata = null;
      video.onerror = null;
      video.removeEventListener("resize", sized);
      video.removeEventListener("canplay", sized);
      video.removeAttribute("src");
      video.load();
      resolve(playable);
    };
    let timer = window.setTimeout(() => answer(true), PROBE_WAIT_MS);
    video.onloadeddata = () => {
      if (video.videoWidth > 0) return answer(true);
      window.clearTimeout(timer);
      timer = window.setTimeout(() => answer(video.videoWidth > 0), PROBE_PICTURE_MS);
      video.addEventListener("resize", sized);
      video.addEventListener("canplay", sized);
    };
    video.onerror = () => answer(false);
    video.src = url;
  });
}

/** The height of the playback copy's picture at most (the engine makes it no taller). */
export const COPY_HEIGHT = 360;

/**
 * The address the preview plays for a recording, and whether this window cannot play it. A
 * recording taller than its playback copy plays from the copy, which has a keyframe every second:
 * a seek in the recording itself decodes up to a whole keyframe gap of full-size pictures first.
 */
export async function resolveSource(
  found: { path: string; on_disk: boolean; proxy: string | null },
  probe: Probe = probePlayable,
  height: number | null = null,
): Promise<{ url: string; unplayable: boolean }> {
  const url = local_file_url(found.path);
  const proxy = found.proxy ? local_file_url(found.proxy) : null;
  if (found.on_disk && proxy && height !== null && height > COPY_HEIGHT && (await probe(proxy))) return { url: proxy, unplayable: false };
  if (!found.on_disk || (await probe(url))) return { url, unplayable: false };
  if (proxy && (await probe(proxy))) return { url: proxy, unplayable: false };
  return { url, unplayable: true };
}
