// Plays the clip's pieces through two video elements, so that each cut and transition is loaded
// before the playhead reaches it.
import { clip_length, pieceAt, piecesToPlay, sourceTime, timelineTime, type PlayPiece } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { Deck, Frames, LoopRange, MixerLike, PreviewPlayerApi, SoloKind } from "../context/player";

export const END_MARGIN_MS = 40;
export const SLOWEST_RATE = 0.0625;
export const FASTEST_RATE = 16;
export const SEEK_SLACK_MS = 1;
/** How far past a seek's time a frame it presents may start and still be the frame there. */
export const FRAME_SLACK_MS = 5;
export const STALL_MS = 100;
/** How long a playing deck may stand still with data to play before it is asked to play again. */
export const RESTART_MS = 300;
/** How long it may stand still so before it is loaded again at the playhead. */
export const RELOAD_MS = 600;
/** How far a presented frame may run ahead of the element's time and still be taken for the playhead. */
export const FRAME_LEAD_MS = 250;
/**
 * How far a presented frame may lag the element's time and still be taken for the playhead. An
 * element whose sound goes through the page's audio graph reports the time its sound has been
 * decoded to, which runs ahead of the frame shown and the sound heard by over a second in WebKitGTK.
 */
export const FRAME_LAG_MS = 3000;
/** How long a playing deck's last frame stays its time when no newer one comes. */
export const FRAME_FRESH_MS = 1000;
export const SHUTTLE = [1, 1.5, 2] as const;
/**
 * How long a deck's seek may go unsettled before it is brought back: sought again, then loaded
 * again at its time, then played from a new element, one step each time this passes.
 */
export const SETTLE_MS = 1000;
/**
 * How long a paused deck whose seek ended without telling a frame is painted again each animation
 * frame: WebKitGTK may hand the canvas the new picture a little after "seeked", with no frame told.
 */
export const REPAINT_MS = 500;
/**
 * How long after a seek has ended a deck that tells its frames may go without the frame there
 * before it is loaded again at that time: seeking again does not bring that frame in WebKitGTK.
 */
export const FRAMELESS_MS = 250;
/**
 * How long a seek may stay in flight before it is issued once again, ahead of SETTLE_MS: WebKitGTK
 * leaves a seek unfinished now and then until it is asked again.
 */
export const RESEEK_MS = 250;
/**
 * How far the playhead may run ahead of real time (at the playing rate) from where it last started
 * moving. Right after play(), before a frame comes, an element whose sound goes through the audio
 * graph tells a time over a second ahead of its picture; WebKitGTK can also tell a frame at the
 * file's start as the pipeline starts again.
 */
export const RUN_SLACK_MS = 100;

/** Makes a new element to stand in for one that no longer settles; null when there is none. */
export type RenewDeck = (old: HTMLVideoElement) => HTMLVideoElement | null;

type FrameCallback = (now: number, metadata: { mediaTime: number }) => void;
interface FrameCallbacks {
  requestVideoFrameCallback?: (callback: FrameCallback) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
}

/**
 * The deck's own time, ms. A playing element's currentTime is not what it shows: WebKitGTK moves it in
 * steps of about 100 ms, and with its sound routed through the audio graph it runs over a second
 * ahead of the picture and the sound. While frames come, the frame last presented is the time; a
 * paused element, or one whose frames stopped, has its currentTime (or a frame a little ahead of it).
 */
export function deckTime(deck: Pick<Deck, "element" | "frameMs" | "frameAt">, now: number): number {
  const at = deck.element.currentTime * 1000;
  const frame = deck.frameMs;
  if (frame === null || frame - at > FRAME_LEAD_MS) return at;
  if (frame >= at) return frame;
  const fresh = !deck.element.paused && now - deck.frameAt <= FRAME_FRESH_MS;
  return fresh && at - frame <= FRAME_LAG_MS ? frame : at;
}

export interface PlayerClock {
  now(): number;
  frame(callback: () => void): number;
  cancel(handle: number): void;
}

const browserClock: PlayerClock = {
  now: () => performance.now(),
  frame: (callback) => requestAnimationFrame(callback),
  cancel: (handle) => cancelAnimationFrame(handle),
};

function onlyCaptionsDiffer(a: EditorView, b: EditorView): boolean {
  const keys = Object.keys(b) as (keyof EditorView)[];
  if (keys.length !== Object.keys(a).length) return false;
  return keys.every((key) => key === "captions" || a[key] === b[key]);
}

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Whether b simply carries on from a: same file, no transition, same speed, no gap in either time. */
export function continues(a: PlayPiece, b: PlayPiece): boolean {
  return (
    a.media === b.media &&
    !b.transition &&
    a.speed === b.speed &&
    Math.abs(b.clip.start - a.clip.end) <= SEEK_SLACK_MS &&
    Math.abs(b.fromMs - sourceTime(a, a.clip.end)) <= SEEK_SLACK_MS
  );
}

/** The overlap at t: the index of the incoming piece and how far along it is (0..1). */
export function overlapAt(pieces: readonly PlayPiece[], t: number): { index: number; progress: number } | null {
  for (let i = 1; i < pieces.length; i += 1) {
    const piece = pieces[i];
    const before = pieces[i - 1];
    if (!piece.transition || piece.clip.start >= before.clip.end) continue;
    if (t >= piece.clip.start && t < before.clip.end) {
      return { index: i, progress: (t - piece.clip.start) / (before.clip.end - piece.clip.start) };
    }
  }
  return null;
}

export class PreviewPlayer implements PreviewPlayerApi {
  private document: EditorView | null = null;
  private pieces: PlayPiece[] = [];
  private length = 0;
  private deckList: Deck[] = [];
  private live = 0;
  private sourceUrl: string | null = null;
  private clipMs = 0;
  private playing = false;
  private stalled = false;
  private movedAt = 0;
  /** Where the playhead stood when it last started moving at the current rate, and when. */
  private runFrom: { ms: number; at: number } | null = null;
  /** The live deck while it stands still saying it plays: since when, at which time of its own. */
  private still: { deck: Deck; since: number; time: number; asked: boolean } | null = null;
  /** The live deck's frames presented when the watch loop last published. */
  private presentedSeen = 0;
  private rate = 1;
  private shuttle = 0;
  private loop: LoopRange | null = null;
  private solo: SoloKind = null;
  private mixer: MixerLike | null = null;
  private handle: number | null = null;
  /** The piece index whose follower is cued once the live deck has settled. */
  private cueWaiting: number | null = null;
  private renew: RenewDeck | null = null;
  private issuing = false;
  /** Until when (the player's clock) a paused preview is painted each animation frame. */
  private repaintUntil = 0;
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly clock: PlayerClock = browserClock,
    private readonly log: (message: string) => void = (message) => console.warn(message),
  ) {}

  // --- Reading ----------------------------------------------------------------------------------

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): number => this.clipMs;
  isPlaying = (): boolean => this.playing;
  isMoving = (): boolean => this.playing && !this.stalled;
  effectiveRate = (): number => this.rate * SHUTTLE[this.shuttle];
  soloed = (): SoloKind => this.solo;
  view = (): EditorView | null => this.document;
  playPieces = (): readonly PlayPiece[] => this.pieces;
  clipLength = (): number => this.length;
  decks = (): readonly Deck[] => this.deckList;
  attached = (): boolean => this.deckList.length === 2;
  loopRange = (): LoopRange | null => this.loop;

  /**
   * How far the live deck's own time runs ahead of what it shows while it plays (ms): the sound
   * decoded into the audio graph and not yet heard. Other elements in the graph run ahead as much.
   */
  lead(): number {
    const live = this.deckList[this.live];
    if (!this.playing || !live || live.element.paused) return 0;
    return Math.max(0, live.element.currentTime * 1000 - deckTime(live, this.clock.now()));
  }

  frames(): Frames {
    const live = this.deckList[this.live];
    if (!live?.piece || this.unshown(live)) return { current: null, leaving: null, progress: 0 };
    const current = { element: live.element, piece: live.piece };
    const overlap = overlapAt(this.pieces, this.clipMs);
    const other = this.deckList[1 - this.live];
    if (overlap && this.pieces[overlap.index] === live.piece && other?.piece === this.pieces[overlap.index - 1]) {
      return { current, leaving: { element: other.element, piece: other.piece }, progress: overlap.progress };
    }
    return { current, leaving: null, progress: 0 };
  }

  /**
   * Whether the live deck's picture is not the piece's: a new address still loading, or a seek
   * unsettled for longer than SETTLE_MS (its old frame would stand under the playhead's captions).
   */
  loading(): boolean {
    const live = this.deckList[this.live];
    return !!live?.piece && !live.failed && this.unshown(live);
  }

  /** Whether a paused canvas should paint each animation frame for now (see REPAINT_MS). */
  awaitingPicture(): boolean {
    return !this.playing && this.clock.now() < this.repaintUntil;
  }

  /** The file time (ms) of the frame the live deck shows, when known. */
  shownMs(): number | null {
    const live = this.deckList[this.live];
    if (!live?.piece || this.unshown(live)) return null;
    if (live.frameMs !== null) return live.frameMs;
    return this.settledDeck(live) ? live.element.currentTime * 1000 : null;
  }

  private unshown(deck: Deck): boolean {
    if (deck.fresh) return true;
    return deck.target !== null && this.clock.now() - deck.since >= SETTLE_MS;
  }

  missing(): "recording" | "footage" | null {
    const live = this.deckList[this.live];
    if (!live?.failed) return null;
    return live.piece?.media ? "footage" : "recording";
  }

  // --- Setting up -------------------------------------------------------------------------------

  replace(document: EditorView): void {
    const was = this.document;
    this.document = document;
    // The words are drawn by the page: a change to them alone leaves what plays and is painted.
    if (was && onlyCaptionsDiffer(was, document)) return;
    this.pieces = piecesToPlay(document);
    this.length = Math.max(0, clip_length(document));
    if (this.attached()) this.seek(this.clipMs);
    else {
      this.clipMs = clamp(this.clipMs, 0, this.length);
      this.notify();
    }
  }

  attachDecks([first, second]: [HTMLVideoElement, HTMLVideoElement], sourceUrl: string | null, renew: RenewDeck | null = null): void {
    for (const deck of this.deckList) deck.detach();
    this.sourceUrl = sourceUrl;
    this.renew = renew;
    this.cueWaiting = null;
    this.live = 0;
    this.deckList = [first, second].map((element) => this.deckOf(element));
    if (this.document) this.seek(this.clipMs);
  }

  /** Lets the elements go: paused, their listeners removed. */
  detach(): void {
    this.stopWatching();
    this.playing = false;
    for (const deck of this.deckList) {
      deck.element.pause();
      deck.detach();
    }
    this.deckList = [];
    this.mixer?.stop?.();
  }

  attachMixer(mixer: MixerLike | null): void {
    this.mixer = mixer;
    mixer?.follow(this);
  }

  private deckOf(element: HTMLVideoElement): Deck {
    const deck: Deck = {
      element,
      url: null,
      piece: null,
      ready: false,
      crossOrigin: element.crossOrigin ?? "anonymous",
      loads: 0,
      tainted: false,
      failed: false,
      frameMs: null,
      frameAt: 0,
      presented: 0,
      target: null,
      seekAt: 0,
      since: 0,
      answered: false,
      endedAt: 0,
      rung: 0,
      stepAt: 0,
      startedAt: 0,
      queued: false,
      fresh: false,
      detach: () => undefined,
    };
    element.preload = "auto";
    this.listen(deck);
    return deck;
  }

  /** Follows the deck's element: its loading, seeks, frames and failures. */
  private listen(deck: Deck): void {
    const element = deck.element;
    // While paused nothing else repaints: each step of loading, a new size and each frame
    // presented is told, since the web view may have no picture to draw at the first of them.
    const onReady = () => {
      const first = !deck.ready;
      deck.ready = true;
      const shown = this.settle(deck);
      if (first || shown || !this.playing) this.notify();
    };
    const onSeeked = (event: Event) => {
      if (event.type === "seeked") {
        deck.answered = true;
        deck.endedAt = this.clock.now();
        // A frame presented before the seek ended is not what the element shows now.
        if (deck.target !== null) deck.frameMs = null;
      }
      if (deck.queued) this.issueSeek(deck);
      else this.settle(deck);
      // A seek that ends while it is issued is told by whoever issued it.
      if (!this.playing && !this.issuing) this.notify();
    };
    const onError = () => this.recover(deck);
    element.addEventListener("loadeddata", onReady);
    element.addEventListener("canplay", onReady);
    element.addEventListener("seeked", onSeeked);
    element.addEventListener("resize", onSeeked);
    element.addEventListener("error", onError);
    // Each frame presented moves the playhead to it (the watch loop reads it).
    const frames = element as unknown as FrameCallbacks;
    let frameHandle: number | null = null;
    const onFrame: FrameCallback = (_now, metadata) => {
      deck.frameMs = metadata.mediaTime * 1000;
      deck.frameAt = this.clock.now();
      deck.presented += 1;
      frameHandle = frames.requestVideoFrameCallback?.(onFrame) ?? null;
      this.settle(deck);
      if (!this.playing) this.notify();
    };
    frameHandle = frames.requestVideoFrameCallback?.(onFrame) ?? null;
    deck.detach = () => {
      if (frameHandle !== null) frames.cancelVideoFrameCallback?.(frameHandle);
      element.removeEventListener("loadeddata", onReady);
      element.removeEventListener("canplay", onReady);
      element.removeEventListener("seeked", onSeeked);
      element.removeEventListener("resize", onSeeked);
      element.removeEventListener("error", onError);
    };
  }

  // --- Moving -----------------------------------------------------------------------------------

  seek(ms: number): void {
    this.clipMs = clamp(Number.isFinite(ms) ? ms : 0, 0, this.length);
    this.cueWaiting = null;
    this.movedAt = this.clock.now();
    this.stalled = false;
    this.runFromHere();
    if (this.attached() && this.pieces.length > 0) this.load(this.clipMs);
    if (this.playing) this.startDecks();
    this.notify();
  }

  nudge(ms: number): void {
    this.seek(this.clipMs + ms);
  }

  private load(t: number): void {
    const index = this.indexAt(t);
    if (index < 0) return;
    const piece = this.pieces[index];
    const live = this.deckList[this.live];
    const other = this.deckList[1 - this.live];
    this.loadDeck(live, piece, sourceTime(piece, t));
    const overlap = overlapAt(this.pieces, t);
    if (overlap && overlap.index === index) {
      const leaving = this.pieces[index - 1];
      this.loadDeck(other, leaving, sourceTime(leaving, t));
    } else {
      other.element.pause();
      // One seek at a time: the piece after is cued once the live deck shows the playhead.
      if (this.settledDeck(live)) this.cue(index);
      else this.cueWaiting = index;
    }
    this.applyRates();
  }

  private indexAt(t: number): number {
    const piece = pieceAt(this.pieces, t);
    return piece ? this.pieces.indexOf(piece) : this.pieces.length > 0 ? 0 : -1;
  }

  /** The address a piece plays from: the recording's, or its media's proxy, else its file. */
  address(piece: PlayPiece): string | null {
    if (piece.media === null) return this.sourceUrl;
    const item = this.document?.media.find((m) => m.path === piece.media);
    return item?.proxyUrl ?? item?.url ?? null;
  }

  private loadDeck(deck: Deck, piece: PlayPiece, fileMs: number): void {
    const url = this.address(piece);
    const element = deck.element;
    if (url !== deck.url) {
      deck.url = url;
      deck.fresh = url !== null;
      deck.target = null;
      deck.queued = false;
      deck.frameMs = null;
      deck.ready = false;
      deck.failed = false;
      deck.tainted = false;
      deck.loads += 1;
      if (url) {
        if (deck.crossOrigin === null) element.removeAttribute("crossorigin");
        else element.crossOrigin = deck.crossOrigin;
        element.src = url;
      } else {
        element.removeAttribute("src");
      }
      element.load();
    }
    deck.piece = piece;
    const at = Math.max(0, fileMs);
    const sought = deck.target ?? element.currentTime * 1000;
    if (url && ((deck.fresh && deck.target === null) || Math.abs(sought - at) > SEEK_SLACK_MS)) this.seekDeck(deck, at);
  }

  /** Sends the deck to a file time; while a seek of its own is in flight, the new one waits for it. */
  private seekDeck(deck: Deck, fileMs: number): void {
    const now = this.clock.now();
    if (deck.target === null) deck.since = now;
    deck.target = fileMs;
    deck.frameMs = null;
    if (deck.element.seeking && !deck.queued) deck.queued = true;
    else if (!deck.queued) this.issueSeek(deck);
    if (deck.target !== null) this.startWatching();
  }

  private issueSeek(deck: Deck): void {
    deck.queued = false;
    deck.answered = false;
    deck.seekAt = this.clock.now();
    if (deck.target === null) return;
    this.issuing = true;
    try {
      deck.element.currentTime = deck.target / 1000;
    } finally {
      this.issuing = false;
    }
  }

  /**
   * Whether the deck shows the time it was sent to (or was sent nowhere): its seek ended, and the
   * frame it presented since is the one at that time, or it told the seek's end at that time. An
   * element loading a new address may present its first frame before it seeks at all.
   */
  private settledDeck(deck: Deck): boolean {
    if (deck.target === null) return !deck.fresh;
    const element = deck.element;
    if (deck.queued || element.seeking || element.readyState < 2 || deck.url === null) return false;
    if (deck.frameMs !== null) {
      const past = deck.frameMs - deck.target;
      return past >= -FRAME_LEAD_MS && past <= FRAME_SLACK_MS + this.playedMs(deck);
    }
    // An element that tells its frames (it has told one) is settled by the frame alone: WebKitGTK can
    // end a seek at the time asked and still show the frame from before it.
    if (deck.presented > 0 && this.framesTold(deck)) return false;
    return deck.answered && Math.abs(element.currentTime * 1000 - deck.target) <= FRAME_SLACK_MS;
  }

  /**
   * How far (file ms) a deck that plays can have carried its picture past where it was sent: since it
   * was asked to play or the playhead last started moving, at its rate, and a frame or two ahead.
   */
  private playedMs(deck: Deck): number {
    if (!this.playing || !this.runFrom || deck.element.paused) return 0;
    return this.ranSince(Math.max(deck.startedAt, this.runFrom.at)) * (deck.piece?.speed ?? 1) + RUN_SLACK_MS;
  }

  /** How far (clip ms) the playhead moves at the playing rate from `at` until now. */
  private ranSince(at: number): number {
    return Math.max(0, this.clock.now() - at) * this.effectiveRate();
  }

  private framesTold(deck: Deck): boolean {
    return typeof (deck.element as unknown as FrameCallbacks).requestVideoFrameCallback === "function";
  }

  /** Marks the deck settled when it is; true when it just did. Its callers tell the page. */
  private settle(deck: Deck): boolean {
    if (deck.target === null || !this.settledDeck(deck)) return false;
    if (deck.frameMs === null) this.repaintUntil = this.clock.now() + REPAINT_MS;
    deck.target = null;
    deck.fresh = false;
    deck.rung = 0;
    if (deck === this.deckList[this.live] && this.cueWaiting !== null) {
      const index = this.cueWaiting;
      this.cueWaiting = null;
      this.cue(index);
    }
    return true;
  }

  /** Loads the piece after the one at index into the other deck, unless it carries on from it. */
  private cue(index: number): void {
    const current = this.pieces[index];
    const next = this.pieces[index + 1];
    if (!current || !next || continues(current, next)) return;
    this.loadDeck(this.deckList[1 - this.live], next, next.fromMs);
  }

  /** When the piece after the one at index starts where that one ends, without a cut. */
  private followingCut(index: number): number {
    let i = index;
    while (i + 1 < this.pieces.length && continues(this.pieces[i], this.pieces[i + 1])) i += 1;
    return i;
  }

  // --- Playing ----------------------------------------------------------------------------------

  play(): void {
    const live = this.deckList[this.live];
    if (!live) return;
    if (this.clipMs >= this.length - END_MARGIN_MS) this.seek(this.loop?.start ?? 0);
    this.playing = true;
    this.stalled = false;
    this.movedAt = this.clock.now();
    this.runFromHere();
    this.applyRates();
    this.startWatching();
    this.startDecks();
    this.notify();
  }

  pause(): void {
    for (const deck of this.deckList) deck.element.pause();
    this.playing = false;
    this.runFrom = null;
    this.stalled = false;
    this.shuttle = 0;
    this.applyRates();
    this.stopWatching();
    this.notify();
  }

  toggle(): void {
    if (this.playing) this.pause();
    else this.play();
  }

  setRate(rate: number): void {
    if (!Number.isFinite(rate) || rate <= 0) return;
    this.rate = rate;
    this.runFromHere();
    this.applyRates();
    this.notify();
  }

  shuttleFaster(): void {
    if (!this.playing) {
      this.play();
      return;
    }
    this.shuttle = Math.min(SHUTTLE.length - 1, this.shuttle + 1);
    this.runFromHere();
    this.applyRates();
    this.notify();
  }

  setLoop(range: LoopRange | null): void {
    if (range && Number.isFinite(range.start) && Number.isFinite(range.end)) {
      const start = clamp(range.start, 0, this.length);
      const end = clamp(range.end, 0, this.length);
      this.loop = end > start ? { start, end } : null;
    } else {
      this.loop = null;
    }
    this.notify();
  }

  setSolo(kind: SoloKind): void {
    this.solo = kind;
    this.notify();
  }

  private startDecks(): void {
    const frames = this.frames();
    this.startDeck(this.deckList[this.live], true);
    const other = this.deckList[1 - this.live];
    if (frames.leaving) this.startDeck(other, false);
    else this.prime(other);
  }

  private startDeck(deck: Deck | undefined, live: boolean, again = false): void {
    if (!deck) return;
    if (!deck.url) {
      if (live) this.pause();
      return;
    }
    const loads = deck.loads;
    // The frame shown while paused is where it starts: its time until the next one comes.
    if (!again) deck.frameAt = deck.startedAt = this.clock.now();
    const started = deck.element.play();
    started?.catch?.((error: unknown) => {
      if (error instanceof Error && error.name === "AbortError") return;
      if (deck.loads !== loads) return; // a newer load overtook this request
      if (live && deck === this.deckList[this.live] && this.playing) this.pause();
    });
  }

  /**
   * Plays the waiting deck muted and pauses it at once, keeping its time, so that its decoder is
   * warm; never while its own seek is in flight, which a further seek would overtake.
   */
  private prime(deck: Deck | undefined): void {
    if (!deck?.url || !deck.element.paused || deck.target !== null || deck.element.seeking) return;
    const element = deck.element;
    const at = element.currentTime;
    const muted = element.muted;
    element.muted = true;
    const started = element.play();
    started?.catch?.(() => undefined);
    element.pause();
    if (element.currentTime !== at) element.currentTime = at;
    element.muted = muted;
  }

  private applyRates(): void {
    for (const deck of this.deckList) {
      const speed = deck.piece?.speed ?? 1;
      deck.element.playbackRate = clamp(this.effectiveRate() * speed, SLOWEST_RATE, FASTEST_RATE);
    }
  }

  // --- The watch loop ---------------------------------------------------------------------------

  private runFromHere(): void {
    this.runFrom = this.playing ? { ms: this.clipMs, at: this.clock.now() } : null;
  }

  /** The clip time a playing deck tells, kept between where the playhead started and where real time can have taken it. */
  private reachable(t: number): number {
    if (!this.runFrom) return t;
    const far = this.runFrom.ms + this.ranSince(this.runFrom.at) + RUN_SLACK_MS;
    return clamp(t, this.runFrom.ms, far);
  }

  private startWatching(): void {
    if (this.handle !== null) return;
    const step = () => {
      this.handle = null;
      if (!this.playing && !this.unsettled()) return;
      this.watch();
      if ((this.playing || this.unsettled()) && this.handle === null) this.handle = this.clock.frame(step);
    };
    this.handle = this.clock.frame(step);
  }

  private stopWatching(): void {
    if (this.handle !== null) this.clock.cancel(this.handle);
    this.handle = null;
  }

  private unsettled(): boolean {
    return this.deckList.some((deck) => deck.target !== null);
  }

  /** One animation frame while playing, or while a deck's seek is unsettled. */
  watch(): void {
    const now0 = this.clock.now();
    for (const deck of this.deckList) this.bringSeekBack(deck, now0);
    if (!this.playing) return;
    const live = this.deckList[this.live];
    const piece = live?.piece;
    if (!live || !piece) return;
    const element = live.element;
    const t = this.reachable(element.ended ? piece.clip.end : timelineTime(piece, deckTime(live, this.clock.now())));

    if (this.loop) {
      // A loop that ends within the end margin of its own start is ignored.
      const end = Math.min(this.loop.end, this.length - END_MARGIN_MS);
      if (end > this.loop.start && t >= end) {
        this.seek(this.loop.start);
        return;
      }
    }

    const index = this.pieces.indexOf(piece);
    const next = index >= 0 ? this.pieces[index + 1] : undefined;
    if (next && t >= next.clip.start) {
      if (continues(piece, next)) {
        live.piece = next;
        this.cue(index + 1);
      } else {
        this.handOver(index + 1);
      }
    } else if (!next && t >= this.length - END_MARGIN_MS) {
      this.clipMs = this.length;
      this.pause();
      return;
    }

    const other = this.deckList[1 - this.live];
    if (other?.piece && !other.element.paused) {
      const otherAt = timelineTime(other.piece, deckTime(other, this.clock.now()));
      if (otherAt >= other.piece.clip.end && other.piece !== this.deckList[this.live].piece) {
        other.element.pause();
        const liveIndex = this.pieces.indexOf(this.deckList[this.live].piece!);
        this.cue(this.followingCut(liveIndex));
      }
    }

    const now = this.clock.now();
    const shown = this.deckList[this.live];
    const at = clamp(shown.piece === piece ? t : Math.max(t, shown.piece!.clip.start), 0, this.length);
    const waiting = shown.element.readyState < 3;
    // A new frame is published (and painted) even when the rounded playhead stands still.
    const framed = shown.presented !== this.presentedSeen;
    this.presentedSeen = shown.presented;
    if (Math.round(at) !== Math.round(this.clipMs) || framed) {
      this.clipMs = at;
      this.movedAt = now;
      this.stalled = waiting;
      this.still = null;
      this.notify();
    } else {
      const stalled = waiting || now - this.movedAt >= STALL_MS;
      this.bringBack(shown, now);
      if (stalled !== this.stalled) {
        this.stalled = stalled;
        this.notify();
      } else {
        this.mixer?.follow(this);
      }
    }
  }

  /**
   * WebKitGTK's media pipeline can stay paused after play() while the element reports that it plays
   * and has data enough: neither a frame nor its own time moves. A further play() starts it; where
   * that is not enough, the deck is loaded again at the playhead and goes on.
   */
  private bringBack(deck: Deck, now: number): void {
    const element = deck.element;
    if (element.paused || element.ended || element.seeking || element.error || element.readyState < 3) {
      this.still = null;
      return;
    }
    const time = element.currentTime;
    const still = this.still;
    // A page too busy to look often sees the time of a deck that plays move all the same.
    if (!still || still.deck !== deck || still.time !== time) {
      this.still = { deck, since: now, time, asked: false };
      return;
    }
    if (now - still.since >= RELOAD_MS) {
      this.still = null;
      this.reload(deck);
    } else if (now - still.since >= RESTART_MS && !still.asked) {
      still.asked = true;
      this.startDeck(deck, true, true);
    }
  }

  /**
   * A seek that has not settled within SETTLE_MS is issued again; after another, the deck's address
   * is loaded again at its time; after a third, a new element stands in for it. Then round again.
   */
  private bringSeekBack(deck: Deck, now: number): void {
    if (deck.target === null || !deck.url) return;
    if (this.settle(deck)) {
      this.notify();
      return;
    }
    const frameless = deck.answered && deck.rung < 2 && !deck.element.seeking && now - deck.endedAt >= FRAMELESS_MS;
    const quick = frameless && deck.presented > 0 && this.framesTold(deck);
    const early = deck.rung === 0 && deck.element.seeking && now - deck.seekAt >= RESEEK_MS;
    // Seeks made one after another on a deck that stays unsettled still climb a step each second.
    const stuck = now - Math.max(deck.since, deck.stepAt) >= SETTLE_MS && now - deck.seekAt >= RESEEK_MS;
    if (now - deck.seekAt < SETTLE_MS && !stuck && !quick && !early) return;
    const rung = quick ? 2 : (deck.rung % 3) + 1;
    deck.stepAt = now;
    const target = deck.target;
    const steps = ["sought again", "loaded again there", "played from a new element"];
    this.log(`The preview's deck did not settle at ${Math.round(target)} ms of ${deck.url} in ${Math.round(now - deck.seekAt)} ms; it is ${steps[rung - 1]}.`);
    if (rung === 3 && !this.renewElement(deck)) {
      this.loadAgain(deck, target);
    } else if (rung === 2) {
      this.loadAgain(deck, target);
    } else if (rung === 1) {
      deck.queued = false;
      this.issueSeek(deck);
      // A millisecond on, where the element would take a seek to its own time for none.
      if (Math.abs(deck.element.currentTime * 1000 - target) < 0.5 && !deck.element.seeking) deck.element.currentTime = (target + 1) / 1000;
    }
    deck.rung = rung;
    const live = deck === this.deckList[this.live];
    if (this.playing && (live || this.frames().leaving?.element === deck.element)) this.startDeck(deck, live);
    this.notify();
  }

  /** The deck's address loaded afresh, sought to the file time. */
  private loadAgain(deck: Deck, fileMs: number): void {
    const element = deck.element;
    deck.ready = false;
    deck.loads += 1;
    deck.frameMs = null;
    if (deck.tainted || deck.crossOrigin === null) element.removeAttribute("crossorigin");
    else element.crossOrigin = deck.crossOrigin;
    element.src = deck.url!;
    element.load();
    deck.target = fileMs;
    deck.queued = false;
    this.issueSeek(deck);
    this.applyRates();
  }

  /** A new element in the deck's place, loaded at its target; false when none can be made. */
  private renewElement(deck: Deck): boolean {
    const fresh = this.renew?.(deck.element) ?? null;
    if (!fresh) return false;
    deck.detach();
    deck.element = fresh;
    fresh.preload = "auto";
    this.listen(deck);
    this.loadAgain(deck, deck.target ?? 0);
    return true;
  }

  /** Loads the deck's address afresh at the playhead and plays it. */
  private reload(deck: Deck): void {
    const piece = deck.piece;
    if (!deck.url || !piece) return;
    this.log(`The preview's deck stood still while playing ${deck.url} at ${Math.round(this.clipMs)} ms; it is loaded again there.`);
    // Sent there as a seek is: the first frame of the new load (the file's start) is not the
    // playhead's, and a seek that does not end is brought back.
    deck.since = this.clock.now();
    this.loadAgain(deck, Math.max(0, sourceTime(piece, clamp(this.clipMs, piece.clip.start, piece.clip.end))));
    this.startDeck(deck, true);
  }

  private handOver(index: number): void {
    const next = this.pieces[index];
    const old = this.deckList[this.live];
    const incoming = this.deckList[1 - this.live];
    if (incoming.piece !== next) this.loadDeck(incoming, next, next.fromMs);
    this.live = 1 - this.live;
    this.applyRates();
    if (this.playing) this.startDeck(incoming, true);
    if (!next.transition) {
      old.element.pause();
      this.cue(this.followingCut(index));
    }
  }

  // --- Recovering -------------------------------------------------------------------------------

  private recover(deck: Deck): void {
    const element = deck.element;
    if (!deck.url) return;
    if (deck.tainted || !element.crossOrigin) {
      deck.failed = true;
      this.notify();
      return;
    }
    // Loaded without cross-origin the element plays, but its picture and sound are closed to the
    // page: the mixer plays it with its own volume and nothing reads its picture back.
    this.log(
      `The preview could not load ${deck.url} for reading, so it plays without cross-origin; its sound bypasses the mixer and its picture is not read back.`,
    );
    deck.tainted = true;
    deck.ready = false;
    deck.loads += 1;
    element.removeAttribute("crossorigin");
    element.src = deck.url;
    element.load();
    deck.frameMs = null;
    if (deck.piece) {
      const t = deck === this.deckList[this.live] ? this.clipMs : deck.piece.clip.start;
      element.currentTime = Math.max(0, sourceTime(deck.piece, clamp(t, deck.piece.clip.start, deck.piece.clip.end))) / 1000;
    }
    if (this.playing && deck === this.deckList[this.live]) this.startDeck(deck, true);
    this.notify();
  }

  private notify(): void {
    this.mixer?.follow(this);
    for (const listener of [...this.listeners]) listener();
  }
}
