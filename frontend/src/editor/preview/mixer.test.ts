import type { EditorView } from "../model/view";
import { PreviewMixer, type MixSource, type PreviewGraph, type Sound } from "./mixer";
import { PreviewPlayer } from "./player";
import { previewSound } from "./sound";
import { FakeClock, FakeMedia, piece, viewOf } from "./test_media";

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

/** A take heard from 1 s to 3 s of the clip, and a looping bed; the decks at full and a quarter during overlaps. */
class FakeMix implements MixSource {
  extra: Sound[] = [];
  asked: { current: string | null; leaving: string | null; progress: number }[] = [];
  sounds(_view: EditorView, _pieces: unknown, _clipMs: number, t: number): Sound[] {
    const inside = t >= 1000 && t < 3000;
    return [
      { key: "layer:/m/take.wav@0", url: "asset:///m/take.wav", fileMs: inside ? t - 1000 : null, gain: inside ? 0.5 : 0, loops: false },
      { key: "bed:/m/bed.mp3", url: "asset:///m/bed.mp3", fileMs: t, gain: 0.25, loops: true },
      ...this.extra,
    ];
  }
  deckGains(current: { clipId: string | null } | null, leaving: { clipId: string | null } | null, progress: number) {
    this.asked.push({ current: current?.clipId ?? null, leaving: leaving?.clipId ?? null, progress });
    return { current: 0.8, leaving: leaving ? 0.2 : 0 };
  }
}

function setUp(view: EditorView = viewOf([piece("a", 0, 9000)]), seconds = 4) {
  const clock = new FakeClock();
  const player = new PreviewPlayer(clock, () => undefined);
  const decks = [new FakeMedia(), new FakeMedia()];
  const graph = new FakeGraph();
  const mix = new FakeMix();
  const mixer = new PreviewMixer(graph, mix, () => SOURCE, () => {
    const m = new FakeMedia();
    m.duration = seconds;
    return m as unknown as HTMLAudioElement;
  });
  player.replace(view);
  player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
  player.attachMixer(mixer);
  const el = (key: string) => mixer.element(key) as unknown as FakeMedia;
  return { player, decks, graph, mix, mixer, el, clock };
}

test("every sound is kept by its key, positioned, and played only while the player moves", () => {
  const { player, mixer, el, graph } = setUp();
  player.seek(2000);
  expect(mixer.keys().sort()).toEqual(["bed:/m/bed.mp3", "layer:/m/take.wav@0"]);
  const take = el("layer:/m/take.wav@0");
  expect(take.crossOrigin).toBe("anonymous");
  expect(take.currentTime).toBe(1);
  expect(take.paused).toBe(true);
  player.play();
  expect(take.paused).toBe(false);
  expect(graph.gains.get(take)).toBe(0.5);
  expect(graph.members.size).toBe(1);
  player.seek(3500); // past the take's range
  expect(take.paused).toBe(true);
  player.pause();
  expect(el("bed:/m/bed.mp3").paused).toBe(true);
  expect(graph.members.size).toBe(0);
});

test("a looping sound sits at its file time modulo its length; a sound past its end stops", () => {
  const { player, el, mix } = setUp();
  mix.extra = [{ key: "layer:/m/short.wav@0", url: "asset:///m/short.wav", fileMs: 5000, gain: 1, loops: false }];
  player.seek(6500);
  player.play();
  expect(el("bed:/m/bed.mp3").currentTime).toBe(2.5);
  expect(el("bed:/m/bed.mp3").paused).toBe(false);
  expect(el("layer:/m/short.wav@0").paused).toBe(true);
});

test("a sound is re-seeked only when more than 80 ms off, and plays at the player's rate", () => {
  const { player, el } = setUp();
  player.seek(2000);
  const take = el("layer:/m/take.wav@0");
  const seeks = take.seeks.length;
  player.seek(2070);
  expect(take.seeks.length).toBe(seeks);
  player.seek(2090);
  expect(take.seeks.length).toBe(seeks + 1);
  player.setRate(1.5);
  player.play();
  expect(take.playbackRate).toBe(1.5);
});

test("a sound no longer listed is released; one whose address changes is made again", () => {
  const { player, mixer, mix, graph } = setUp();
  mix.extra = [{ key: "broll:/m/b.mp4@0", url: "asset:///m/b.mp4", fileMs: 0, gain: 1, loops: false }];
  player.seek(100);
  const broll = mixer.element("broll:/m/b.mp4@0") as unknown as FakeMedia;
  mix.extra = [];
  player.seek(200);
  expect(mixer.keys()).not.toContain("broll:/m/b.mp4@0");
  expect(broll.src).toBe("");
  expect(broll.paused).toBe(true);
  expect(graph.released).toContain(broll);
});

test("a failed sound is not tried again until its address changes", () => {
  const { player, el, mixer, mix } = setUp();
  player.seek(1500);
  const take = el("layer:/m/take.wav@0");
  take.fail();
  player.play();
  expect(take.paused).toBe(true);
  const sounds = mix.sounds.bind(mix);
  mix.sounds = (...args) => sounds(...args).map((s) => (s.key.startsWith("layer") ? { ...s, url: "asset:///m/take-2.wav" } : s));
  player.seek(1600);
  const again = mixer.element("layer:/m/take.wav@0") as unknown as FakeMedia;
  expect(again).not.toBe(take);
  expect(again.paused).toBe(false);
});

test("sound of the recording itself plays from the recording's address", () => {
  const { player, mix, el } = setUp();
  mix.extra = [{ key: "detached:recording", url: null, fileMs: 400, gain: 1, loops: false }];
  player.seek(100);
  expect(el("detached:recording").src).toBe(SOURCE);
});

test("the decks' gains go to the live and the leaving deck; the waiting deck is silent", () => {
  const view = viewOf([piece("a", 0, 4000), piece("b", 10_000, 13_000, { transition: { kind: "crossfade", ms: 1000 } })]);
  const { player, graph, mix } = setUp(view);
  for (const deck of player.decks()) deck.ready = true;
  player.seek(3250);
  const frames = player.frames();
  expect(mix.asked.at(-1)).toEqual({ current: "b", leaving: "a", progress: 0.25 });
  expect(graph.gains.get(frames.current!.element)).toBe(0.8);
  expect(graph.gains.get(frames.leaving!.element)).toBe(0.2);
  player.seek(500);
  const waiting = player.decks().find((d) => d.element !== player.frames().current!.element)!;
  expect(graph.gains.get(waiting.element)).toBe(0);
});

test("a deck loaded again without cross-origin plays by its own volume, never through the graph", () => {
  const { player, decks, graph } = setUp();
  decks[0].fail();
  player.decks()[0].ready = true;
  player.seek(100);
  expect(graph.routed).not.toContain(decks[0]);
  expect(graph.gains.has(decks[0])).toBe(false);
  expect(decks[0].volume).toBeCloseTo(0.8 * 0.5, 6);
});

test("a deck is routed only once it has loaded", () => {
  const { player, decks, graph } = setUp();
  player.seek(100);
  expect(graph.routed).not.toContain(decks[0]);
  player.decks()[0].ready = true;
  player.seek(200);
  expect(graph.routed.filter((e) => e === decks[0])).toHaveLength(1);
  player.seek(300);
  expect(graph.routed.filter((e) => e === decks[0])).toHaveLength(1);
});

test("over the shared graph the preview volume sets the monitor and the volume of a deck outside the graph", () => {
  const volumes: number[] = [];
  const routed: unknown[] = [];
  const shared = {
    route: (e: HTMLMediaElement) => (routed.push(e), true),
    setGain: () => undefined,
    release: () => undefined,
    join: () => undefined,
    leave: () => undefined,
    setVolume: (v: number) => volumes.push(v),
  };
  const sound = previewSound(shared, new FakeMix(), () => SOURCE);
  const player = new PreviewPlayer(new FakeClock(), () => undefined);
  const decks = [new FakeMedia(), new FakeMedia()];
  player.replace(viewOf([piece("a", 0, 9000)]));
  player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
  sound.setVolume(0.25);
  player.attachMixer(sound.mixer(player));
  decks[0].fail();
  player.decks()[0].ready = true;
  player.seek(100);
  expect(volumes).toEqual([0.25]);
  expect(routed).not.toContain(decks[0]);
  expect(decks[0].volume).toBeCloseTo(0.8 * 0.25, 6);
});

test("a sound playing through the graph runs ahead as far as the deck does, and is not re-seeked for it", () => {
  const { player, decks, el, clock } = setUp();
  player.seek(1500);
  player.play();
  const take = el("layer:/m/take.wav@0");
  const deck = decks.find((d) => !d.paused)!;
  const seeks = take.seeks.length;
  // 200 ms on: the deck shows 1.7 s, and both its own time and the take's read 1.1 s further.
  deck.present(1.7);
  deck.advance(2.8);
  take.advance(0.7 + 1.1);
  clock.tick(200);
  expect(player.snapshot()).toBe(1700);
  expect(take.seeks.length).toBe(seeks);
  // 400 ms on, the take has run 300 ms further than the deck: put back where the playhead is.
  deck.present(1.9);
  deck.advance(3.0);
  take.advance(0.9 + 1.1 + 0.3);
  clock.tick(200);
  expect(take.seeks.length).toBe(seeks + 1);
  expect(take.currentTime).toBeCloseTo(0.9, 6);
});
