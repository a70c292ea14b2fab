import type { EditorView } from "../model/view";
import { FRAME_FRESH_MS, FRAME_LAG_MS, FRAMELESS_MS, PreviewPlayer, RELOAD_MS, RESEEK_MS, RESTART_MS, RUN_SLACK_MS, SETTLE_MS } from "./player";
import { FakeClock, FakeMedia, mediaItem, piece, viewOf } from "./test_media";

const SOURCE = "http://127.0.0.1:9/recording.mp4";

function setUp(view = viewOf([piece("a", 10_000, 14_000), piece("b", 30_000, 33_000), piece("c", 50_000, 52_000)])) {
  const clock = new FakeClock();
  const logged: string[] = [];
  const player = new PreviewPlayer(clock, (m) => logged.push(m));
  const decks = [new FakeMedia(), new FakeMedia()] as const;
  player.replace(view);
  player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
  const live = () => decks[player.decks().findIndex((d) => d.element === player.frames().current?.element)];
  const other = () => decks.find((d) => d !== live())!;
  return { clock, player, decks, live, other, logged };
}

describe("seeking and cueing", () => {
  test.each([
    [0, 10_000, 30_000],
    [1_500, 11_500, 30_000],
    [4_000, 30_000, 50_000],
    [8_999, 51_999, null],
    [99_000, 52_000, null],
  ])("at %d ms the live deck shows file time %d and the other is cued at %s", (t, fileMs, cued) => {
    const { player, live, other } = setUp();
    player.seek(t);
    expect(live().currentTime * 1000).toBeCloseTo(fileMs, 6);
    expect(live().src).toBe(SOURCE);
    if (cued === null) expect(other().paused).toBe(true);
    else expect(other().currentTime * 1000).toBeCloseTo(cued, 6);
    expect(player.snapshot()).toBe(Math.min(t, 9_000));
  });

  test("a borrowed piece plays its media's proxy, else its file; a recording piece the recording", () => {
    const view = viewOf(
      [piece("a", 0, 1000), piece("b", 0, 1000, { media: "/m/proxied.mp4" }), piece("c", 0, 1000, { media: "/m/plain.mp4" })],
      [mediaItem("/m/proxied.mp4", { proxyUrl: "asset://proxy.mp4" }), mediaItem("/m/plain.mp4")],
    );
    const { player, live } = setUp(view);
    const addresses = [500, 1500, 2500].map((t) => (player.seek(t), live().src));
    expect(addresses).toEqual([SOURCE, "asset://proxy.mp4", "asset:///m/plain.mp4"]);
  });

  test("a deck is seeked only when more than 1 ms off", () => {
    const { player, live } = setUp();
    player.seek(1000);
    const seeks = live().seeks.length;
    player.seek(1000.9);
    expect(live().seeks.length).toBe(seeks);
    player.seek(1002);
    expect(live().seeks.length).toBe(seeks + 1);
  });

  test("a piece that carries on from the one before is not cued", () => {
    const { player, other } = setUp(viewOf([piece("a", 10_000, 12_000), piece("b", 12_000, 15_000), piece("c", 40_000, 41_000)]));
    player.seek(500);
    expect(other().seeks).toEqual([]);
    expect(other().src).toBe("");
  });
});

describe("a new document", () => {
  test("with only its words changed it neither seeks nor notifies; any other change does both", () => {
    const first = { ...viewOf([piece("a", 10_000, 14_000), piece("b", 30_000, 33_000)]), captions: { phrases: [] } } as unknown as EditorView;
    const { player, live } = setUp(first);
    player.seek(5_000);
    const heard: number[] = [];
    player.subscribe(() => heard.push(player.snapshot()));
    const seeks = live().seeks.length;

    const worded = { ...first, captions: { phrases: [{ range: { start: 0, end: 500 }, words: [] }] } } as unknown as EditorView;
    player.replace(worded);
    expect(heard).toEqual([]);
    expect(player.view()).toBe(worded);

    const recut = { ...worded, sequence: viewOf([piece("a", 10_000, 12_000), piece("b", 30_000, 33_000)]).sequence } as unknown as EditorView;
    player.replace(recut);
    expect(heard).toEqual([5_000]);
    expect(live().seeks.length).toBe(seeks + 1);
    expect(player.frames().current?.piece.clipId).toBe("b");
  });
});

describe("playing through pieces", () => {
  test("a continuing piece is adopted without a hand-over", () => {
    const { player, decks, clock, live } = setUp(viewOf([piece("a", 10_000, 12_000), piece("b", 12_000, 15_000), piece("c", 40_000, 41_000)]));
    player.play();
    const first = live();
    first.advance(12.2);
    clock.tick(2_200);
    expect(live()).toBe(first);
    expect(player.frames().current?.piece.clipId).toBe("b");
    expect(player.snapshot()).toBeCloseTo(2_200, 6);
    // Now the cut after the continuing piece is cued on the other deck.
    const waiting = decks.find((d) => d !== first)!;
    expect(waiting.currentTime * 1000).toBeCloseTo(40_000, 6);
    expect(first.paused).toBe(false);
  });

  test("at a cut the decks hand over: the cued deck goes live, the old one pauses, the piece after is cued", () => {
    const { player, clock, live } = setUp();
    player.play();
    const first = live();
    const second = player.decks().map((d) => d.element).find((e) => e !== first.asVideo()) as unknown as FakeMedia;
    first.advance(14.0);
    clock.tick(4_000);
    expect(live()).toBe(second);
    expect(second.paused).toBe(false);
    expect(first.paused).toBe(true);
    expect(first.currentTime * 1000).toBeCloseTo(50_000, 6);
    expect(player.snapshot()).toBe(4_000);
  });

  test("during a dissolve both decks play and the frames carry its progress", () => {
    const view = viewOf([piece("a", 10_000, 14_000), piece("b", 30_000, 33_000, { transition: { kind: "crossfade", ms: 1000 } })]);
    const { player, clock, live } = setUp(view);
    player.play();
    const first = live();
    first.advance(13.0);
    clock.tick(3_000);
    const second = live();
    expect(second).not.toBe(first);
    expect(first.paused).toBe(false);
    second.advance(30.5);
    clock.tick(500);
    const frames = player.frames();
    expect(frames.current?.piece.clipId).toBe("b");
    expect(frames.leaving?.piece.clipId).toBe("a");
    expect(frames.progress).toBeCloseTo(0.5, 6);
    // Past the overlap the leaving deck is paused.
    first.advance(14.01);
    second.advance(31.1);
    clock.tick(600);
    expect(first.paused).toBe(true);
    expect(player.frames().leaving).toBeNull();
  });

  test("seeking into an overlap loads the leaving piece at its own file time", () => {
    const view = viewOf([piece("a", 10_000, 14_000), piece("b", 30_000, 33_000, { transition: { kind: "wipe_left", ms: 1000 } })]);
    const { player, live, other } = setUp(view);
    player.seek(3_250);
    expect(live().currentTime * 1000).toBeCloseTo(30_250, 6);
    expect(other().currentTime * 1000).toBeCloseTo(13_250, 6);
    expect(player.frames().progress).toBeCloseTo(0.25, 6);
  });

  test.each([
    ["ahead of", 2.5], // a sound routed through the audio graph runs ahead by its lead
    ["behind", 0.4],
  ])("right after Play, before a frame comes, an element's time %s where Play was pressed holds the playhead there", (_name, stale) => {
    const { player, clock, live } = setUp(viewOf([piece("a", 0, 2_300), piece("b", 30_000, 40_000)]));
    player.seek(2_000);
    player.play();
    const first = live();
    first.advance(stale);
    clock.tick(16);
    // Neither a jump past the cut at 2.3 s nor one back.
    expect(live()).toBe(first);
    expect(player.snapshot()).toBeGreaterThanOrEqual(2_000);
    expect(player.snapshot()).toBeLessThanOrEqual(2_000 + 16 + RUN_SLACK_MS);
    first.advance(2.0);
    clock.tick(16);
    expect(player.snapshot()).toBe(2_000);
    first.advance(2.2);
    clock.tick(200);
    expect(player.snapshot()).toBe(2_200);
  });

  test("reaching the end sets the playhead to the clip's length and pauses", () => {
    const { player, clock, live } = setUp(viewOf([piece("a", 0, 2000)]));
    player.play();
    live().advance(1.965);
    clock.tick(1_965);
    expect(player.isPlaying()).toBe(false);
    expect(player.snapshot()).toBe(2000);
    expect(clock.waiting).toBe(0);
  });

  test("the watch loop marks a stall after 100 ms without movement", () => {
    const { player, clock, live } = setUp(viewOf([piece("a", 0, 9000)]));
    player.play();
    live().advance(0.5);
    clock.tick(500);
    expect(player.isMoving()).toBe(true);
    clock.tick(60);
    expect(player.isMoving()).toBe(true);
    clock.tick(60);
    expect(player.isMoving()).toBe(false);
    live().advance(0.6);
    clock.tick(16);
    expect(player.isMoving()).toBe(true);
    live().readyState = 2;
    live().advance(0.7);
    clock.tick(16);
    expect(player.isMoving()).toBe(false);
  });
});

describe("a deck that stands still while playing", () => {
  // WebKitGTK can leave the pipeline paused after play(): the element says it plays, its time stays.
  /** Plays from 1.5 s into a piece that starts 10 s into the recording; the clock ticks every 16 ms. */
  const standing = (state: Partial<FakeMedia> = {}) => {
    const set = setUp(viewOf([piece("a", 10_000, 19_000)]));
    set.player.seek(1_500);
    set.player.play();
    const deck = set.live();
    Object.assign(deck, state);
    const run = (ms: number) => {
      for (let t = 0; t < ms; t += 16) set.clock.tick(16);
    };
    return { ...set, deck, run, plays: deck.plays, loads: deck.loads };
  };

  test.each([
    ["with data to play", {}, true],
    ["waiting for data", { readyState: 2 }, false],
    ["seeking", { seeking: true }, false],
    ["failed", { error: { code: 3 } }, false],
    ["ended", { ended: true }, false],
  ])("%s is asked to play again, then loaded again at the playhead: %s", (_name, state, brought) => {
    const { deck, run, plays, loads, logged } = standing(state);
    run(RESTART_MS - 40);
    expect(deck.plays).toBe(plays);
    run(48);
    expect(deck.plays).toBe(brought ? plays + 1 : plays);
    expect(deck.loads).toBe(loads);
    run(RELOAD_MS - RESTART_MS);
    expect(deck.loads).toBe(brought ? loads + 1 : loads);
    expect(deck.plays).toBe(brought ? plays + 2 : plays);
    expect(logged).toHaveLength(brought ? 1 : 0);
    if (!brought) return;
    expect(deck.src).toBe(SOURCE);
    expect(deck.currentTime * 1000).toBeCloseTo(11_500, 6);
    expect(deck.paused).toBe(false);
    // Standing still again, it is brought back again, as often as it stands.
    run(RELOAD_MS + 32);
    expect(deck.loads).toBe(loads + 2);
  });

  test("loaded again, its first frame from the file's start moves no playhead, and a seek there that never ends is brought back", () => {
    const { player, deck, run, loads, logged } = standing();
    deck.holdSeeks = true;
    run(RELOAD_MS + 16);
    expect(deck.loads).toBe(loads + 1);
    deck.present(0);
    run(16);
    expect(player.snapshot()).toBeGreaterThanOrEqual(1_500);
    run(SETTLE_MS);
    expect(logged.at(-1)).toMatch(/did not settle at 11500 ms/);
    deck.settleSeek();
    deck.present(11.5);
    run(16);
    expect(player.shownMs()).toBe(11_500);
  });

  test("a deck whose time moves is never asked again, nor one the user paused", () => {
    const { player, clock, deck, plays, loads } = standing();
    for (let step = 1; step <= 30; step += 1) {
      deck.advance(11.5 + step * 0.1);
      clock.tick(100);
    }
    expect(deck.plays).toBe(plays);
    player.pause();
    clock.tick(RELOAD_MS * 2);
    expect([deck.plays, deck.loads, deck.paused]).toEqual([plays, loads, true]);
  });

  test("a deck whose own time moves while no frame comes is left to play", () => {
    const { clock, deck, plays, loads } = standing();
    deck.present(11.5);
    for (let step = 1; step <= 20; step += 1) {
      // Its time creeps on by less than the playhead shows.
      deck.advance(11.5 + step * 0.0001);
      clock.tick(100);
    }
    expect([deck.plays, deck.loads]).toEqual([plays, loads]);
  });

  test("a page too busy to look often still brings a standing deck back, and leaves a moving one", () => {
    const { clock, deck, plays, loads } = standing();
    clock.tick(16);
    clock.tick(RELOAD_MS);
    expect([deck.plays, deck.loads]).toEqual([plays + 1, loads + 1]);
    const moving = standing();
    moving.clock.tick(16);
    for (let look = 1; look <= 5; look += 1) {
      moving.deck.advance(11.5 + look * 0.0001);
      moving.clock.tick(RELOAD_MS);
    }
    expect([moving.deck.plays, moving.deck.loads]).toEqual([moving.plays, moving.loads]);
  });
});

describe("a seek that does not settle", () => {
  /** Decks whose seeks stay in flight until the test ends them; new elements the same, kept in `made`. */
  const holding = (view = viewOf([piece("a", 10_000, 19_000), piece("b", 40_000, 45_000)])) => {
    const clock = new FakeClock();
    const logged: string[] = [];
    const player = new PreviewPlayer(clock, (m) => logged.push(m));
    const decks = [new FakeMedia(), new FakeMedia()];
    for (const deck of decks) deck.holdSeeks = true;
    const made: FakeMedia[] = [];
    const renew = () => {
      const fresh = new FakeMedia();
      fresh.holdSeeks = true;
      made.push(fresh);
      return fresh.asVideo();
    };
    player.replace(view);
    player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE, renew);
    // The first load: the recording's address, sought to the piece's start, then the piece after cued.
    decks[0].settleSeek();
    decks[1].settleSeek();
    const element = (n: number) => player.decks()[n].element as unknown as FakeMedia;
    const run = (ms: number) => {
      for (let t = 0; t < ms; t += 16) clock.tick(16);
    };
    return { clock, player, decks, made, element, run, logged };
  };

  test("is sought again after a quarter second, loaded again a second on, played from a new element a second after", () => {
    const { player, decks, made, element, run, logged } = holding();
    player.seek(3_000);
    const deck = decks[0];
    expect(deck.seeks.at(-1)).toBe(13);
    const [seeks, loads] = [deck.seeks.length, deck.loads];
    run(RESEEK_MS - 32);
    expect([deck.seeks.length, deck.loads]).toEqual([seeks, loads]);
    run(48);
    expect(deck.seeks.length).toBe(seeks + 1);
    expect(deck.seeks.at(-1)).toBe(13);
    run(SETTLE_MS - 64);
    expect(deck.loads).toBe(loads);
    run(64);
    expect(deck.loads).toBe(loads + 1);
    expect([deck.src, deck.seeks.at(-1)]).toEqual([SOURCE, 13]);
    expect(made).toHaveLength(0);
    run(SETTLE_MS);
    expect(made).toHaveLength(1);
    expect(element(0)).toBe(made[0]);
    expect([made[0].src, made[0].seeks.at(-1), made[0].preload]).toEqual([SOURCE, 13, "auto"]);
    expect(logged).toHaveLength(3);
    expect(logged[2]).toContain("new element");
    // The new element settles: the player follows it, and the old one no more.
    made[0].settleSeek();
    expect(player.loading()).toBe(false);
    expect(player.frames().current?.element).toBe(made[0]);
    made[0].present(13.02);
    expect(player.shownMs()).toBeCloseTo(13_020, 6);
    deck.present(2);
    expect(player.shownMs()).toBeCloseTo(13_020, 6);
    run(SETTLE_MS * 4);
    expect(made).toHaveLength(1);
  });

  test("played as soon as its seek ends, a deck settles on the frames it plays on from there and is not loaded again", () => {
    const { player, decks, run, logged } = holding();
    decks[0].present(10);
    player.seek(3_000);
    // The seek ends; its frame is not told before Play is pressed.
    decks[0].settleSeek();
    const loads = decks[0].loads;
    player.play();
    for (let n = 1; n <= 8; n += 1) {
      decks[0].present(13 + n * 0.04);
      run(48);
    }
    expect(logged).toEqual([]);
    expect(decks[0].loads).toBe(loads);
    expect(player.loading()).toBe(false);
    expect(player.shownMs()).toBeCloseTo(13_320, 6);
  });

  test("seeks made one after another on a deck that does not settle still climb a step each second", () => {
    const { player, decks, made, element, run, logged } = holding();
    decks[0].present(10);
    player.seek(3_000);
    decks[0].settleSeek();
    run(FRAMELESS_MS + 16);
    expect(logged).toHaveLength(1);
    expect(logged[0]).toContain("loaded again");
    // A seek every 600 ms, each ending without its frame told.
    for (let n = 1; n <= 3; n += 1) {
      player.seek(3_000 + n * 500);
      while (element(0).seeking) element(0).settleSeek();
      run(600);
    }
    expect(made).toHaveLength(1);
    expect(logged[1]).toContain("new element");
    expect(player.loading()).toBe(true);
    // The new element tells the frame there: the picture is on show.
    made[0].present(14.5);
    expect(player.loading()).toBe(false);
  });

  test("without a way to make a new element, it is loaded again in its place", () => {
    const clock = new FakeClock();
    const player = new PreviewPlayer(clock, () => undefined);
    const decks = [new FakeMedia(), new FakeMedia()];
    player.replace(viewOf([piece("a", 10_000, 19_000)]));
    player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
    decks[0].holdSeeks = true;
    player.seek(2_000);
    const loads = decks[0].loads;
    for (let t = 0; t < SETTLE_MS * 3 + 32; t += 16) clock.tick(16);
    expect(decks[0].loads).toBe(loads + 2);
    expect(player.decks()[0].element).toBe(decks[0].asVideo());
  });

  test("an element that tells its frames and ends a seek showing the frame from before it is loaded again there at once", () => {
    const { player, decks, run } = holding();
    decks[0].present(10);
    player.seek(3_000);
    decks[0].settleSeek();
    expect(player.shownMs()).toBeNull();
    const [seeks, loads] = [decks[0].seeks.length, decks[0].loads];
    run(FRAMELESS_MS - 32);
    expect([decks[0].seeks.length, decks[0].loads]).toEqual([seeks, loads]);
    run(48);
    expect(decks[0].loads).toBe(loads + 1);
    expect(decks[0].seeks.slice(seeks)).toEqual([13]);
    decks[0].settleSeek();
    decks[0].present(13);
    expect(player.shownMs()).toBeCloseTo(13_000, 6);
    expect(player.loading()).toBe(false);
  });

  test("a seek issued while one is in flight waits for it, and only the newest is issued", () => {
    const { player, decks, run } = holding();
    player.seek(1_000);
    player.seek(2_000);
    player.seek(3_000);
    expect(decks[0].seeks.slice(-1)).toEqual([11]);
    decks[0].settleSeek();
    expect(decks[0].seeks.at(-1)).toBe(13);
    expect(player.loading()).toBe(false);
    decks[0].settleSeek();
    run(SETTLE_MS * 2);
    expect(decks[0].seeks.at(-1)).toBe(13);
    expect(decks[0].loads).toBe(1);
  });

  test("the piece after is cued only once the live deck has settled, so the two never seek at once", () => {
    const { player, decks } = holding(viewOf([piece("a", 10_000, 19_000), piece("b", 40_000, 45_000), piece("c", 60_000, 62_000)]));
    expect(decks[1].seeks).toEqual([40]);
    player.seek(10_000);
    expect(decks[0].seeks.at(-1)).toBe(41);
    expect(decks[1].seeks).toEqual([40]);
    decks[0].settleSeek();
    expect(decks[1].seeks).toEqual([40, 60]);
  });

  test("a stale frame is not shown under the playhead past a second, and Play after a stuck seek plays", () => {
    const { player, decks, run } = holding();
    player.seek(5_000);
    decks[0].present(10.5);
    run(SETTLE_MS - 32);
    expect(player.frames().current).not.toBeNull();
    run(48);
    expect(player.frames().current).toBeNull();
    expect(player.loading()).toBe(true);
    expect(player.shownMs()).toBeNull();
    player.play();
    run(SETTLE_MS);
    // Reloaded at the playhead and asked to play there.
    expect(decks[0].src).toBe(SOURCE);
    expect(decks[0].seeks.at(-1)).toBe(15);
    expect(decks[0].paused).toBe(false);
    decks[0].settleSeek();
    // Its seek ended, but the frame it shows is told only now.
    expect(player.loading()).toBe(true);
    decks[0].present(15);
    expect(player.loading()).toBe(false);
    decks[0].advance(15.3);
    decks[0].present(15.3);
    run(32);
    expect(player.snapshot()).toBeCloseTo(5_300, 0);
  });

  test("a newly loaded address shows nothing until it is at the playhead; the waiting deck is not primed mid-seek", () => {
    const view = viewOf([piece("a", 10_000, 19_000), piece("b", 0, 5_000, { media: "/m/b.mp4" })], [mediaItem("/m/b.mp4")]);
    const clock = new FakeClock();
    const player = new PreviewPlayer(clock, () => undefined);
    const decks = [new FakeMedia(), new FakeMedia()];
    for (const deck of decks) deck.holdSeeks = true;
    player.replace(view);
    player.attachDecks([decks[0].asVideo(), decks[1].asVideo()], SOURCE);
    // The recording's first frame comes before the seek to the piece has ended.
    decks[0].present(0);
    expect(player.frames().current).toBeNull();
    expect(player.loading()).toBe(true);
    decks[0].settleSeek();
    // It has told a frame, so only the frame at its time settles it.
    expect(player.frames().current).toBeNull();
    decks[0].present(10);
    expect(player.frames().current?.element).toBe(decks[0].asVideo());
    expect(decks[1].seeks).toEqual([0]);
    const plays = decks[1].plays;
    player.play();
    expect(decks[1].plays).toBe(plays);
    expect(decks[1].seeks).toEqual([0]);
  });
});

describe("a paused preview is told of every picture it may now draw", () => {
  // The first readiness can come before the web view has a frame to draw; later ones repaint.
  test.each(["loadeddata", "canplay", "resize", "seeked", "frame"])("%s while paused notifies, each time", (event) => {
    const { player, live } = setUp();
    player.seek(1_000);
    let heard = 0;
    player.subscribe(() => (heard += 1));
    for (let i = 0; i < 2; i += 1) {
      if (event === "frame") live().present(11 + i / 100);
      else live().dispatchEvent(new Event(event));
    }
    expect(heard).toBe(2);
  });

  test("while playing, only the first readiness and no frame notifies: the watch loop repaints", () => {
    const { player, live, clock } = setUp();
    player.play();
    clock.tick();
    let heard = 0;
    player.subscribe(() => (heard += 1));
    live().dispatchEvent(new Event("loadeddata"));
    live().dispatchEvent(new Event("canplay"));
    live().present(10.02);
    expect(heard).toBe(1);
  });
});

describe("the playhead follows the frames presented", () => {
  // The element's own time stays at 10.1 s (0.1 s into the piece) while frames are presented.
  test.each([
    ["a frame a little ahead is the playhead", 10.16, 160],
    ["a frame behind the element's time is the playhead", 10.05, 50],
    ["a frame too far ahead is not", 10.4, 100],
    ["a frame more than the lag allowed behind is not", 10.1 - FRAME_LAG_MS / 1000 - 0.01, 100],
  ])("%s", (_name, frame, playhead) => {
    const { player, clock, live } = setUp();
    player.play();
    live().advance(10.1);
    live().present(frame);
    clock.tick(200);
    expect(player.snapshot()).toBeCloseTo(playhead, 6);
  });

  test("each frame presented is published while the element's time stands still", () => {
    const { player, clock, live } = setUp();
    player.play();
    live().advance(10.1);
    clock.tick();
    const heard: number[] = [];
    player.subscribe(() => heard.push(Math.round(player.snapshot())));
    for (const frame of [10.02, 10.06, 10.12, 10.16]) {
      live().present(frame);
      clock.tick();
    }
    clock.tick();
    expect(heard).toEqual([20, 60, 120, 160]);
  });

  test("a seek forgets the frame presented before it", () => {
    const { player, clock, live } = setUp();
    player.play();
    live().advance(10.1);
    live().present(10.2);
    clock.tick(200);
    expect(player.snapshot()).toBeCloseTo(200, 6);
    player.seek(150);
    clock.tick();
    expect(player.snapshot()).toBeCloseTo(150, 6);
  });

  // A deck whose sound goes through the audio graph: from play its time runs 1.1 s ahead of the
  // frames, which start at the playhead and keep real time, as WebKitGTK's do.
  const routed = (from: number, pieces = [piece("a", 0, 20_000)]) => {
    const set = setUp(viewOf(pieces));
    set.player.seek(from);
    const deck = set.live();
    deck.present(from / 1000);
    set.clock.tick(500);
    set.player.play();
    // Real time passes to wallMs; the frame is presented in the last 40 ms of it.
    let last = 0;
    const step = (wallMs: number) => {
      const gap = wallMs - last;
      last = wallMs;
      set.clock.time += Math.max(0, gap - 40);
      deck.advance((from + 1_100 + wallMs) / 1000);
      deck.present(Math.floor((from + wallMs) / 40) * 0.04);
      set.clock.tick(Math.min(gap, 40));
    };
    return { ...set, deck, step };
  };

  test.each([2_000, 10_000])("played from %d ms, the playhead starts there and keeps real time", (from) => {
    const { player, clock, deck, step } = routed(from);
    // Before a new frame comes, the one shown while paused holds the playhead.
    deck.advance((from + 1_100) / 1000);
    clock.tick();
    expect(player.snapshot()).toBe(from);
    const seen = new Map<number, number>();
    for (let wall = 40; wall <= 3_000; wall += 40) {
      step(wall);
      seen.set(wall, player.snapshot());
    }
    expect(seen.get(320)).toBe(from + 320);
    expect(seen.get(3_000)).toBe(from + 3_000);
  });

  test("a cut is handed over when its frame is shown, not when the element's time reaches it", () => {
    const { player, step, deck, live } = routed(0, [piece("a", 0, 2_000), piece("b", 30_000, 33_000)]);
    step(1_000);
    expect(live()).toBe(deck);
    step(1_960);
    expect(live()).toBe(deck);
    step(2_000);
    expect(live()).not.toBe(deck);
    expect(player.snapshot()).toBe(2_000);
  });

  test("when its frames stop for longer than a frame stays fresh, the element's time is taken", () => {
    const { player, clock, deck, step } = routed(2_000);
    step(400);
    expect(player.snapshot()).toBe(2_400);
    deck.advance(3.6);
    clock.tick(FRAME_FRESH_MS - 100);
    expect(player.snapshot()).toBe(2_400);
    clock.tick(200);
    expect(player.snapshot()).toBe(3_600);
  });
});

describe("play, loop and rates", () => {
  test.each([
    [null, 0],
    [{ start: 1_000, end: 3_000 }, 1_000],
  ])("play pressed 20 ms before the end starts again from the loop's start (%j)", (loop, from) => {
    const { player, live } = setUp(viewOf([piece("a", 0, 5000)]));
    player.setLoop(loop);
    player.seek(4_980);
    player.play();
    expect(player.snapshot()).toBe(from);
    expect(live().currentTime * 1000).toBe(from);
    expect(player.isPlaying()).toBe(true);
  });

  test("the loop sends the playhead back to its start at its end", () => {
    const { player, clock, live } = setUp(viewOf([piece("a", 0, 5000)]));
    player.setLoop({ start: 1000, end: 2000 });
    player.seek(1500);
    player.play();
    live().advance(2.0);
    clock.tick(500);
    expect(player.snapshot()).toBe(1000);
    expect(player.isPlaying()).toBe(true);
  });

  test.each([
    [{ start: 3000, end: 3000 }],
    [{ start: 4000, end: 2000 }],
    [{ start: 6000, end: 9000 }],
  ])("an empty loop is not kept (%j)", (loop) => {
    const { player } = setUp(viewOf([piece("a", 0, 5000)]));
    player.setLoop(loop);
    expect(player.loopRange()).toBeNull();
  });

  test("a loop shorter than the end margin is ignored and playing ends at the clip's end", () => {
    const { player, clock, live } = setUp(viewOf([piece("a", 0, 5000)]));
    player.setLoop({ start: 4_970, end: 5_000 });
    player.seek(4_900);
    player.play();
    live().advance(4.965);
    clock.tick();
    expect(player.snapshot()).toBe(5000);
    expect(player.isPlaying()).toBe(false);
  });

  test.each([
    [1, 0, 1, 1],
    [2, 1, 1.5, 4.5],
    [0.5, 0, 0.25, 0.125],
    [0.25, 0, 0.25, 0.0625],
    [4, 2, 4, 16],
  ])("rate %d with %d shuttle presses on a piece at speed %d plays at %d", (rate, presses, speed, expected) => {
    const { player, live } = setUp(viewOf([piece("a", 0, 50_000, { speed })]));
    player.setRate(rate);
    player.play();
    for (let i = 0; i < presses; i += 1) player.shuttleFaster();
    expect(live().playbackRate).toBe(expected);
    player.pause();
    expect(player.effectiveRate()).toBe(rate);
  });
});

describe("refusals and failures", () => {
  test("a refused play pauses the player, unless a newer load overtook it", async () => {
    const view = viewOf([piece("a", 0, 4000), piece("b", 0, 3000, { media: "/m/b.mp4" })], [mediaItem("/m/b.mp4")]);
    const { player, decks } = setUp(view);
    for (const d of decks) d.holdPlays = true;
    player.play();
    const [first] = decks.filter((d) => d.refusals.length > 0);
    const stale = first.refusals[0];
    player.seek(5_000); // the same deck now loads another address
    stale(Object.assign(new Error("refused"), { name: "NotAllowedError" }));
    await Promise.resolve();
    await Promise.resolve();
    expect(player.isPlaying()).toBe(true);

    const live = decks.find((d) => d.asVideo() === player.frames().current?.element)!;
    live.refusals.at(-1)!(Object.assign(new Error("refused"), { name: "NotAllowedError" }));
    await Promise.resolve();
    await Promise.resolve();
    expect(player.isPlaying()).toBe(false);
  });

  test("an aborted play is not a refusal", async () => {
    const { player, decks } = setUp();
    for (const d of decks) d.holdPlays = true;
    player.play();
    const live = decks.find((d) => d.asVideo() === player.frames().current?.element)!;
    live.refusals[0](Object.assign(new Error("aborted"), { name: "AbortError" }));
    await Promise.resolve();
    expect(player.isPlaying()).toBe(true);
  });

  test("a failed cross-origin load is retried once without it, marked and logged; a second failure is missing", () => {
    const { player, live, logged } = setUp(viewOf([piece("a", 10_000, 20_000)]));
    player.seek(2_000);
    player.play();
    const element = live();
    const loads = element.loads;
    element.fail();
    expect(element.crossOrigin).toBeNull();
    expect(element.src).toBe(SOURCE);
    expect(element.loads).toBe(loads + 1);
    expect(element.currentTime * 1000).toBeCloseTo(12_000, 6);
    expect(element.paused).toBe(false);
    const deck = player.decks().find((d) => d.element === element.asVideo())!;
    expect(deck.tainted).toBe(true);
    expect(logged).toHaveLength(1);
    expect(logged[0]).toContain(SOURCE);
    expect(player.missing()).toBeNull();

    element.fail();
    expect(element.loads).toBe(loads + 1);
    expect(player.missing()).toBe("recording");
  });

  test("a borrowed piece that cannot load is missing footage", () => {
    const view = viewOf([piece("a", 0, 1000, { media: "/m/gone.mp4" })], [mediaItem("/m/gone.mp4")]);
    const { player, live } = setUp(view);
    live().crossOrigin = null;
    player.decks().forEach((d) => (d.crossOrigin = null));
    live().fail();
    expect(player.missing()).toBe("footage");
  });

  test("a piece with no address pauses the player when played", () => {
    const view = viewOf([piece("a", 0, 1000, { media: "/m/unknown.mp4" })]);
    const { player } = setUp(view);
    player.play();
    expect(player.isPlaying()).toBe(false);
  });
});
