import { afterEach, describe, expect, it } from "vitest";
import { removeHost } from "../../testing/fake_host";
import type { Clip } from "../../lib/types";
import {
  cardView,
  fallbackSentence,
  listTitle,
  moments,
  rangesOf,
  sortChoices,
  sorted,
  titleToSend,
  verdictToSend,
  whyRows,
} from "./clip_review";

afterEach(removeHost);

const clip = (rank: number, aspect_ratio: string, over: Partial<Clip> = {}): Clip => ({
  rank,
  aspect_ratio,
  start_ms: rank * 10_000,
  end_ms: rank * 10_000 + 5_000,
  removed_ms: 0,
  score: 0.5,
  excerpt: "",
  layout: "active_speaker",
  path: `/clips/${rank}-${aspect_ratio}.mp4`,
  explanation: null,
  ...over,
});

describe("moments", () => {
  it("group by rank, in rank order, shapes in the project's order and unknown ones last", () => {
    const list = moments(
      [clip(2, "9:16"), clip(1, "9:16"), clip(1, "4:5"), clip(1, "1:1"), clip(2, "1:1")],
      ["1:1", "9:16"],
    );
    expect(list.map((m) => [m.rank, m.shapes.map((s) => s.aspect_ratio)])).toEqual([
      [1, ["1:1", "9:16", "4:5"]],
      [2, ["1:1", "9:16"]],
    ]);
  });

  it("a card view reads every signal of the explanation, the key words that counted, and its warnings", () => {
    const view = cardView(
      clip(1, "9:16", {
        explanation: {
          contributions: [
            ...[1, 2, 3].map((n) => ({ signal: `s${n}`, score: n / 10 })),
            { signal: "key words", score: 0.05, words: ["tomatoes", 3, "garden"] },
            { signal: "clean edges", score: 0.04, words: "not a list" },
          ],
          warnings: ["Quiet start", 7],
        },
        rendered_at_ms: 9,
        cover_path: "/clips/1.jpg",
      }),
    );
    expect(view.signals).toEqual([
      { signal: "s1", score: 0.1, words: [] },
      { signal: "s2", score: 0.2, words: [] },
      { signal: "s3", score: 0.3, words: [] },
      { signal: "key words", score: 0.05, words: ["tomatoes", "garden"] },
      { signal: "clean edges", score: 0.04, words: [] },
    ]);
    expect(view.warnings).toEqual(["Quiet start"]);
    expect(view.video_url).toBe("asset://localhost//clips/1-9%3A16.mp4?v=9-0");
    expect(view.poster_url).toBe("asset://localhost//clips/1.jpg?v=9-0");
    expect(view.id).toBe("1-9:16");
  });

  it.each([[{ loudness: 0.4 }], ["text"], [[]], [null]])("an explanation of another shape explains nothing: %j", (explanation) => {
    const view = cardView(clip(1, "9:16", { explanation }));
    expect([view.signals, view.warnings, whyRows(view, { kind: "found" })]).toEqual([[], [], []]);
  });

  it("a clip without a rendered file is not available", () => {
    expect([cardView(clip(1, "9:16", { path: "" })).available, cardView(clip(1, "9:16")).available]).toEqual([false, true]);
  });
});

describe("the header title", () => {
  const two = moments([clip(1, "9:16"), clip(1, "1:1"), clip(2, "9:16")], ["9:16", "1:1"]);
  it.each<[string, ReturnType<typeof moments>, Parameters<typeof rangesOf>[0], string]>([
    ["found, two shapes", two, {}, "2 clips, best first \u00b7 2 shapes each"],
    ["found, one shape", moments([clip(1, "9:16")]), {}, "1 clip, best first"],
    ["named ranges", two, { clip_ranges: [{ start_ms: 0, end_ms: 1 }] }, "2 clips, in the order you named them \u00b7 2 shapes each"],
    [
      "joined ranges",
      moments([clip(1, "9:16")]),
      { clip_ranges: [{ start_ms: 0, end_ms: 1 }, { start_ms: 5, end_ms: 9 }], combine_clip_ranges: true },
      "1 clip, joined from 2 ranges in time order",
    ],
  ])("%s", (_, list, options, title) => {
    expect(listTitle(list, rangesOf(options))).toBe(title);
  });
});

describe("sorting", () => {
  const list = moments([
    clip(1, "9:16", { start_ms: 50_000, end_ms: 60_000 }),
    clip(2, "9:16", { start_ms: 0, end_ms: 30_000 }),
    clip(3, "9:16", { start_ms: 20_000, end_ms: 25_000 }),
  ]);
  it.each([
    ["best", [1, 2, 3]],
    ["longest", [2, 1, 3]],
    ["order", [2, 3, 1]],
  ] as const)("%s", (sort, ranks) => {
    expect(sorted(list, sort).map((m) => m.rank)).toEqual(ranks);
  });

  it("named ranges offer no best moments", () => {
    expect(sortChoices({ kind: "named" }).map((c) => c.label)).toEqual(["Longest first", "Clip order"]);
    expect(sortChoices({ kind: "found" })).toHaveLength(3);
  });
});

describe("what a verdict and a rename send", () => {
  it.each<[Clip["verdict"], "approved" | "rejected", "approved" | "rejected" | null]>([
    [null, "approved", "approved"],
    ["approved", "approved", null],
    ["approved", "rejected", "rejected"],
    ["rejected", "rejected", null],
  ])("a moment with %s, pressing %s", (verdict, pressed, sent) => {
    const [moment] = moments([clip(1, "9:16", { verdict }), clip(1, "1:1")], ["9:16", "1:1"]);
    expect(verdictToSend(moment, pressed)).toBe(sent);
  });

  it.each<[string | null, string, string | null | undefined]>([
    ["Hook", "   ", null],
    ["Hook", "", null],
    ["Hook", "Hook", undefined],
    [null, "  ", undefined],
    [null, "New", "New"],
    ["Hook", "Better hook", "Better hook"],
  ])("renaming %j to %j", (old, typed, sent) => {
    expect(titleToSend(old, typed)).toBe(sent);
  });
});

describe("the why box", () => {
  it("lists the framing, the trimmed time, the request and the signals", () => {
    const view = cardView(
      clip(1, "9:16", {
        removed_ms: 2_340,
        prompt_match: "About pricing",
        explanation: { contributions: [{ signal: "loudness", score: 0.812 }], warnings: [] },
      }),
    );
    expect(whyRows(view, { kind: "found" })).toEqual([
      { label: "Framing", text: "Follow the speaker" },
      { label: "Trimmed out", text: "2.3s of dead air and filler" },
      { label: "Matched your request", text: "About pricing" },
      { label: "What it scored on", signals: [{ signal: "loudness", score: 0.812, words: [] }] },
    ]);
  });

  it("joined ranges tell what was left out between them", () => {
    const view = cardView(clip(1, "9:16", { removed_ms: 4_000, layout: "some_new_layout" }));
    expect(whyRows(view, { kind: "joined", count: 3 })).toEqual([
      { label: "Framing", text: "some new layout" },
      { label: "Joined from", text: "3 ranges, 4.0s left out between them" },
    ]);
  });

  it.each<[Clip["layout_fallback"], string, string | null]>([
    [{ asked: "split_screen", reason: "one_face" }, "active_speaker", "Panes needs 2 people on screen, so this clip uses Speaker."],
    [{ asked: "active_speaker", reason: "frame_too_square" }, "letterbox", "Speaker needs a taller frame, so this clip uses Bars."],
    [{ asked: "action_crop", reason: "no_action" }, "blurred_background", "Action could not be drawn here, so this clip uses Blur."],
    [null, "grid", null],
  ])("the fallback %j", (layout_fallback, layout, sentence) => {
    expect(fallbackSentence(cardView(clip(1, "9:16", { layout_fallback, layout })))).toBe(sentence);
  });
});
