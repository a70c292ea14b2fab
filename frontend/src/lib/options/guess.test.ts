import { describe, expect, it } from "vitest";
import { guessContentType, normalised, type Listing } from "./guess";

describe("normalised", () => {
  it.each([
    ["  Let's__Play -- Episode  2 ", "let's play episode 2"],
    ["Stand-Up", "stand up"],
    ["Q&A\tWith\nHer", "q&a with her"],
    ["___", ""],
  ])("%j reads %j", (text, expected) => expect(normalised(text)).toBe(expected));
});

describe("guessContentType", () => {
  it.each<[string, Listing, string | null, string | null]>([
    ["a filed category outweighs a title keyword",
      { title: "The podcast where we play", categories: ["Gaming"] }, "gaming", "the site files this under Gaming"],
    ["a category is compared normalised and reported as given",
      { title: "x", categories: ["howto_&  style"] }, "demo", "the site files this under howto_&  style"],
    ["two keywords reach the threshold; the first is the reason",
      { title: "My Morning-Routine VLOG" }, "vlog", "\u201cvlog\u201d is in the name"],
    ["one keyword stays under the threshold", { title: "A recipe" }, null, null],
    ["a tag beats a keyword of the same weight, coming first",
      { title: "Full interview", tags: ["Talk_Show"] }, "podcast", "it is tagged \u201cTalk_Show\u201d"],
    ["the frame rate counts for gaming at 50 and above",
      { title: "Ranked match", frame_rate: 59.94 }, "gaming", "\u201cranked\u201d is in the name"],
    ["a tag and the frame rate reach the threshold",
      { title: "x", tags: ["gaming"], frame_rate: 60 }, "gaming", "it is tagged \u201cgaming\u201d"],
    ["a frame rate under 50 adds nothing", { title: "ranked", frame_rate: 49.9 }, null, null],
    ["entertainment alone wins", { title: "Funny moments: try not to laugh" }, "entertainment",
      "\u201cfunny moments\u201d is in the name"],
    ["entertainment is dropped once another rule scores, even below its threshold",
      { title: "Funny moments: try not to laugh, with my dog" }, null, null],
    ["a tie without a filed rule gives no guess", { title: "podcast episode vlog haul" }, null, null],
    ["a tie is won by the one filed rule",
      { title: "x", categories: ["Music"], tags: ["concert", "vlog", "lifestyle", "daily vlog"] }, "music",
      "the site files this under Music"],
    ["a tie of two filed rules gives no guess", { title: "x", categories: ["Music", "Sports"] }, null, null],
    ["nothing matches", { title: "" }, null, null],
  ])("%s", (_, listing, preset, reason) => {
    const guess = guessContentType(listing);
    expect(guess).toEqual(preset === null ? null : { preset, reason });
  });
});
