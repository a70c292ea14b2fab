// Files of the project and how they join the clip: laid over it, placed on the timeline, relinked.
import { droppedPieces } from "../timeline/drags";
import { SHORTEST_MS } from "./lines";
import type { SequenceClip } from "../model/timeline/pieces";
import type { MediaItem, Overlay } from "../model/view";

export const UNKNOWN_LENGTH_MS = 4_000;
export const CORNER_PICTURE_SCALE = 0.16;
export const LAID_OVER = "laying it over the clip";

/** What a file needs to be laid over the clip. */
export type LaidFile = Pick<MediaItem, "kind" | "path" | "url" | "durationMs">;

/**
 * The overlays with a file laid over the clip at the playhead, for the file's length (4 s when unknown)
 * or to the clip's end, never under 500 ms: a picture in the top right corner, footage (or sound)
 * filling the frame. Run it as `{ kind: "overlays", overlays, describing: LAID_OVER }`.
 */
export function layOver(overlays: readonly Overlay[], file: LaidFile, playheadMs: number, clipMs: number): Overlay[] {
  const image = file.kind === "image";
  const start = Math.max(0, playheadMs);
  const length = file.durationMs && file.durationMs > 0 ? file.durationMs : UNKNOWN_LENGTH_MS;
  const end = Math.max(Math.min(start + length, clipMs), start + SHORTEST_MS);
  const laid: Overlay = {
    id: `overlay-${overlays.length}`,
    kind: image ? "image" : "video",
    path: file.path,
    url: file.url,
    text: null,
    size: null,
    color: null,
    fromMs: 0,
    keepAudio: false,
    range: { start, end },
    placement: image ? "corner" : "fill",
    area: null,
    corner: image ? "top_right" : null,
    scale: image ? CORNER_PICTURE_SCALE : null,
    opacity: 1,
    look: null,
    motion: { enter: "none", exit: "none", ms: 400 },
    crop: { x: 0.5, y: 0.5, zoom: 1 },
    framing: null,
  };
  return [...overlays, laid];
}

/** The pieces with a ready file appended after the last, playing the whole file; null when it is not ready. */
export const placed = (clips: readonly SequenceClip[], file: MediaItem): SequenceClip[] | null =>
  droppedPieces(clips, file, Number.POSITIVE_INFINITY);

/** The media paths in their order with one file's path replaced. */
export const relinked = (paths: readonly string[], from: string, to: string): string[] => paths.map((p) => (p === from ? to : p));

/** "{s}s" under a minute, else "{m}m {s}s". */
export function lengthText(ms: number): string {
  const s = Math.round(ms / 1000);
  return s < 60 ? `${s}s` : `${Math.floor(s / 60)}m ${s % 60}s`;
}

function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let v = bytes / 1024;
  let u = 0;
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u += 1;
  }
  return `${v < 10 ? v.toFixed(1) : Math.round(v)} ${units[u]}`;
}

/** The line under a file's name: its state, its failure, or its details joined by " · ". */
export function mediaStatus(item: MediaItem): string {
  if (item.state === "fetching") return "Fetching…";
  if (item.state === "preparing") return "Preparing…";
  if (item.state === "missing") return item.failure ?? "This file is not where the project last saw it.";
  if (item.failure) return item.failure;
  const parts: string[] = [];
  if (item.durationMs && item.durationMs > 0) parts.push(lengthText(item.durationMs));
  if (item.width && item.height) parts.push(`${item.width}×${item.height}`);
  if (item.sizeBytes && item.sizeBytes > 0) parts.push(sizeText(item.sizeBytes));
  return parts.join(" · ");
}

/** A file still on its way. */
export const arriving = (item: Pick<MediaItem, "state">): boolean => item.state === "fetching" || item.state === "preparing";

/** The library's items less those added in this visit. */
export const stillOffered = (items: readonly MediaItem[], added: ReadonlySet<string>): MediaItem[] => items.filter((i) => !added.has(i.id));
