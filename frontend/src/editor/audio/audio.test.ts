import { describe, expect, it, vi } from "vitest";
import type { EditorView, Mix, Overlay, SoundLayer } from "../model/view";
import type { PlayPiece } from "../model/timeline/pieces";
import { NEUTRAL_COLOUR } from "../model/change";
import { dragFadeIn, dragFadeOut, dragPointDb } from "./drag";
import { envelopeDb, fadeAt, gainOf, layerGain } from "./gains";
import { AudioGraph, type ContextLike } from "./graph";
import { newLayer, pointRefusal, POINT_REFUSALS, withPointAt } from "./layers";
import { meterLevel, meterStep } from "./meter";
import { deckGains, soundsAt, type SoundsView } from "./sounds";
import { fakeAudioContext } from "./test_context";

const bus = (gainDb = 0, muted = false) => ({ gainDb, muted });
const MIX: Mix = { speech: bus(), voiceover: bus(), music: bus(), effects: bus() };

const layer = (l: Partial<SoundLayer>): SoundLayer => ({
  id: "layer-1",
  kind: "voiceover",
  path: "/s/take.wav",
  url: "asset://take.wav",
  range: { start: 0, end: 4_000 },
  fromMs: 0,
  gainDb: 0,
  fadeInMs: 0,
  fadeOutMs: 0,
  muted: false,
  envelope: [],
  beatsMs: null,
  ...l,
});

const piece = (clip: { start: number; end: number }, fromMs: number): PlayPiece => ({
  clip,
  media: null,
  fromMs,
  clipId: null,
  framing: { kind: "auto" },
  audio: { kind: "linked" },
  transition: null,
  speed: 1,
  colour: { ...NEUTRAL_COLOUR },
});

const broll = {
  id: "overlay-1",
  kind: "video",
  path: "/m/b.mp4",
  url: "asset://b.mp4",
  fromMs: 0,
  keepAudio: true,
  range: { start: 0, end: 10_000 },
  opacity: 1,
  motion: { enter: "none", exit: "none", ms: 400 },
} as Overlay;

const view = (over: Partial<EditorView["audio"]> = {}, levelsDb: number[] = []): SoundsView => ({
  audio: {
    music: { path: "/s/bed.mp3", url: "asset://bed.mp3", gainDb: -18, ducking: true, fadeInMs: 0, fadeOutMs: 0, beatsMs: null, durationMs: null },
    layers: [layer({ kind: "voiceover" }), layer({ id: "layer-2", kind: "music", path: "/s/cue.mp3" })],
    mix: MIX,
    cleanup: { denoise: false, enhance: false, compress: false, normalize: false },
    speechGainDb: 0,
    ...over,
  },
  overlays: [broll],
  waveform: { windowMs: 100, levelsDb, detail: null },
  source: { spanStartMs: 1_000 } as EditorView["source"],
  media: [],
});

describe("gains", () => {
  it("plays −3 dB at 500 ms between points at −6 and 0 dB", () => {
    const l = layer({ envelope: [{ atMs: 1_000, gainDb: 0 }, { atMs: 0, gainDb: -6 }] });
    expect(envelopeDb(l, 500)).toBeCloseTo(-3, 9);
    expect([envelopeDb(l, 0), envelopeDb(l, 3_000), envelopeDb(l, 4_500)]).toEqual([-6, 0, 0]);
    expect(layerGain(l, MIX, 500)).toBeCloseTo(gainOf(-3), 9);
  });

  it("keeps the later of two points at one time and clamps to −60..+12", () => {
    const l = layer({ envelope: [{ atMs: 0, gainDb: -90 }, { atMs: 200, gainDb: 40 }, { atMs: 200, gainDb: 6 }] });
    expect([envelopeDb(l, 0), envelopeDb(l, 200)]).toEqual([-60, 6]);
  });

  it.each([
    [-1, 0],
    [0, 0],
    [500, 0.5],
    [2_000, 1],
    [3_800, 0.5],
    [4_000, 0],
  ])("fades 1 s in and 400 ms out, at %d ms", (t, g) => {
    expect(fadeAt({ start: 0, end: 4_000 }, 1_000, 400, t)).toBeCloseTo(g, 9);
  });

  it("ducks the bed by 12 dB where the speech is above −35 dB", () => {
    // The recording's levels from the span's start, 100 ms each: loud for the first 300 ms.
    const v = view({}, [-20, -20, -20, -40, -40]);
    const pieces = [piece({ start: 0, end: 5_000 }, 1_000)];
    const bedAt = (t: number) => soundsAt(v, pieces, 5_000, t, null).find((s) => s.kind === "bed")!.gain;
    expect(bedAt(100)).toBeCloseTo(gainOf(-30), 9);
    expect(bedAt(400)).toBeCloseTo(gainOf(-18), 9);
    const plain = view({ music: { ...v.audio.music!, ducking: false } }, [-20, -20]);
    expect(soundsAt(plain, pieces, 5_000, 100, null).find((s) => s.kind === "bed")!.gain).toBeCloseTo(gainOf(-18), 9);
  });

  it("silences decks, takes and b-roll sound while the Music row is heard alone", () => {
    const v = view();
    const pieces = [piece({ start: 0, end: 5_000 }, 1_000)];
    const gains = Object.fromEntries(soundsAt(v, pieces, 5_000, 1_000, "music").map((s) => [s.kind + ":" + s.row, s.gain]));
    expect(gains).toEqual({ "layer:voiceover": 0, "layer:music": 1, "broll:sfx": 0, "bed:music": gainOf(-18) });
    expect(deckGains(pieces[0], null, 1, v, "music")).toEqual({ current: 0, leaving: 0 });
    expect(deckGains(pieces[0], pieces[0], 0.25, v, null)).toEqual({ current: 0.25, leaving: 0.75 });
  });

  it("silences the bed and every music cue with the Music channel muted, not the voiceover", () => {
    const v = view({ mix: { ...MIX, music: bus(0, true) } });
    const heard = soundsAt(v, [], 5_000, 1_000, null).filter((s) => s.gain > 0).map((s) => s.key);
    expect(heard).toEqual(["layer:/s/take.wav@0", "broll:/m/b.mp4@0"]);
  });
});

describe("layers and the timeline's drags", () => {
  it.each([
    ["fade in past the fade out", dragFadeIn, { fadeInMs: 3_000, fadeOutMs: 3_000 }, 500, 1_000],
    ["fade in below 0", dragFadeIn, { fadeInMs: 300, fadeOutMs: 0 }, -1_000, 0],
    ["fade in past 10 s", dragFadeIn, { fadeInMs: 0, fadeOutMs: 0, range: { start: 0, end: 60_000 } }, 20_000, 10_000],
    ["fade out leftwards", dragFadeOut, { fadeInMs: 1_000, fadeOutMs: 500 }, -1_200.4, 1_700],
    ["fade out into the fade in", dragFadeOut, { fadeInMs: 3_000, fadeOutMs: 0 }, -3_500, 1_000],
  ] as const)("%s", (_name, drag, l, d, ms) => {
    expect(drag(layer(l), d)).toBe(ms);
  });

  it.each([
    [-6, 2.76, -3],
    [0, 9, 6],
    [-29, -5, -30],
  ])("moves a point at %d dB by %d to %d", (from, by, to) => {
    expect(dragPointDb(from, by)).toBe(to);
  });

  it("refuses the 65th point and a point away from the sound", () => {
    const full = layer({ envelope: Array.from({ length: 64 }, (_, i) => ({ atMs: i * 10, gainDb: -1 })) });
    expect(pointRefusal(full, 2_000)).toBe(POINT_REFUSALS.full);
    expect(withPointAt(full, 2_000)).toBeNull();
    const short = layer({ range: { start: 1_000, end: 2_000 }, fromMs: 500 });
    expect(pointRefusal(short, 2_500)).toBe(POINT_REFUSALS.outside);
    const shaped = withPointAt({ ...short, envelope: [{ atMs: 500, gainDb: -6 }, { atMs: 1_500, gainDb: 0 }] }, 1_250);
    expect(shaped?.envelope).toEqual([{ atMs: 500, gainDb: -6 }, { atMs: 750, gainDb: -4.5 }, { atMs: 1_500, gainDb: 0 }]);
  });

  it.each([
    ["a voiceover 2 s before the end", 28_000, 10_000, { start: 28_000, end: 30_000 }],
    ["a file of unknown length", 1_000, null, { start: 1_000, end: 6_000 }],
    ["at the very end", 30_000, 3_000, null],
  ])("adds %s", (_name, at, durationMs, range) => {
    const added = newLayer([layer({ id: "layer-4" })], "voiceover", { path: "/s/v.wav", url: null, durationMs }, at, 30_000);
    if (range === null) expect(added).toBeNull();
    else expect(added).toMatchObject({ id: "layer-5", kind: "voiceover", range, fromMs: 0, gainDb: 0, envelope: [] });
  });
});

describe("the meter", () => {
  const frame = (amplitude: number) => new Float32Array(1_024).map((_, i) => (i % 2 ? amplitude : -amplitude));

  it.each([
    [1, 1],
    [10 ** (-24 / 20), 0.5],
    [10 ** (-60 / 20), 0],
    [0, 0],
  ])("reads a frame of amplitude %d as %d", (amplitude, level) => {
    expect(meterLevel(frame(amplitude))).toBeCloseTo(level, 6);
  });

  it("falls back by 0.86 a frame and rises at once", () => {
    expect(meterStep(1, frame(0))).toBe(0.86);
    expect(meterStep(0.86, frame(0))).toBe(0.74);
    expect(meterStep(0.1, frame(1))).toBe(1);
  });

  it("falls all the way to 0 in silence", () => {
    let shown = 0.05;
    for (let i = 0; i < 10; i += 1) shown = meterStep(shown, frame(0));
    expect(shown).toBe(0);
  });
});

describe("the audio graph", () => {
  const context = fakeAudioContext;

  it("routes an element once and glides its gain only when the target changes", () => {
    const ctx = context();
    const graph = new AudioGraph(ctx as unknown as ContextLike);
    const element = {} as HTMLMediaElement;
    expect(graph.route(element)).toBe(true);
    expect(graph.route(element)).toBe(true);
    expect(ctx.createMediaElementSource).toHaveBeenCalledTimes(1);
    const gain = ctx.createGain.mock.results.at(-1)!.value.gain;
    graph.setGain(element, 0.5);
    graph.setGain(element, 0.5);
    expect(gain.setTargetAtTime.mock.calls).toEqual([[0.5, 2, 0.015]]);
    expect(graph.analyser.fftSize).toBe(1_024);
    graph.setVolume(3);
    expect(graph.volume()).toBe(1);
    graph.setVolume(0.25);
    expect(graph.volume()).toBe(0.25);
  });

  it("resumes on the first play and suspends when the last player stops", async () => {
    const ctx = context();
    const graph = new AudioGraph(ctx as unknown as ContextLike);
    const [a, b] = [{}, {}];
    graph.join(a);
    await Promise.resolve();
    graph.join(b);
    graph.leave(a);
    expect([ctx.resume.mock.calls.length, ctx.suspend.mock.calls.length]).toEqual([1, 0]);
    graph.leave(b);
    expect(ctx.suspend).toHaveBeenCalledTimes(1);
  });

  it("hears silence once the context is suspended, and after a resume until a window of new samples is in", async () => {
    const ctx = context();
    const graph = new AudioGraph(ctx as unknown as ContextLike);
    // The analyser holds what it heard before the pause (a muted clip plays on).
    const stale = (buffer: Float32Array) => buffer.fill(0.5);
    graph.analyser.getFloatTimeDomainData = vi.fn(stale) as never;
    const window = 1_024 / 48_000;
    for (const round of [1, 2]) {
      const player = {};
      graph.join(player);
      await Promise.resolve();
      expect(graph.samples(new Float32Array(4).fill(0.9)), `resumed, round ${round}`).toEqual(new Float32Array(4));
      ctx.currentTime += window / 2;
      expect(graph.samples(new Float32Array(4).fill(0.9)), `half a window, round ${round}`).toEqual(new Float32Array(4));
      ctx.currentTime += window / 2;
      expect(graph.samples(new Float32Array(4)), `a window on, round ${round}`).toEqual(new Float32Array(4).fill(0.5));
      graph.leave(player);
      await Promise.resolve();
      expect(graph.samples(new Float32Array(4).fill(0.9)), `suspended, round ${round}`).toEqual(new Float32Array(4));
    }
  });

  it("routes an element in at the gain it is wanted at, with no glide from full", () => {
    const ctx = context();
    const graph = new AudioGraph(ctx as unknown as ContextLike);
    for (const [wanted, start] of [[0, 0], [0.3, 0.3], [Number.NaN, 0], [-1, 0]] as const) {
      const element = {} as HTMLMediaElement;
      graph.route(element, wanted);
      const gain = ctx.createGain.mock.results.at(-1)!.value.gain;
      expect(gain.value, `wanted ${wanted}`).toBe(start);
      graph.setGain(element, start);
      expect(gain.setTargetAtTime, `wanted ${wanted}`).not.toHaveBeenCalled();
    }
  });

  it("answers false for an element the context cannot take", () => {
    const ctx = context();
    ctx.createMediaElementSource.mockImplementation(() => {
      throw new Error("already connected");
    });
    expect(new AudioGraph(ctx as unknown as ContextLike).route({} as HTMLMediaElement)).toBe(false);
  });
});
