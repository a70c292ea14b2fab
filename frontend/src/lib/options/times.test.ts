import { describe, expect, it } from "vitest";
import {
  checkRows,
  mergeSegments,
  moveRange,
  newRow,
  parseTime,
  rowsValid,
  shortLength,
  tick_label,
  tickSpacing,
  totalSelected,
  validRanges,
  write_time,
  zoomIn,
  zoomOut,
  type Grip,
  type TimeRow,
} from "./times";

const row = (start: string, end: string): TimeRow => ({ start, end });
const range = (a: number, b: number) => ({ start_ms: a, end_ms: b });

describe("time text", () => {
  it.each<[string, number | null]>([
    ["75", 75_000],
    ["1:30", 90_000],
    ["1:02:03.5", 3_723_500],
    [" 0:05.125 ", 5125],
    ["0:00.0005", null],
    ["1:75", null],
    ["0:60", null],
    ["60:00", 3_600_000],
    ["1:00:59.999", 3_659_999],
    ["1:2:3:4", null],
    ["", null],
    ["  ", null],
    ["1.5:30", null],
    [":30", null],
    ["-5", null],
    ["1e3", null],
    ["12.", null],
  ])("%j reads %j", (text, ms) => expect(parseTime(text)).toBe(ms));

  it.each([
    [0, "00:00:00"],
    [59_499, "00:00:59"],
    [59_500, "00:01:00"],
    [3_723_500, "01:02:04"],
  ])("%d ms is written %s", (ms, text) => expect(write_time(ms)).toBe(text));

  it.each([
    [45_000, "45s"],
    [59_400, "59s"],
    [59_600, "1m"],
    [120_000, "2m"],
    [125_000, "2m 5s"],
    [3_700_000, "61m 40s"],
  ])("%d ms is the short length %s", (ms, text) => expect(shortLength(ms)).toBe(text));

  it.each([
    [245_000, "4:05"],
    [3_845_000, "1:04:05"],
    [0, "0:00"],
  ])("tick %d is labelled %s", (ms, text) => expect(tick_label(ms)).toBe(text));

  it.each([
    [1, 100],
    [1.2, 250],
    [11.2, 2000],
    [11.1, 1000],
    [111.2, 15_000],
    [20_001, 3_600_000],
    [100_000, 3_600_000],
  ])("at %d ms a point ticks every %d ms", (ms_per_point, spacing) => {
    expect(tickSpacing(ms_per_point)).toBe(spacing);
  });
});

describe("checking rows", () => {
  const messages = (rows: TimeRow[], duration: number | null = null, combined = false) =>
    checkRows(rows, duration, combined).map((c) => [c.message, c.blocking]);

  it.each<[string, TimeRow, number | null, string | null, boolean]>([
    ["both empty", row("", " "), null, null, false],
    ["an unreadable start", row("1:75", ""), null, "Not a time", true],
    ["an unreadable end beats a missing start", row("", "abc"), null, "Not a time", true],
    ["a missing end", row("10", ""), null, "Needs a start and an end", true],
    ["an end at the start", row("10", "0:10"), null, "Ends before it starts", true],
    ["an end before the start", row("20", "10"), null, "Ends before it starts", true],
    ["half a second", row("00:00:10", "00:00:10.5"), null, "Under a second", true],
    ["under a second beats past the end", row("59.5", "60.2"), 60_000, "Under a second", true],
    ["starting at the end", row("60", "70"), 60_000, "Begins after the recording ends (00:01:00)", true],
    ["running past the end", row("00:00:50", "00:01:10"), 60_000,
      "Runs past the end (00:01:00), so it will stop there", false],
    ["past the end when the duration is unknown", row("50", "70"), null, null, false],
    ["a duration of 0 counts as unknown", row("50", "70"), 0, null, false],
    ["exactly one second", row("10", "11"), 60_000, null, false],
  ])("%s", (_, one, duration, message, blocking) => {
    expect(messages([one], duration)).toEqual([[message, blocking]]);
  });

  it("an overlap names the first earlier overlapping row and does not block", () => {
    const rows = [row("0", "20"), row("40", "50"), row("10", "30"), row("45", "48")];
    expect(messages(rows)).toEqual([[null, false], [null, false], ["Overlaps clip 1", false], ["Overlaps clip 2", false]]);
    expect(messages(rows.slice(0, 3), null, true)[2]).toEqual(["Overlaps segment 1, so they're joined", false]);
    // Touching ends do not overlap.
    expect(messages([row("0", "20"), row("20", "30")])[1]).toEqual([null, false]);
  });

  it.each<[string, TimeRow[], boolean, number]>([
    ["no rows", [], false, 0],
    ["one good row", [row("0", "20")], true, 1],
    ["an empty row among good ones", [row("0", "20"), row("", "")], false, 1],
    ["a blocking row", [row("0", "20"), row("5", "5.5")], false, 2],
    ["a row past the end still counts", [row("50", "70")], true, 1],
    ["overlapping rows both count", [row("0", "20"), row("10", "30")], true, 2],
  ])("a list with %s is valid: %s", (_, rows, valid, ranges) => {
    const checks = checkRows(rows, 60_000, false);
    expect(rowsValid(checks)).toBe(valid);
    expect(validRanges(checks)).toHaveLength(ranges);
  });
});

describe("combined segments", () => {
  it.each<[string, ReturnType<typeof range>[], number | null, ReturnType<typeof range>[]]>([
    ["a gap of 40 ms joins", [range(10_000, 20_000), range(20_040, 30_000)], null, [range(10_000, 30_000)]],
    ["a gap of 49 ms joins", [range(10_000, 20_000), range(20_049, 30_000)], null, [range(10_000, 30_000)]],
    ["a gap of 50 ms does not", [range(10_000, 20_000), range(20_050, 30_000)], null,
      [range(10_000, 20_000), range(20_050, 30_000)]],
    ["overlaps join and keep the larger end", [range(10_000, 30_000), range(0, 20_000), range(12_000, 15_000)], null,
      [range(0, 30_000)]],
    ["played in order of start", [range(40_000, 50_000), range(0, 5000)], null, [range(0, 5000), range(40_000, 50_000)]],
    ["clipped to the recording", [range(50_000, 70_000), range(60_000, 65_000), range(0, 5000)], 60_000,
      [range(0, 5000), range(50_000, 60_000)]],
  ])("%s", (_, ranges, duration, merged) => {
    expect(mergeSegments(ranges, duration)).toEqual(merged);
  });

  it("the total counts merged segments once, uncombined rows each", () => {
    const ranges = [range(0, 20_000), range(10_000, 30_000), range(50_000, 70_000)];
    expect(totalSelected(ranges, 60_000, true)).toBe(40_000);
    expect(totalSelected(ranges, 60_000, false)).toBe(50_000);
  });
});

describe("a new row", () => {
  it.each<[string, ReturnType<typeof range>[], number | null, TimeRow]>([
    ["unknown duration", [range(0, 20_000)], null, row("", "")],
    ["no rows yet", [], 60_000, row("00:00:00", "00:00:30")],
    ["after the latest end", [range(0, 20_000)], 60_000, row("00:00:20", "00:00:50")],
    ["clipped to the recording", [range(0, 45_000), range(0, 10_000)], 60_000, row("00:00:45", "00:01:00")],
    ["under a second left", [range(10_000, 59_500)], 60_000, row("", "")],
    ["exactly a second left", [range(10_000, 59_000)], 60_000, row("00:00:59", "00:01:00")],
  ])("%s", (_, ranges, duration, expected) => expect(newRow(ranges, duration)).toEqual(expected));
});

describe("moving a range", () => {
  const r = range(10_000, 20_000);
  it.each<[Grip, number, ReturnType<typeof range>]>([
    ["start", -3000, range(7000, 20_000)],
    ["start", -20_000, range(0, 20_000)],
    ["start", 50_000, range(19_000, 20_000)],
    ["end", 5000, range(10_000, 25_000)],
    ["end", -50_000, range(10_000, 11_000)],
    ["end", 100_000, range(10_000, 60_000)],
    ["block", 5000, range(15_000, 25_000)],
    ["block", -50_000, range(0, 10_000)],
    ["block", 100_000, range(50_000, 60_000)],
  ])("%s by %d", (grip, d, expected) => expect(moveRange(r, grip, d, 60_000)).toEqual(expected));

  it("zooms by 1.6 between 1 and 64", () => {
    expect(zoomIn(1)).toBeCloseTo(1.6);
    expect(zoomIn(50)).toBe(64);
    expect(zoomOut(1.2)).toBe(1);
    expect(zoomOut(64)).toBeCloseTo(40);
  });
});
