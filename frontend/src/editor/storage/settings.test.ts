import { afterEach, describe, expect, it, vi } from "vitest";
import {
  previewScale,
  readClipView,
  readFillers,
  readLocks,
  readPreferences,
  readShortcuts,
  readSize,
  writeClipView,
  writeFillers,
  writeGuide,
  writeLocks,
  writePreference,
  writeShortcuts,
  writeSize,
  type Preferences,
} from "./settings";

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

const DEFAULTS: Preferences = {
  snapping: true,
  followPlayhead: true,
  trimMode: "trim",
  collapsed: [],
  preview: "auto",
  playbackRate: 1,
  looping: false,
  volume: 1,
  muted: false,
  canvasZoom: "fit",
  guides: { platform: false, safeAreas: false, thirds: false, grid: false, centre: false },
  exportChoice: null,
};

describe("preferences as read", () => {
  it("gives the defaults on a first start", () => {
    expect(readPreferences()).toEqual(DEFAULTS);
  });

  it.each<[key: string, stored: string, reads: Partial<Preferences>]>([
    ["snapping", "false", { snapping: false }],
    ["snapping", "TRUE", { snapping: false }],
    ["snapping", "yes", { snapping: false }],
    ["followPlayhead", "false", { followPlayhead: false }],
    ["playback.loop", "true", { looping: true }],
    ["playback.loop", "1", { looping: false }],
    ["playback.muted", "true", { muted: true }],
    ["timeline.trimMode", "slide", { trimMode: "slide" }],
    ["timeline.trimMode", "cut", { trimMode: "trim" }],
    ["timeline.collapsed", '["music","lanes","audio",3]', { collapsed: ["music", "audio"] }],
    ["timeline.collapsed", '{"video":true}', { collapsed: [] }],
    ["timeline.collapsed", "[video", { collapsed: [] }],
    ["preview", "quarter", { preview: "quarter" }],
    ["preview", "Half", { preview: "auto" }],
    ["playback.rate", "9", { playbackRate: 4 }],
    ["playback.rate", "fast", { playbackRate: 1 }],
    ["playback.rate", "0.1", { playbackRate: 0.25 }],
    ["playback.rate", "", { playbackRate: 1 }],
    ["playback.rate", "1.5", { playbackRate: 1.5 }],
    ["playback.volume", "-2", { volume: 0 }],
    ["playback.volume", "3", { volume: 1 }],
    ["playback.volume", "loud", { volume: 1 }],
    ["playback.volume", "0.4", { volume: 0.4 }],
    ["canvas.zoom", "2", { canvasZoom: 2 }],
    ["canvas.zoom", "1", { canvasZoom: 1 }],
    ["canvas.zoom", "3", { canvasZoom: "fit" }],
    ["canvas.zoom", "1.0", { canvasZoom: "fit" }],
    ["guides.thirds", "true", { guides: { ...DEFAULTS.guides, thirds: true } }],
    ["guides.centre", "true", { guides: { ...DEFAULTS.guides, centre: true } }],
    ["export.choice", "", { exportChoice: null }],
    ["export.choice", "youtube-1080", { exportChoice: "youtube-1080" }],
  ])("tolvo.editor.%s holding %j", (key, stored, reads) => {
    localStorage.setItem(`tolvo.editor.${key}`, stored);
    expect(readPreferences()).toEqual({ ...DEFAULTS, ...reads });
  });
});

describe("preferences as written", () => {
  it.each<[write: () => void, key: string, stored: string]>([
    [() => writePreference("snapping", false), "snapping", "false"],
    [() => writePreference("muted", true), "playback.muted", "true"],
    [() => writePreference("trimMode", "roll"), "timeline.trimMode", "roll"],
    [() => writePreference("collapsed", ["text", "sfx"]), "timeline.collapsed", '["text","sfx"]'],
    [() => writePreference("volume", 1.7), "playback.volume", "1"],
    [() => writePreference("volume", -0.5), "playback.volume", "0"],
    [() => writePreference("playbackRate", 2), "playback.rate", "2"],
    [() => writePreference("canvasZoom", 2), "canvas.zoom", "2"],
    [() => writePreference("canvasZoom", "fit"), "canvas.zoom", "fit"],
    [() => writePreference("exportChoice", null), "export.choice", ""],
    [() => writePreference("preview", "half"), "preview", "half"],
    [() => writeGuide("safeAreas", true), "guides.safeAreas", "true"],
  ])("%#: stores tolvo.editor.%s as %j", (write, key, stored) => {
    write();
    expect(localStorage.getItem(`tolvo.editor.${key}`)).toBe(stored);
  });

  it("keeps the last drag mode when cut mode is entered, so a reload starts in it", () => {
    writePreference("trimMode", "slip");
    writePreference("trimMode", "cut" as never);
    expect(readPreferences().trimMode).toBe("slip");
  });

  it("round-trips every preference", () => {
    const chosen: Omit<Preferences, "guides"> = {
      snapping: false,
      followPlayhead: false,
      trimMode: "slide",
      collapsed: ["video", "captions"],
      preview: "full",
      playbackRate: 0.5,
      looping: true,
      volume: 0.25,
      muted: true,
      canvasZoom: 1,
      exportChoice: "tiktok",
    };
    for (const [name, value] of Object.entries(chosen)) writePreference(name as keyof typeof chosen, value as never);
    expect(readPreferences()).toEqual({ ...DEFAULTS, ...chosen });
  });
});

describe("per-clip and per-panel values", () => {
  it.each<[stored: string, reads: string[]]>([
    ['["video","nope"]', ["video"]],
    ['["broll","overlay","voiceover"]', ["broll", "overlay", "voiceover"]],
    ['"video"', []],
    ["null", []],
    ["{{", []],
  ])("locked lanes stored as %s read as %j", (stored, reads) => {
    localStorage.setItem("tolvo.editor.locks.clip-7", stored);
    expect(readLocks("clip-7")).toEqual(reads);
    expect(readLocks("clip-8")).toEqual([]);
  });

  it("never keeps locks or a timeline view for a clip without an id", () => {
    writeLocks("", ["video"]);
    writeClipView("", { atMs: 10, zoom: 2 });
    expect(localStorage.length).toBe(0);
    writeLocks("c1", ["music", "bogus" as never]);
    expect(localStorage.getItem("tolvo.editor.locks.c1")).toBe('["music"]');
  });

  it.each<[stored: string, reads: Record<string, string[]>]>([
    ['["x"]', {}],
    ['{"playback.toggle":["K",3]}', { "playback.toggle": ["K"] }],
    ['{"a":"K","b":["Mod+B"],"c":null}', { b: ["Mod+B"] }],
    ['"K"', {}],
    ["null", {}],
    ["not json", {}],
  ])("shortcuts stored as %s read as %j", (stored, reads) => {
    localStorage.setItem("tolvo.editor.shortcuts", stored);
    expect(readShortcuts()).toEqual(reads);
  });

  it("writes shortcut overrides that read back the same", () => {
    writeShortcuts({ "edit.undo": ["Mod+Z", "Alt+Z"], "edit.redo": [] });
    expect(readShortcuts()).toEqual({ "edit.undo": ["Mod+Z", "Alt+Z"], "edit.redo": [] });
  });

  it.each<[panel: "transcript" | "inspector" | "tracks", stored: string | null, reads: number]>([
    ["tracks", "5000", 640],
    ["tracks", "10", 120],
    ["tracks", null, 320],
    ["tracks", "wide", 320],
    ["transcript", null, 288],
    ["transcript", "300.6", 301],
    ["transcript", "100", 220],
    ["inspector", "600", 560],
    ["inspector", "400", 400],
  ])("%s size stored as %j reads as %d", (panel, stored, reads) => {
    if (stored !== null) localStorage.setItem(`tolvo.editor.size.${panel}`, stored);
    expect(readSize(panel)).toBe(reads);
  });

  it("writes panel sizes rounded", () => {
    writeSize("inspector", 301.4);
    expect(localStorage.getItem("tolvo.editor.size.inspector")).toBe("301");
  });

  it.each<[stored: string, reads: { atMs: number; zoom: number } | null]>([
    ['{"atMs":1500,"zoom":3}', { atMs: 1500, zoom: 3 }],
    ['{"atMs":-40,"zoom":0.5}', { atMs: 0, zoom: 0.5 }],
    ['{"atMs":"1500","zoom":3}', null],
    ['{"atMs":1500}', null],
    ['{"atMs":1500,"zoom":null}', null],
    ["[1500,3]", null],
    ["1500", null],
    ["{", null],
  ])("timeline view stored as %s", (stored, reads) => {
    localStorage.setItem("tolvo.editor.view.c9", stored);
    expect(readClipView("c9")).toEqual(reads);
  });

  it("writes a clip's timeline view that reads back", () => {
    writeClipView("c9", { atMs: 2500.5, zoom: 1.25 });
    expect(readClipView("c9")).toEqual({ atMs: 2500.5, zoom: 1.25 });
  });

  it.each<[stored: string | null, reads: string]>([
    [null, "um, uh, erm, ah, er, hmm, like, basically, actually, literally, honestly"],
    ["   ", "um, uh, erm, ah, er, hmm, like, basically, actually, literally, honestly"],
    ["Um, , LIKE!", "Um, , LIKE!"],
  ])("filler list stored as %j", (stored, reads) => {
    if (stored !== null) writeFillers(stored);
    expect(readFillers()).toBe(reads);
  });
});

it.each<[quality: "auto" | "full" | "half" | "quarter", playing: number, paused: number]>([
  ["auto", 0.5, 1],
  ["full", 1, 1],
  ["half", 0.5, 0.5],
  ["quarter", 0.25, 0.25],
])("preview quality %s decodes at %d playing and %d paused", (quality, playing, paused) => {
  expect([previewScale(quality, true), previewScale(quality, false)]).toEqual([playing, paused]);
});

describe("storage that fails", () => {
  it.each([
    ["throws on every call", () => { throw new DOMException("denied", "SecurityError"); }],
    ["is full", () => { throw new DOMException("full", "QuotaExceededError"); }],
  ])("gives the defaults and drops writes silently when storage %s", (_name, fail) => {
    localStorage.setItem("tolvo.editor.snapping", "false");
    localStorage.setItem("tolvo.editor.size.tracks", "500");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(fail);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(fail);
    expect(readPreferences()).toEqual(DEFAULTS);
    expect(readSize("tracks")).toBe(320);
    expect(readShortcuts()).toEqual({});
    expect(readFillers()).toMatch(/^um, uh/);
    expect(() => {
      writePreference("snapping", true);
      writeSize("tracks", 200);
      writeLocks("c1", ["video"]);
      writeClipView("c1", { atMs: 1, zoom: 1 });
      writeShortcuts({ a: ["K"] });
    }).not.toThrow();
  });

  it("gives the defaults when there is no local storage at all", () => {
    vi.spyOn(globalThis, "localStorage", "get").mockReturnValue(undefined as never);
    expect(readPreferences()).toEqual(DEFAULTS);
    expect(() => writePreference("muted", true)).not.toThrow();
  });
});
