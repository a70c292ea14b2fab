// The Exports screen's model: the presets and the settings each sends, the result's lines, and
// the project picker's pages.
import { list_projects_page } from "../../lib/commands";
import { fileName } from "../../components/frame/platform";
import { format_count, format_size } from "../../lib/format";
import type { ExportSettings, ExportedClips } from "../../lib/types";

export type PresetId = "master" | "youtube" | "tiktok" | "web";

export interface ExportPreset {
  id: PresetId;
  name: string;
  description: string;
  settings: ExportSettings;
}

export const EXPORT_PRESETS: ExportPreset[] = [
  {
    id: "master",
    name: "Master",
    description: "Whatever the clip already is",
    settings: { container: "mp4", video_codec: "h264", copy_audio: true },
  },
  {
    id: "youtube",
    name: "YouTube",
    description: "MP4 \u00b7 1080p",
    // Quality runs 0..100, more is better: 63 is x264's CRF 19, as the clips themselves are drawn.
    settings: { container: "mp4", video_codec: "h264", height: 1080, quality: 63 },
  },
  {
    id: "tiktok",
    name: "TikTok / Reels",
    description: "MP4 \u00b7 1080p \u00b7 10 Mbps",
    // The video bitrate is in kb/s: 10 Mb/s.
    settings: { container: "mp4", video_codec: "h264", height: 1080, frame_rate: 30, video_bitrate: 10_000 },
  },
  {
    id: "web",
    name: "Web",
    description: "WebM \u00b7 1080p",
    // 38 is VP9's CRF 32, the figure its makers give for 1080p.
    settings: { container: "webm", video_codec: "vp9", height: 1080, quality: 38 },
  },
];

export const presetOf = (id: PresetId): ExportPreset => EXPORT_PRESETS.find((p) => p.id === id) ?? EXPORT_PRESETS[0];

export const WEBM_WARNING =
  "WebM is not accepted by every platform. It is the right choice for the web and the wrong one for TikTok or Instagram.";

/** What `export_clips` is sent for a preset and the two switches. */
export const exportSettings = (id: PresetId, captions: boolean, watermark: boolean): ExportSettings => ({
  ...presetOf(id).settings,
  captions,
  watermark,
});

export const resultTitle = (result: ExportedClips): string =>
  `Ready \u00b7 ${format_count(result.clips.length, "clip")} \u00b7 ${format_size(result.bytes)}`;

export interface ResultLine {
  key: string;
  name: string;
  facts: string;
}

export const resultLines = (result: ExportedClips): ResultLine[] =>
  result.clips.map((clip) => ({
    key: clip.path,
    name: fileName(clip.path),
    facts: format_size(clip.bytes) + (clip.encoded ? "" : " \u00b7 already made"),
  }));

/** A project the picker offers. */
export interface Pickable {
  id: string;
  name: string;
  clips: number;
}

export const PICKER_PAGE = 20;

export interface PickerPage {
  assets: Pickable[];
  next_cursor: string | null;
}

/** One page of projects with clips, newest first; the cursor is the page number as text. */
export async function loadPickable({ cursor, query }: { cursor: string | null; query: string }): Promise<PickerPage> {
  const page = cursor === null ? 0 : Number.parseInt(cursor, 10) || 0;
  const answer = await list_projects_page({
    tab: "all",
    query,
    sort: "latest",
    page,
    per_page: PICKER_PAGE,
    with_clips: true,
  });
  return {
    assets: answer.projects.map((row) => ({ id: row.id, name: row.name, clips: row.clips_count })),
    next_cursor: (page + 1) * PICKER_PAGE < answer.total ? String(page + 1) : null,
  };
}

/** Each project once, at its first place, however the pages overlapped. */
export function withoutRepeats(items: Pickable[]): Pickable[] {
  const seen = new Set<string>();
  return items.filter((item) => !seen.has(item.id) && (seen.add(item.id), true));
}

/** The project chosen on its own: the first listed, while nothing is chosen and nothing searched. */
export const firstChoice = (chosen: Pickable | null, query: string, items: Pickable[]): Pickable | null =>
  chosen === null && query === "" && items.length > 0 ? items[0] : null;

export const pickerLabel = (chosen: Pickable | null): string =>
  chosen === null ? "Choose a project" : `${chosen.name} \u00b7 ${format_count(chosen.clips, "clip")}`;
