// @vitest-environment node
import { formatTimecode, parseTimecode, snapToFrame } from "./time";

describe("frame snapping", () => {
  it.each<[number, number | null, number]>([
    [1234.4, null, 1234],
    [1234.6, 0, 1235],
    [1010, 25, 1000],
    [1021, 25, 1040],
    [1016, 30, 1000],
    [1018, 30, 1033],
  ])("%f ms at %s fps snaps to %i", (t, rate, expected) => {
    expect(snapToFrame(t, rate)).toBe(expected);
  });
});

describe("timecodes", () => {
  it.each<[number, number | null, string]>([
    [3_723_456, null, "01:02:03.456"],
    [-500, null, "00:00:00.000"],
    [59_999.6, null, "00:01:00.000"],
    [1040, 25, "00:00:01:01"],
    [0, 25, "00:00:00:00"],
    [999, 30, "00:00:01:00"], // 29.97 frames round to a whole second
    [1001, 29.97, "00:00:01:00"],
    [3_600_000, 60, "01:00:00:00"],
  ])("%f ms at %s fps is %s", (t, rate, text) => {
    expect(formatTimecode(t, rate)).toBe(text);
  });

  it.each<[string, number | null, number | null]>([
    ["01:02:03.456", null, 3_723_456],
    ["90", null, 90_000],
    ["1:30", null, 90_000],
    ["75:00", null, 4_500_000],
    ["2.5", null, 2500],
    [" 00:00:01:01 ", 25, 1040],
    ["00:00:01:00", 29.97, 1001],
    ["00:00:01:01", null, null],
    ["00:00:01:25", 25, null],
    ["00:00:60:00", 25, null],
    ["00:60:00:00", 25, null],
    ["00:00:01.5:00", 25, null],
    ["1:60", null, null],
    ["1.5:00", null, null],
    ["1:2:3:4:5", 25, null],
    ["", null, null],
    ["-5", null, null],
    ["1e3", null, null],
    ["a:b", null, null],
  ])("%j at %s fps reads as %s", (text, rate, ms) => {
    expect(parseTimecode(text, rate)).toBe(ms);
  });

  it.each([[25], [29.97], [30], [60]])("reads back what it writes at %s fps", (rate) => {
    for (const ms of [0, 40, 1001, 61_234, 3_599_960]) {
      const text = formatTimecode(ms, rate);
      expect(formatTimecode(parseTimecode(text, rate)!, rate)).toBe(text);
    }
  });
});
