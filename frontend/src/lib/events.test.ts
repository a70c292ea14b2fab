import { EVENTS } from "./events";

// The back end's list of event names, as its header declares them.
const header = Object.values(
  import.meta.glob("../../../src/events/names.hpp", { query: "?raw", import: "default", eager: true }),
)[0] as string;

const DECLARATION = /inline\s+constexpr\s+std::string_view\s+k(\w+)\s*=\s*"([^"]*)"\s*;/g;

/** Each named text of a header, its constant's name without the leading k and lower-cased first. */
function headerNames(text: string): Map<string, string> {
  const names = new Map<string, string>();
  for (const [, name, value] of text.matchAll(DECLARATION)) names.set(name[0].toLowerCase() + name.slice(1), value);
  return names;
}

/** Every way the two lists differ: a name on one side only, or one name for two texts. */
function differences(back: Map<string, string>, page: Record<string, string>): string[] {
  const out: string[] = [];
  for (const [name, text] of back) {
    if (!(name in page)) out.push(`${name} ("${text}") only in the back end`);
    else if (page[name] !== text) out.push(`${name} is "${text}" in the back end, "${page[name]}" in the page`);
  }
  for (const [name, text] of Object.entries(page)) if (!back.has(name)) out.push(`${name} ("${text}") only in the page`);
  const texts = Object.values(page);
  for (const text of new Set(texts)) if (texts.indexOf(text) !== texts.lastIndexOf(text)) out.push(`"${text}" named twice`);
  return out;
}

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
