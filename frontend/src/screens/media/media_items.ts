// The media library's items and a project's rendered clips, shaped alike for the Media screen.
import { local_file_url } from "../../lib/bridge/bridge";
import { format_size, join_facts } from "../../lib/format";
import type { Clip, MediaAsset, Project } from "../../lib/types";

export type MediaKind = "video" | "image" | "audio";
export type MediaState = "fetching" | "preparing" | "ready";

export interface MediaItemView {
  id: string;
  source: "upload" | "clip";
  kind: MediaKind;
  name: string;
  state: MediaState;
  failure: string | null;
  bytes: number;
  duration_ms: number | null;
  /** ISO time, or null when unknown. */
  created_at: string | null;
  favorited: boolean;
  thumbnail_url: string | null;
  url: string | null;
  project: { id: string; name: string } | null;
  /** ISO time, or null. */
  kept_until: string | null;
}

export type MediaFilter = "all" | "recent" | "favorites";

/** What an empty list says: why it is empty for the search, filter and place the user chose. */
export function emptyList(how: { searching: boolean; filter: MediaFilter; folder: boolean; project: boolean }): {
  title: string;
  description: string;
} {
  if (how.searching) return { title: "Nothing matches", description: "Try a different word." };
  if (how.project) return { title: "No clips or files yet", description: "What this project makes and uses turns up here." };
  if (how.filter === "favorites")
    return { title: "No favourites yet", description: "Star a file to keep it here, one click away." };
  if (how.filter === "recent") return { title: "Nothing imported lately", description: "Files imported in the last days turn up here." };
  if (how.folder) return { title: "This folder is empty", description: "Move files here from their menu." };
  return { title: "Nothing in your library yet", description: "Files you import turn up here, ready to use in any project." };
}

export const NOT_PLAYABLE =
  "This file could not be opened. It may be unavailable or in a format this app cannot preview.";

const KINDS: MediaKind[] = ["video", "image", "audio"];

const kindOf = (kind: unknown): MediaKind => (KINDS.includes(kind as MediaKind) ? (kind as MediaKind) : "video");

function stateOf(state: unknown): MediaState {
  return state === "fetching" || state === "preparing" ? state : "ready";
}

const numberOr = (value: unknown, otherwise: number | null) =>
  typeof value === "number" && Number.isFinite(value) ? value : otherwise;

/** A media-library item as the screen shows it; an item still being fetched or prepared says so. */
export function itemView(asset: MediaAsset): MediaItemView {
  return {
    id: asset.id,
    source: "upload",
    kind: kindOf(asset.kind),
    name: typeof asset.name === "string" && asset.name !== "" ? asset.name : asset.id,
    state: stateOf(asset.state),
    failure: null,
    bytes: numberOr(asset.sizeBytes, 0) ?? 0,
    duration_ms: numberOr(asset.durationMs, null),
    created_at: asset.created_at,
    favorited: asset.favorited === true,
    thumbnail_url: null,
    url: null,
    project: null,
    kept_until: null,
  };
}

/** A rendered clip of a project; its file URLs change whenever it is rendered or edited again. */
export function clipView(project: Pick<Project, "id" | "name" | "created_at_ms">, clip: Clip): MediaItemView {
  const rendered = numberOr(clip.rendered_at_ms, null);
  const version = `?v=${rendered ?? 0}-${numberOr(clip.edited_at_ms, 0)}`;
  const cover = typeof clip.cover_path === "string" && clip.cover_path !== "" ? clip.cover_path : null;
  const start = numberOr(clip.start_ms, 0) ?? 0;
  const end = numberOr(clip.end_ms, null);
  const title = typeof clip.title === "string" ? clip.title.trim() : "";
  return {
    id: [project.id, String(clip.rank), clip.aspect_ratio ?? ""].join("-"),
    source: "clip",
    kind: "video",
    name: title !== "" ? title : `Clip ${clip.rank}`,
    state: "ready",
    failure: null,
    bytes: 0,
    duration_ms: end === null ? null : Math.max(0, end - start),
    created_at: new Date(rendered ?? project.created_at_ms).toISOString(),
    favorited: false,
    thumbnail_url: cover ? local_file_url(cover) + version : null,
    url: typeof clip.path === "string" && clip.path !== "" ? local_file_url(clip.path) + version : null,
    project: { id: project.id, name: project.name },
    kept_until: null,
  };
}

/** The clips of a project that have a file, as items. */
export function projectItems(project: Project): MediaItemView[] {
  return (project.clips ?? []).filter((clip) => typeof clip.path === "string" && clip.path !== "").map((clip) => clipView(project, clip));
}

/** The items whose names contain the trimmed, lower-cased text. */
export function namedLike(items: MediaItemView[], text: string): MediaItemView[] {
  const wanted = text.trim().toLowerCase();
  return wanted === "" ? items : items.filter((item) => item.name.toLowerCase().includes(wanted));
}

const day = (iso: string, options: Intl.DateTimeFormatOptions) => {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString(undefined, options);
};

/** The line under an item's name. */
export function itemLine(item: MediaItemView, withProject = false): string {
  if (item.state === "fetching") return "Fetching…";
  if (item.state === "preparing") return "Preparing…";
  if (item.failure) return item.failure;
  const kept = item.kept_until ? day(item.kept_until, { day: "numeric", month: "short" }) : null;
  return join_facts([
    item.created_at ? day(item.created_at, { day: "numeric", month: "short", year: "numeric" }) : null,
    item.bytes > 0 ? format_size(item.bytes) : null,
    kept ? `kept until ${kept}` : null,
    withProject && item.project ? item.project.name : null,
  ]);
}
