import { differences, headerNames } from "../testing/declared_names";
import { ENGINE_MARKS } from "./errors";
import { EVENTS, PAYLOAD_KEYS } from "./events";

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
    [
      "one text under two names",
      'inline constexpr std::string_view kJobProject = "project";\ninline constexpr std::string_view kClipWorkProject = "project";',
      { jobProject: "project", clipWorkProject: "project" },
      ['"project" named twice'],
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

// Other texts both sides speak, each list beside the header that names it on the back end.
const headers = import.meta.glob(["../../../src/events/payload_keys.hpp", "../../../src/engine/edit_conflict.hpp"], {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

describe("texts both sides speak", () => {
  it.each([
    ["the project's key in event payloads", "src/events/payload_keys.hpp", PAYLOAD_KEYS],
    ["the engine's refusal marks", "src/engine/edit_conflict.hpp", ENGINE_MARKS],
  ])("%s (%s) are the same on both sides", (_, path, page: Record<string, string>) => {
    const text = Object.entries(headers).find(([at]) => at.endsWith(`/${path}`))?.[1] ?? "";
    const back = headerNames(text);
    expect(back.size).toBeGreaterThan(0);
    expect(differences(back, page)).toEqual([]);
  });
});
