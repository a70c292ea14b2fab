import { describe, expect, it } from "vitest";
import type { Clip, MediaAsset } from "../../lib/types";
import { clipView, emptyList, itemLine, itemView, namedLike, type MediaFilter } from "./media_items";

const PROJECT = { id: "p7", name: "Interview", created_at_ms: Date.UTC(2026, 0, 2) };

const asset = (extra: Partial<MediaAsset> = {}): MediaAsset => ({
  id: "m1",
  kind: "audio",
  name: "bed.wav",
  durationMs: 12_000,
  sizeBytes: 2048,
  created_at: "2026-03-04T10:00:00.000Z",
  ...extra,
});

describe("a library item", () => {
  it("is an upload with no files of its own, its size 0 when unknown", () => {
    const view = itemView(asset({ sizeBytes: null, favorited: true }));
    expect(view).toMatchObject({ id: "m1", source: "upload", kind: "audio", state: "ready", bytes: 0, duration_ms: 12_000 });
    expect(view).toMatchObject({ favorited: true, thumbnail_url: null, url: null, project: null, kept_until: null });
  });

  it.each([
    [{ state: "preparing" }, "Preparing…"],
    [{ state: "fetching" }, "Fetching…"],
    [{ state: "ready", sizeBytes: 2048 }, "Mar 4, 2026 · 2.0 KB"],
    [{ state: "ready", sizeBytes: 0 }, "Mar 4, 2026"],
  ])("with %o reads %s", (extra, line) => {
    expect(itemLine(itemView(asset(extra as Partial<MediaAsset>)))).toBe(line);
  });

  it("of an unknown kind is shown as a video", () => {
    expect(itemView(asset({ kind: "document" })).kind).toBe("video");
  });
});

describe("a project's clip", () => {
  const clip = (extra: Partial<Clip> = {}): Clip => ({
    rank: 3,
    start_ms: 4_000,
    end_ms: 19_500,
    aspect_ratio: "9:16",
    path: "/data/p7/clips/clip 3.mp4",
    cover_path: "/data/p7/clips/clip-3.jpg",
    rendered_at_ms: 1700,
    edited_at_ms: 1800,
    ...extra,
  });

  it("is named after its title, or Clip {rank} without one", () => {
    expect(clipView(PROJECT, clip({ title: "The hook" })).name).toBe("The hook");
    expect(clipView(PROJECT, clip({ title: null })).name).toBe("Clip 3");
    expect(clipView(PROJECT, clip({ title: "  " })).name).toBe("Clip 3");
  });

  it("is addressed by project, rank and shape, and its files change with every render and edit", () => {
    const view = clipView(PROJECT, clip());
    expect(view).toMatchObject({ id: "p7-3-9:16", source: "clip", kind: "video", duration_ms: 15_500, project: { id: "p7", name: "Interview" } });
    expect(view.url).toBe("asset://localhost//data/p7/clips/clip%203.mp4?v=1700-1800");
    expect(view.thumbnail_url).toBe("asset://localhost//data/p7/clips/clip-3.jpg?v=1700-1800");
    expect(view.created_at).toBe(new Date(1700).toISOString());
  });

  it("never rendered nor edited gets version 0-0 and the project's creation time; an empty cover has no picture", () => {
    const view = clipView(PROJECT, clip({ rendered_at_ms: null, edited_at_ms: undefined, cover_path: "" }));
    expect(view.url).toMatch(/\?v=0-0$/);
    expect(view.thumbnail_url).toBeNull();
    expect(view.created_at).toBe("2026-01-02T00:00:00.000Z");
  });

  it("is found by a trimmed, lower-cased part of its name", () => {
    const items = [clipView(PROJECT, clip({ title: "Big Reveal" })), clipView(PROJECT, clip({ rank: 4, title: "Outro" }))];
    expect(namedLike(items, "  REVEAL ").map((i) => i.name)).toEqual(["Big Reveal"]);
    expect(namedLike(items, " ")).toHaveLength(2);
  });
});

describe("an empty list", () => {
  it.each<[string, { searching: boolean; filter: MediaFilter; folder: boolean; project: boolean }, string]>([
    ["a search", { searching: true, filter: "favorites", folder: false, project: false }, "Nothing matches"],
    ["Favorites with nothing starred", { searching: false, filter: "favorites", folder: false, project: false }, "No favourites yet"],
    ["Favorites in a folder", { searching: false, filter: "favorites", folder: true, project: false }, "No favourites yet"],
    ["Recent", { searching: false, filter: "recent", folder: false, project: false }, "Nothing imported lately"],
    ["an empty folder", { searching: false, filter: "all", folder: true, project: false }, "This folder is empty"],
    ["a project", { searching: false, filter: "all", folder: false, project: true }, "No clips or files yet"],
    ["the whole library", { searching: false, filter: "all", folder: false, project: false }, "Nothing in your library yet"],
  ])("says why for %s", (_, how, title) => {
    expect(emptyList(how).title).toBe(title);
  });
});
