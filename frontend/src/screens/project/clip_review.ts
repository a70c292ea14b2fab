// The clip review list's model: moments grouped by rank, each shape's card view, the list's title
// and sorting, the why box, and what a verdict or a rename sends.
import { local_file_url } from "../../lib/bridge/bridge";
import { format_count } from "../../lib/format";
import { LAYOUTS } from "../../lib/options/choices";
import type { Clip, ProjectOptionsRecord } from "../../lib/types";
import { versionQuery } from "./project_view";

export type Verdict = "approved" | "rejected";

export interface Signal {
  signal: string;
  score: number;
  /** The key words that counted, for "key words". */
  words: string[];
}

export interface ClipCardView {
  id: string;
  rank: number;
  start_ms: number;
  end_ms: number;
  duration_ms: number;
  removed_ms: number;
  score: number;
  excerpt: string;
  layout: string;
  layout_fallback: { asked: string; reason: string } | null;
  aspect_ratio: string;
  title: string | null;
  description: string | null;
  hashtags: string[];
  prompt_match: string | null;
  warnings: string[];
  signals: Signal[];
  available: boolean;
  verdict: Verdict | null;
  path: string;
  video_url: string | null;
  poster_url: string | null;
}

const num = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const text = (value: unknown): string | null => (typeof value === "string" ? value : null);

function explanationParts(explanation: unknown): { warnings: string[]; signals: Signal[] } {
  if (typeof explanation !== "object" || explanation === null || Array.isArray(explanation)) {
    return { warnings: [], signals: [] };
  }
  const { warnings, contributions } = explanation as { warnings?: unknown; contributions?: unknown };
  return {
    warnings: Array.isArray(warnings) ? warnings.filter((w): w is string => typeof w === "string") : [],
    signals: Array.isArray(contributions)
      ? contributions
          .filter(
            (c): c is Signal =>
              typeof c === "object" && c !== null && typeof c.signal === "string" && typeof c.score === "number",
          )
          .map((c) => ({
            signal: c.signal,
            score: c.score,
            words: Array.isArray((c as { words?: unknown }).words)
              ? ((c as { words: unknown[] }).words.filter((w) => typeof w === "string") as string[])
              : [],
          }))
      : [],
  };
}

export function cardView(clip: Clip): ClipCardView {
  const start = num(clip.start_ms);
  const end = num(clip.end_ms);
  const ratio = clip.aspect_ratio ?? "9:16";
  const fallback = clip.layout_fallback;
  const path = text(clip.path) ?? "";
  return {
    id: `${clip.rank}-${ratio}`,
    rank: clip.rank,
    start_ms: start,
    end_ms: end,
    duration_ms: Math.max(0, end - start),
    removed_ms: num(clip.removed_ms),
    score: num(clip.score),
    excerpt: text(clip.excerpt) ?? "",
    layout: text(clip.layout) ?? "",
    layout_fallback:
      fallback && typeof fallback === "object"
        ? { asked: String(fallback.asked ?? ""), reason: String(fallback.reason ?? "") }
        : null,
    aspect_ratio: ratio,
    title: text(clip.title),
    description: text(clip.description),
    hashtags: Array.isArray(clip.hashtags) ? clip.hashtags : [],
    prompt_match: text(clip.prompt_match),
    ...explanationParts(clip.explanation),
    available: path !== "",
    path,
    verdict: clip.verdict === "approved" || clip.verdict === "rejected" ? clip.verdict : null,
    video_url: path !== "" ? local_file_url(path) + versionQuery(clip) : null,
    poster_url: clip.cover_path ? local_file_url(clip.cover_path) + versionQuery(clip) : null,
  };
}

export interface Moment {
  rank: number;
  /** Its shapes, in the project's order of shapes. */
  shapes: ClipCardView[];
}

/** One moment per rank, in rank order; shapes in the order the project asked for them. */
export function moments(clips: Clip[], aspect_ratios: string[] = []): Moment[] {
  const by_rank = new Map<number, Clip[]>();
  for (const clip of clips) by_rank.set(clip.rank, [...(by_rank.get(clip.rank) ?? []), clip]);
  const place = (ratio: string) => {
    const at = aspect_ratios.indexOf(ratio);
    return at < 0 ? aspect_ratios.length : at;
  };
  return [...by_rank.entries()]
    .sort(([a], [b]) => a - b)
    .map(([rank, group]) => ({
      rank,
      shapes: group.map(cardView).sort((a, b) => place(a.aspect_ratio) - place(b.aspect_ratio)),
    }));
}

/** How the list was asked for: ranges joined into one clip, ranges named one by one, or neither. */
export type Ranges = { kind: "joined"; count: number } | { kind: "named" } | { kind: "found" };

export function rangesOf(options: ProjectOptionsRecord | undefined): Ranges {
  const ranges = options?.clip_ranges ?? [];
  if (ranges.length === 0) return { kind: "found" };
  return options?.combine_clip_ranges ? { kind: "joined", count: ranges.length } : { kind: "named" };
}

export function listTitle(list: Moment[], ranges: Ranges): string {
  const count = format_count(list.length, "clip");
  const how =
    ranges.kind === "joined"
      ? `, joined from ${format_count(ranges.count, "range")} in time order`
      : ranges.kind === "named"
        ? ", in the order you named them"
        : ", best first";
  const most = Math.max(0, ...list.map((m) => m.shapes.length));
  return most > 1 ? `${count}${how} \u00b7 ${most} shapes each` : `${count}${how}`;
}

export type ClipSort = "best" | "longest" | "order";

export function sortChoices(ranges: Ranges): { value: ClipSort; label: string }[] {
  const all: { value: ClipSort; label: string }[] = [
    { value: "best", label: "Best moments" },
    { value: "longest", label: "Longest first" },
    { value: "order", label: "Clip order" },
  ];
  return ranges.kind === "named" ? all.slice(1) : all;
}

export const firstSort = (ranges: Ranges): ClipSort => (ranges.kind === "named" ? "order" : "best");

export function sorted(list: Moment[], sort: ClipSort): Moment[] {
  const copy = [...list];
  if (sort === "longest") copy.sort((a, b) => b.shapes[0].duration_ms - a.shapes[0].duration_ms);
  else if (sort === "order") copy.sort((a, b) => a.shapes[0].start_ms - b.shapes[0].start_ms);
  return copy;
}

/** What pressing a verdict button sends: the verdict, or null when the moment already has it. */
export const verdictToSend = (moment: Moment, pressed: Verdict): Verdict | null =>
  moment.shapes[0]?.verdict === pressed ? null : pressed;

/** The title a rename sends: null for blanks; undefined when nothing changed. */
export function titleToSend(old: string | null, typed: string): string | null | undefined {
  const title = typed.trim() === "" ? null : typed;
  return title === (old ?? null) ? undefined : title;
}

export const clipName = (view: ClipCardView): string => view.title || `Clip ${view.rank}`;

export function scoreBadge(view: ClipCardView, ranges: Ranges): { text: string; high: boolean } {
  if (ranges.kind === "joined") return { text: "Your ranges, joined", high: false };
  if (ranges.kind === "named") return { text: "Your range", high: false };
  return { text: view.score.toFixed(2), high: view.score >= 0.7 };
}

const SHORT_LAYOUTS: Record<string, string> = {
  active_speaker: "Speaker",
  action_crop: "Action",
  action_over_frame: "Action + frame",
  split_screen: "Panes",
  grid: "Grid",
  screenshare: "Screen",
  gameplay: "Gameplay",
  blurred_background: "Blur",
  letterbox: "Bars",
};

const underscoresAsBlanks = (value: string) => value.replaceAll("_", " ");

export const shortLayout = (value: string): string =>
  Object.hasOwn(SHORT_LAYOUTS, value) ? SHORT_LAYOUTS[value] : underscoresAsBlanks(value);

export const layoutLabel = (value: string): string =>
  LAYOUTS.find((l) => l.value === value)?.label ?? underscoresAsBlanks(value);

/** Why the clip is not in the layout that was asked for; null when it is. */
export function fallbackSentence(view: ClipCardView): string | null {
  const fallback = view.layout_fallback;
  if (!fallback) return null;
  const asked = shortLayout(fallback.asked);
  const used = shortLayout(view.layout);
  const need =
    fallback.reason === "frame_too_square"
      ? "a taller frame"
      : (LAYOUTS.find((l) => l.value === fallback.asked)?.needs ?? null);
  return need
    ? `${asked} needs ${need}, so this clip uses ${used}.`
    : `${asked} could not be drawn here, so this clip uses ${used}.`;
}

export interface WhyRow {
  label: string;
  text?: string;
  signals?: Signal[];
}

/** The rows of the why box; empty when the clip has nothing to explain. */
export function whyRows(view: ClipCardView, ranges: Ranges): WhyRow[] {
  const joined = ranges.kind === "joined";
  const explains = view.signals.length > 0 || !!view.prompt_match || view.removed_ms > 0 || joined;
  if (!explains) return [];
  const rows: WhyRow[] = [{ label: "Framing", text: layoutLabel(view.layout) }];
  const seconds = (view.removed_ms / 1000).toFixed(1);
  if (!joined && view.removed_ms > 0) rows.push({ label: "Trimmed out", text: `${seconds}s of dead air and filler` });
  if (joined) {
    const left = view.removed_ms > 0 ? `, ${seconds}s left out between them` : "";
    rows.push({ label: "Joined from", text: format_count(ranges.count, "range") + left });
  }
  if (view.prompt_match) rows.push({ label: "Matched your request", text: view.prompt_match });
  if (view.signals.length > 0) rows.push({ label: "What it scored on", signals: view.signals });
  return rows;
}

/** The verdict buttons' tooltips: their name and, for several shapes, what they cover. */
export const verdictTip = (name: string, shapes: number): string =>
  shapes > 1 ? `${name} \u00b7 Covers all ${shapes} shapes of this moment` : name;
