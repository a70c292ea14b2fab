import { describe, expect, it } from "vitest";
import {
  format_ago,
  format_clock,
  format_count,
  format_dimensions,
  format_duration,
  format_hms,
  format_percent,
  format_range,
  format_size,
  join_facts,
  type Fact,
} from "./format";

// The script runs the tests with TZ=UTC; dates are written in an explicit locale.
it("runs in UTC", () => {
  expect(new Date(0).getTimezoneOffset()).toBe(0);
});

it.each([
  [0, "0 B"],
  [-5, "0 B"],
  [512, "512 B"],
  [1023, "1023 B"],
  [1024, "1.0 KB"],
  [1536, "1.5 KB"],
  [12.5 * 1024 * 1024, "12.5 MB"],
  [1_073_741_824, "1.0 GB"],
  [1024 ** 4, "1.0 TB"],
  [1024 ** 5, "1024.0 TB"],
])("format_size(%d) is %s", (bytes, text) => {
  expect(format_size(bytes)).toBe(text);
});

describe("format_ago", () => {
  const now = Date.UTC(2024, 5, 15, 12, 0, 0);
  const s = 1000;
  const m = 60 * s;
  it.each([
    ["in the future", now + 10 * m, "just now"],
    ["29 s ago", now - 29 * s, "just now"],
    ["31 s ago", now - 31 * s, "1m ago"],
    ["59.4 min ago", now - 59.4 * m, "59m ago"],
    ["59.6 min ago", now - 59.6 * m, "1h ago"],
    ["23 h ago", now - 23 * 60 * m, "23h ago"],
    ["23.6 h ago", now - 23.6 * 60 * m, "6/14/2024"],
    ["three days ago", Date.UTC(2024, 5, 12, 9, 30), "6/12/2024"],
  ])("%s", (_, at, text) => {
    expect(format_ago(at, now, "en-US")).toBe(text);
  });

  it("writes old dates in the locale's form", () => {
    expect(format_ago(Date.UTC(2024, 0, 2), now, "de-DE")).toBe("2.1.2024");
    expect(format_ago(Date.UTC(2024, 0, 2), now, "en-GB")).toBe("02/01/2024");
  });
});

it.each([
  [0, "0:00", "0s", "00:00:00"],
  [-3000, "0:00", "0s", "00:00:00"],
  [499, "0:00", "0s", "00:00:00"],
  [500, "0:01", "1s", "00:00:01"],
  [59_400, "0:59", "59s", "00:00:59"],
  [59_500, "1:00", "1m", "00:01:00"],
  [89_000, "1:29", "1m", "00:01:29"],
  [90_000, "1:30", "2m", "00:01:30"],
  [3_599_000, "59:59", "60m", "00:59:59"],
  [3_600_000, "1:00:00", "1h 0m", "01:00:00"],
  [3_725_000, "1:02:05", "1h 2m", "01:02:05"],
  [7_170_000, "1:59:30", "2h 0m", "01:59:30"],
  [36_000_000 * 11, "110:00:00", "110h 0m", "110:00:00"],
])("%d ms: clock %s, duration %s, hms %s", (ms, clock, duration, hms) => {
  expect([format_clock(ms), format_duration(ms), format_hms(ms)]).toEqual([clock, duration, hms]);
});

it.each([
  [30_000, 45_000, "under a minute"],
  [0, 59_999, "under a minute"],
  [60_000, 150_000, "1\u20133 min"],
  [150_000, 60_000, "1\u20133 min"],
  [0, 60_000, "1 min"],
  [-90_000, 120_000, "1\u20132 min"],
  [600_000, 600_000, "10 min"],
  [600_001, 600_001, "10\u201311 min"],
  [3_000_000, 5_399_999, "50\u201390 min"],
  [5_400_000, 7_200_000, "1\u20132 h"],
  [60_000, 5_400_000, "1\u20132 h"],
  [7_200_000, 7_200_000, "2 h"],
])("format_range(%d, %d) is %s", (a, b, text) => {
  expect(format_range(a, b)).toBe(text);
});

it.each([
  [0, "0%"],
  [0.004, "0%"],
  [0.005, "1%"],
  [0.5, "50%"],
  [0.999, "100%"],
  [1.7, "100%"],
  [-0.2, "0%"],
])("format_percent(%d) is %s", (fraction, text) => {
  expect(format_percent(fraction)).toBe(text);
});

it.each([
  [1, "clip", undefined, "1 clip"],
  [0, "clip", undefined, "0 clips"],
  [2, "clip", undefined, "2 clips"],
  [3, "match", "matches", "3 matches"],
  [1, "match", "matches", "1 match"],
])("format_count(%d, %s, %s) is %s", (count, word, plural, text) => {
  expect(format_count(count, word, plural)).toBe(text);
});

it("format_dimensions", () => {
  expect(format_dimensions(1920, 1080)).toBe("1920\u00d71080");
});

it.each([
  [["1080p", "30 fps", "12.5 MB"], "1080p \u00b7 30 fps \u00b7 12.5 MB"],
  [[null, "a", false, "", undefined, "b"], "a \u00b7 b"],
  [[0, "clips"], "0 \u00b7 clips"],
  [[null, false], ""],
] as [Fact[], string][])("join_facts(%j) is %j", (facts, text) => {
  expect(join_facts(facts)).toBe(text);
});
