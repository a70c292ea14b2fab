import { ENGINE_MARKS } from "./errors";
import { EVENTS, PAYLOAD_KEYS } from "./events";
import { differences, header, headerNames } from "../testing/wire_texts";

describe("the comparison of a header with the page's list", () => {
  it.each([
    ["alike", 'inline constexpr std::string_view kJobFinished = "job:finished";', { jobFinished: "job:finished" }, []],
    [
      "a name the page lacks",
      'inline constexpr std::string_view kJobFinished = "job:finished";\ninline constexpr std::string_view kQueueChanged = "queue:changed";',
      { jobFinished: "job:finished" },
      ['queueChanged ("queue:changed") only in the back end'],
    ],
    ["a name the back end lacks", "", { jobFinished: "job:finished" }, ['jobFinished ("job:finished") only in the page']],
    [
      "one name, two texts",
      'inline constexpr std::string_view kJobFinished = "job:finished";',
      { jobFinished: "job:done" },
      ['jobFinished is "job:finished" in the back end, "job:done" in the page'],
    ],
    [
      "one text under two names",
      'inline constexpr std::string_view kJobProject = "project";\ninline constexpr std::string_view kClipWorkProject = "project";',
      { jobProject: "project", clipWorkProject: "project" },
      ['"project" named twice'],
    ],
  ])("finds %s", (_, text, page, expected) => {
    expect(differences(headerNames(text), page)).toEqual(expected);
  });
});

describe("the texts both sides speak are the same on both sides", () => {
  it.each([
    ["event names", "src/events/names.hpp", EVENTS],
    ["the project's key in event payloads", "src/events/payload_keys.hpp", PAYLOAD_KEYS],
    ["the engine's refusal marks", "src/engine/edit_conflict.hpp", ENGINE_MARKS],
  ])("%s (%s)", (_, path, page: Record<string, string>) => {
    const back = headerNames(header(path));
    expect(back.size).toBeGreaterThan(0);
    expect(differences(back, page)).toEqual([]);
  });
});
