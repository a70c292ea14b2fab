import { differences, headerNames } from "../testing/declared_names";
import { EVENTS } from "./events";

// The back end's list of event names, as its header declares them.
const header = Object.values(
  import.meta.glob("../../../src/events/names.hpp", { query: "?raw", import: "default", eager: true }),
)[0] as string;

describe("event names", () => {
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
  ])("the comparison finds %s", (_, text, page, expected) => {
    expect(differences(headerNames(text), page)).toEqual(expected);
  });

  it("are the same on both sides", () => {
    const back = headerNames(header);
    expect(back.size).toBeGreaterThan(0);
    expect(differences(back, EVENTS)).toEqual([]);
  });
});
