// What the Dashboard and the project list work out: the greeting, paging, queue moves and the
// texts of an empty list.
import { format_count } from "../../lib/format";
import type { ProjectQuery } from "../../lib/types";

export const PER_PAGE = 12;

/** The Dashboard's greeting: "back" only for someone who has made a project; without a name no comma. */
export function greeting(name: string | null | undefined, returning: boolean): string {
  const first = (name ?? "").trim().split(/\s+/)[0] ?? "";
  const welcome = returning ? "Welcome back" : "Welcome to TolvoClip";
  return first === "" ? welcome : `${welcome}, ${first}`;
}

export const pageCount = (total: number, per_page = PER_PAGE): number =>
  Math.max(1, Math.ceil(Math.max(0, total) / per_page));

/** The page that is shown for the one asked: at most the last. */
export const shownPage = (asked: number, total: number, per_page = PER_PAGE): number =>
  Math.max(0, Math.min(asked, pageCount(total, per_page) - 1));

export interface Pager {
  text: string;
  newer: boolean;
  older: boolean;
}

/** The pager of a page (counted from 0) of rows; null when there is only one page. */
export function pager(page: number, rows: number, total: number, per_page = PER_PAGE): Pager | null {
  const newer = page > 0;
  const older = page < pageCount(total, per_page) - 1;
  if (!newer && !older) return null;
  const from = page * per_page + 1;
  const to = page * per_page + rows;
  const noun = total === 1 ? "project" : "projects";
  return { text: `Showing ${from} to ${to} of ${total} ${noun}`, newer, older };
}

/**
 * The whole queue order after moving one project a place up (-1) or down (+1); null when it is
 * not waiting or would leave the queue.
 */
export function moved(waiting: string[], id: string, by: -1 | 1): string[] | null {
  const at = waiting.indexOf(id);
  const to = at + by;
  if (at < 0 || to < 0 || to >= waiting.length) return null;
  const order = [...waiting];
  [order[at], order[to]] = [order[to], order[at]];
  return order;
}

export const queueTitle = (count: number): string =>
  `${format_count(count, "project")} waiting \u00b7 one runs at a time`;

export type Tab = ProjectQuery["tab"];
export type Sort = ProjectQuery["sort"];

export const TABS: { value: Tab; label: string }[] = [
  { value: "all", label: "All" },
  { value: "processing", label: "Processing" },
  { value: "completed", label: "Completed" },
  { value: "failed", label: "Failed" },
];

export const SORTS: { value: Sort; label: string }[] = [
  { value: "latest", label: "Latest" },
  { value: "oldest", label: "Oldest" },
  { value: "name", label: "Name" },
  { value: "clips", label: "Most clips" },
];

export interface EmptyText {
  title: string;
  description: string;
  /** Whether the way out is clearing the filters, else starting a project. */
  clear: boolean;
}

export function emptyList(tab: Tab, query: string): EmptyText {
  if (tab !== "all" || query.trim() !== "") {
    return { title: "Nothing matches", description: "Try another filter, or clear the search.", clear: true };
  }
  return {
    title: "Nothing here yet",
    description: "Pick a recording and TolvoClip will find the moments worth posting. It is all cut on this machine.",
    clear: false,
  };
}
