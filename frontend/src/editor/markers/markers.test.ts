import { describe, expect, it } from "vitest";
import { parseHashtags, showHashtags, wording } from "../details/wording";
import type { Marker } from "../model/view";
import { atOf, chapterLines, lastsOf, NOTE_REFUSALS, savedMarker, withChapters, withNote } from "./markers";

const marker = (atMs: number, name = "", category = "general", more: Partial<Marker> = {}): Marker => ({
  id: `m${atMs}`,
  atMs,
  durationMs: 0,
  name,
  description: "",
  category,
  notes: [],
  resolved: false,
  ...more,
});

describe("chapters", () => {
  it.each([
    ["a first marker before 10 s takes the place of Start; one within 10 s is skipped", [marker(3_000, " Intro "), marker(8_000, "Skipped"), marker(25_000, "Pricing")], 60_000, ["0:00 Intro", "0:25 Pricing"]],
    ["Start comes first when the first marker is 10 s in or later", [marker(12_000, "", "hook")], 60_000, ["0:00 Start", "0:12 Hook"]],
    ["an unnamed marker is named by its category", [marker(0, "", "broll"), marker(20_000)], 60_000, ["0:00 B-roll", "0:20 Chapter"]],
    ["chapters too near the end are dropped, markers past the end ignored", [marker(0, "A"), marker(15_000, "B"), marker(52_000, "C"), marker(70_000, "D")], 60_000, ["0:00 A", "0:15 B"]],
    ["no markers and a long clip give Start alone", [], 60_000, ["0:00 Start"]],
    ["a clip of an hour or more writes hours", [marker(65_000, "Later")], 3_700_000, ["0:00:00 Start", "0:01:05 Later"]],
    ["minutes run past 59 in a clip under an hour", [marker(3_000_000, "Late")], 3_500_000, ["0:00 Start", "50:00 Late"]],
  ])("%s", (_why, markers, length, lines) => {
    expect(chapterLines(markers, length)).toEqual(lines);
  });
});

describe("adding chapters to a description", () => {
  const lines = ["0:00 Intro", "0:25 Pricing"];
  it.each([
    ["old chapter lines are replaced, not repeated", "About pricing.\n\n0:00 Start\n0:12 Old\n\n", "About pricing.\n\n0:00 Intro\n0:25 Pricing"],
    ["hour-long chapter lines count as chapter lines", "Talk\n0:00:00 Start\n1:02:03 End", "Talk\n\n0:00 Intro\n0:25 Pricing"],
    ["an empty text gives the lines alone", "", "0:00 Intro\n0:25 Pricing"],
    ["a line of text in the middle stays", "0:10 kept\nthen words", "0:10 kept\nthen words\n\n0:00 Intro\n0:25 Pricing"],
  ])("%s", (_why, description, expected) => {
    expect(withChapters(description, lines)).toBe(expected);
    expect(withChapters(withChapters(description, lines), lines)).toBe(expected);
  });
  it("with no chapters, the text without its old chapters", () => {
    expect(withChapters("Hello\n\n0:00 Start\n", [])).toBe("Hello");
  });
});

describe("the marker dialog's fields", () => {
  it.each([
    ["1:30", null, 120_000, 90_000],
    ["0:00:05:12", 25, 120_000, 5_480],
    ["12.5", null, 120_000, 12_500],
    ["0:00:05:12", null, 120_000, null],
    ["3:00", null, 120_000, null],
    ["soon", null, 120_000, null],
  ])("At %s (rate %s) in a clip of %i ms is %s", (text, rate, length, expected) => {
    expect(atOf(text, rate, length)).toBe(expected);
  });

  it.each([
    ["", 1_000, 0],
    ["2.5", 1_000, 2_500],
    ["-1", 1_000, null],
    ["x", 1_000, null],
    ["10", 55_000, null],
    ["5", 55_000, 5_000],
  ])("Lasts %j from %i ms in a minute is %s", (text, at, expected) => {
    expect(lastsOf(text, at, 60_000)).toBe(expected);
  });

  it("saving re-sorts the list and tells where the saved marker now is", () => {
    const list = [marker(1_000, "a"), marker(2_000, "b"), marker(3_000, "c")];
    const saved = savedMarker(list, "m1000", { name: "  moved ", category: "fix", atMs: 2_500.4, durationMs: 999.6, description: " why " });
    expect(saved.markers.map((m) => m.name)).toEqual(["b", "moved", "c"]);
    expect(saved.index).toBe(1);
    expect(saved.markers[1]).toMatchObject({ atMs: 2_500, durationMs: 1_000, category: "fix", description: "why" });
  });
});

describe("notes", () => {
  it("adds a trimmed note with its author and time", () => {
    const added = withNote([marker(0)], "m0", "  check the cut ", "You", 5);
    expect(added).toEqual([marker(0, "", "general", { notes: [{ atMs: 5, author: "You", text: "check the cut" }] })]);
  });
  it.each([
    ["a 51st note", 50, "one more", NOTE_REFUSALS.full],
    ["an empty note", 0, "   ", NOTE_REFUSALS.empty],
  ])("refuses %s", (_why, count, text, refusal) => {
    const notes = Array.from({ length: count }, (_, n) => ({ atMs: n, author: "You", text: `note ${n}` }));
    expect(withNote([marker(0, "", "review", { notes })], "m0", text, "You", 99)).toBe(refusal);
  });
});

describe("hashtags", () => {
  it.each([
    ["#a, b ##c", ["a", "b", "c"]],
    ["  ,, # ", []],
    ["#pricing\n#saas", ["pricing", "saas"]],
  ])("%j gives %j", (text, tags) => {
    expect(parseHashtags(text)).toEqual(tags);
  });
  it("shows the tags with # and keeps the other fields when one changes", () => {
    expect(showHashtags(["a", "b"])).toBe("#a #b");
    const clip = { title: "T", description: "D", hashtags: ["x"] };
    expect(wording(clip, { title: "  " })).toEqual({ kind: "wording", title: null, description: "D", hashtags: ["x"] });
    expect(wording(clip, { hashtags: ["y"] })).toEqual({ kind: "wording", title: "T", description: "D", hashtags: ["y"] });
  });
});
