import { NEUTRAL_COLOUR } from "../model/change";
import type { EditorView, Overlay, SoundLayer } from "../model/view";
import { PreviewMixer, type MixGains, type PreviewGraph } from "./mixer";
import { PreviewPlayer } from "./player";
import { FakeClock, FakeMedia, media_item, piece, view_of } from "./test_media";

const SOURCE = "http://127.0.0.1:9/recording.mp4";

class FakeGraph implements PreviewGraph {
  gains = new Map<unknown, number>();
  routed: unknown[] = [];
  released: unknown[] = [];
  members = new Set<object>();
  route(element: HTMLMediaElement) {
    this.routed.push(element);
    return true;
  }
  setGain(element: HTMLMediaElement, gain: number) {
    this.gains.set(element, gain);
  }
  release(element: HTMLMediaElement) {
    this.released.push(element);
  }
  join(owner: object) {
    this.members.add(owner);
  }
  leave(owner: object) {
    this.members.delete(owner);
  }
  volume() {
    return 0.5;
  }
}

/** Every gain is the layer's own level, so the test reads which sound is which. */
const gains: MixGains = {
  layer: (_v, layer, t) => (t >= layer.range.start && t < layer.range.end ? 10 ** (layer.gainDb / 20) : 0),
  overlay: () => 0.7,
  music: () => 0.25,
  detached: () => 0.9,
};

const layer = (id: string, kind: string, path: string, start: number, end: number, more: Partial<SoundLayer> = {}): SoundLayer => ({
  id, kind, path, url: `asset://${path}`, range: { start, end }, fromMs: 0, gainDb: 0, fadeInMs: 0, fadeOutMs: 0,
  muted: false, envelope: [], beatsMs: null, ...more,
});

const broll = { id: "overlay-1", kind: "video", path: "/m/broll.mp4", url: "asset:///m/broll.mp4", keepAudio: true, range: { start: 0, end: 4000 }, fromMs: 500 } as Overlay;

function audio(view: EditorView, more: Partial<EditorView["audio"]> = {}): EditorView {
  return {
    ...view,
    overlays: [broll],
    audio: {
      music: { path: "/m/bed.mp3", url: "asset:///m/bed.mp3", gainDb: -18, ducking: true, fadeInMs: 0, fadeOutMs: 0, beatsMs: null, durationMs: 10_000 },
      layers: [layer("layer-1", "voiceover", "/m/take.wav", 1000, 3000, { gainDb: -6 }), layer("layer-2", "effect", "/m/pop.wav", 0, 500)],
      mix: { speech: { gainDb: 0, muted: false }, voiceover: { gainDb: 0, muted: false }, music: { gainDb: 0, muted: false }, effects: { gainDb: 0, muted: false } },
      cleanup: { denoise: false, enhance: false, compress: false, normalize: false },
      speechGainDb: 0,
      ...more,
    },
  } as EditorView;
}

function setUp(view: EditorView, seconds = 4) {
  const clock = new FakeClock();
  const player = new PreviewPlayer(clock, () => undefined);
  const decks = [new FakeMedia(), new FakeMedia()];
  const graph = new FakeGraph();
  const made: FakeMedia[] = [];
  const mixer = new PreviewMixer(graph, gains, () => SOURCE, () => {
    const m = new FakeMedia();
    m.duration = seconds;
    made.push(m);
    return m as unknown as HTMLAudioElement;
  });
  player.replace(view);
  player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
  player.attachMixer(mixer);
  const el = (key: string) => mixer.element(key) as unknown as FakeMedia;
  return { clock, player, decks, graph, mixer, made, el };
}

test("every sound is kept by its key, positioned, and played only while the player moves", () => {
  const { player, mixer, el, graph } = setUp(audio(view_of([piece("a", 0, 9000)])));
  player.seek(2000);
  expect(mixer.keys().sort()).toEqual(["layer:/m/pop.wav@0", "layer:/m/take.wav@0", "music:/m/bed.mp3", "overlay:/m/broll.mp4@500"]);
  expect(el("layer:/m/take.wav@0").currentTime).toBe(1);
  expect(el("overlay:/m/broll.mp4@500").currentTime).toBe(2.5);
  // The bed loops over its 4 s: 2 s into the clip is 2 s into the file; 6 s would be 2 s again.
  expect(el("music:/m/bed.mp3").currentTime).toBe(2);
  player.seek(6500);
  expect(el("music:/m/bed.mp3").currentTime).toBe(2.5);
  player.seek(2000);
  expect(el("layer:/m/take.wav@0").paused).toBe(true);
  player.play();
  expect(el("layer:/m/take.wav@0").paused).toBe(false);
  expect(el("layer:/m/pop.wav@0").paused).toBe(true); // its range is over
  expect(graph.gains.get(el("layer:/m/take.wav@0"))).toBeCloseTo(0.501, 3);
  expect(graph.members.size).toBe(1);
  player.pause();
  expect(el("layer:/m/take.wav@0").paused).toBe(true);
  expect(graph.members.size).toBe(0);
});

test("a sound is re-seeked only when more than 80 ms off", () => {
  const { player, el } = setUp(audio(view_of([piece("a", 0, 9000)])));
  player.seek(2000);
  const take = el("layer:/m/take.wav@0");
  const seeks = take.seeks.length;
  player.seek(2070);
  expect(take.seeks.length).toBe(seeks);
  player.seek(2090);
  expect(take.seeks.length).toBe(seeks + 1);
});

test("two layers of one file and start are numbered, and a sound no longer listed is released", () => {
  const view = audio(view_of([piece("a", 0, 9000)]));
  view.audio.layers.push(layer("layer-3", "voiceover", "/m/take.wav", 5000, 6000, { gainDb: -6 }));
  const { player, mixer, graph } = setUp(view);
  expect(mixer.keys()).toContain("layer:/m/take.wav@0#2");
  const second = mixer.element("layer:/m/take.wav@0#2") as unknown as FakeMedia;
  player.replace(audio(view_of([piece("a", 0, 9000)]), { layers: [] }));
  expect(mixer.keys().sort()).toEqual(["music:/m/bed.mp3", "overlay:/m/broll.mp4@500"]);
  expect(second.src).toBe("");
  expect(graph.released).toContain(second);
});

test("a soloed Music row silences the decks, the takes and the b-roll sound", () => {
  const { player, decks, graph, el } = setUp(audio(view_of([piece("a", 0, 9000)])));
  player.seek(2000);
  for (const deck of player.decks()) deck.ready = true;
  player.setSolo("music");
  expect(graph.gains.get(el("layer:/m/take.wav@0"))).toBe(0);
  expect(graph.gains.get(el("overlay:/m/broll.mp4@500"))).toBe(0);
  expect(graph.gains.get(el("music:/m/bed.mp3"))).toBe(0.25);
  for (const deck of decks) expect(graph.gains.get(deck)).toBe(0);
  player.setSolo(null);
  expect(graph.gains.get(decks[0])).toBe(1);
  expect(graph.gains.get(el("overlay:/m/broll.mp4@500"))).toBe(0.7);
});

test("during a transition the decks' sound crosses over with its progress", () => {
  const view = audio(view_of([piece("a", 0, 4000), piece("b", 10_000, 13_000, { transition: { kind: "crossfade", ms: 1000 }, colour: { ...NEUTRAL_COLOUR } })]), { speechGainDb: -6 });
  const { player, graph } = setUp(view);
  for (const deck of player.decks()) deck.ready = true;
  player.seek(3250);
  const frames = player.frames();
  const level = 10 ** (-6 / 20);
  expect(graph.gains.get(frames.current!.element)).toBeCloseTo(level * 0.25, 6);
  expect(graph.gains.get(frames.leaving!.element)).toBeCloseTo(level * 0.75, 6);
});

test("a muted speech channel or a piece without linked sound gives the decks no sound", () => {
  const view = audio(view_of([piece("a", 0, 4000, { audio: { kind: "muted" } })]));
  const { player, graph, decks } = setUp(view);
  for (const deck of player.decks()) deck.ready = true;
  player.seek(100);
  expect(graph.gains.get(decks[0])).toBe(0);
});

test("a deck loaded again without cross-origin plays by its own volume, never through the graph", () => {
  const { player, decks, graph } = setUp(audio(view_of([piece("a", 0, 9000)]), { speechGainDb: -6 }));
  decks[0].fail();
  player.decks()[0].ready = true;
  player.seek(100);
  expect(graph.routed).not.toContain(decks[0]);
  expect(decks[0].volume).toBeCloseTo(10 ** (-6 / 20) * 0.5, 6);
  expect(graph.gains.has(decks[0])).toBe(false);
});

test("detached sound: every piece's file stays loaded, the one under the playhead plays", () => {
  const detached = (start: number, end: number) => ({ kind: "detached" as const, media: "/m/voice.wav", sourceStartMs: start, sourceEndMs: end, gainDb: 0, fadeInMs: 0, fadeOutMs: 0 });
  const view = { ...view_of([piece("a", 0, 2000, { audio: detached(5000, 7000) }), piece("b", 0, 2000, { audio: detached(9000, 11_000) })], [media_item("/m/voice.wav")]), overlays: [] } as unknown as EditorView;
  const { player, el, graph } = setUp(audio(view, { layers: [], music: null }), 60);
  player.replace({ ...audio(view, { layers: [], music: null }), overlays: [] });
  player.seek(2500);
  const voice = el("detached:asset:///m/voice.wav");
  expect(voice.currentTime).toBe(9.5);
  expect(graph.gains.get(voice)).toBe(0.9);
});

test("a failed sound is not tried again until its address changes", () => {
  const { player, el, mixer } = setUp(audio(view_of([piece("a", 0, 9000)])));
  player.seek(1500);
  const take = el("layer:/m/take.wav@0");
  take.fail();
  player.play();
  expect(take.paused).toBe(true);
  const view = audio(view_of([piece("a", 0, 9000)]));
  view.audio.layers[0].url = "asset:///m/take-2.wav";
  player.replace(view);
  const again = mixer.element("layer:/m/take.wav@0") as unknown as FakeMedia;
  expect(again).not.toBe(take);
  expect(again.paused).toBe(false);
});
