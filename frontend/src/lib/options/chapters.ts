// A video's chapters as clip times: filled in only where the user has not typed their own.
import { requestedClipCount, type ClipRange, type ProjectOptions } from "./options";

export interface Chapter {
  title: string;
  start_ms: number;
  end_ms: number;
}

/** The chapters on offer and what of them is filled into the options. */
export interface ChapterFill {
  /** One range per chapter, at most the clip limit of them; empty under two chapters. */
  ranges: ClipRange[];
  /** How many chapters the listing has. */
  chapters: number;
  /** The ranges last filled in, while they may still stand in the options. */
  applied: ClipRange[] | null;
  /** `clip_count` from before the first fill. */
  countBefore: number | null;
  /** Goes up whenever a fill replaces or withdraws the clip times. */
  revision: number;
}

export const sameRanges = (a: ClipRange[], b: ClipRange[] | null): boolean =>
  b !== null && a.length === b.length && a.every((r, i) => r.start_ms === b[i].start_ms && r.end_ms === b[i].end_ms);

// Clip times are typed and shown in whole seconds, so the fill is too.
const wholeSecond = (ms: number) => Math.round(ms / 1000) * 1000;

/** Offers a listing's chapters, keeping what an earlier offer filled in. */
export function offerChapters(previous: ChapterFill | null, chapters: Chapter[], limit: number | null): ChapterFill {
  const usable = chapters.length >= 2 ? chapters : [];
  const taken = limit === null ? usable : usable.slice(0, Math.max(0, limit));
  return {
    ranges: taken.map((c) => ({ start_ms: wholeSecond(c.start_ms), end_ms: wholeSecond(c.end_ms) })),
    chapters: chapters.length,
    applied: previous?.applied ?? null,
    countBefore: previous?.countBefore ?? null,
    revision: previous?.revision ?? 0,
  };
}

/**
 * Fills the clip times from the chapters when the user names clip times and has not typed any
 * of their own (the times are empty or still the last fill).
 */
export function applyFill(
  options: ProjectOptions,
  fill: ChapterFill,
  manual: boolean,
): { options: ProjectOptions; fill: ChapterFill } {
  const free = options.clip_ranges.length === 0 || sameRanges(options.clip_ranges, fill.applied);
  if (!manual || fill.ranges.length === 0 || !free || sameRanges(options.clip_ranges, fill.ranges))
    return { options, fill };
  const countBefore = fill.countBefore ?? options.clip_count;
  const filled = { ...options, clip_ranges: fill.ranges };
  return {
    options: { ...filled, clip_count: requestedClipCount(filled) },
    fill: { ...fill, applied: fill.ranges, countBefore, revision: fill.revision + 1 },
  };
}

/** Takes the fill back out: the times go only where they are still the fill. */
export function withdrawFill(
  options: ProjectOptions,
  fill: ChapterFill | null,
): { options: ProjectOptions; fill: ChapterFill | null } {
  if (!fill || fill.applied === null) return { options, fill };
  const cleared = { ...fill, applied: null, countBefore: null };
  if (!sameRanges(options.clip_ranges, fill.applied)) return { options, fill: cleared };
  return {
    options: { ...options, clip_ranges: [], clip_count: fill.countBefore ?? options.clip_count },
    fill: { ...cleared, revision: fill.revision + 1 },
  };
}

/** Where the clip times came from, while they still equal the fill. */
export function fillNote(fill: ChapterFill | null, options: ProjectOptions, limit: number | null): string | null {
  if (!fill || fill.ranges.length === 0 || !sameRanges(options.clip_ranges, fill.applied)) return null;
  if (limit !== null && fill.chapters > fill.ranges.length)
    return `This video has ${fill.chapters} chapters. The first ${fill.ranges.length} are filled in, the most one run makes.`;
  if (options.combine_clip_ranges)
    return `Filled in from the video's ${fill.chapters} chapters, one segment each, joined into one clip.`;
  return `Filled in from the video's ${fill.chapters} chapters, one clip each.`;
}
