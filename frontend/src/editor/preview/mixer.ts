// The preview's sound: the decks' own sound, and one audio element per other sound of the clip
// (layers, b-roll that keeps its sound, the music bed, detached piece sound), kept by key and
// played in step with the player.
import type { PlayPiece } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { Deck, MixerLike } from "../context/player";
import type { PreviewPlayer } from "./player";
import type { SoloKind } from "../context/player";

export const DRIFT_MS = 80;

/** The shared audio graph the mixer routes its elements through (the preview's sound graph). */
export interface PreviewGraph {
  /** Routes an element through a gain of its own (starting at `gain`), once; false when the web view has no graph. */
  route(element: HTMLMediaElement, gain?: number): boolean;
  setGain(element: HTMLMediaElement, gain: number): void;
  release(element: HTMLMediaElement): void;
  /** Registers a player while it plays; the graph runs while any is registered. */
  join(owner: object): void;
  leave(owner: object): void;
  /** The preview volume (0..1), for elements that play outside the graph. */
  volume(): number;
}

/** One sound the clip has besides the decks, at the playhead. */
export interface Sound {
  /** Stable while the sound stays listed. */
  key: string;
  /** Its address; null for sound of the recording itself. */
  url: string | null;
  /** Where the sound is in its file now; null while it is not heard. */
  fileMs: number | null;
  gain: number;
  loops: boolean;
}

/** What the mix asks the preview to play (the Audio panel's rules). */
export interface MixSource {
  sounds(view: EditorView, pieces: readonly PlayPiece[], clipMs: number, t: number, solo: SoloKind): Sound[];
  deckGains(
    current: PlayPiece | null,
    leaving: PlayPiece | null,
    progress: number,
    view: EditorView,
    solo: SoloKind,
  ): { current: number; leaving: number };
}

interface Kept {
  element: HTMLAudioElement;
  url: string;
  failed: boolean;
  refused: boolean;
  routed: boolean;
  detach: () => void;
}

export class PreviewMixer implements MixerLike {
  private readonly kept = new Map<string, Kept>();
  private readonly routedDecks = new WeakSet<HTMLMediaElement>();
  private joined = false;

  constructor(
    private readonly graph: PreviewGraph | null,
    private readonly mix: MixSource,
    private readonly recordingUrl: () => string | null,
    private readonly makeElement: () => HTMLAudioElement = () => new Audio(),
  ) {}

  /** The element kept for a key, for tests and the meter. */
  element(key: string): HTMLAudioElement | null {
    return this.kept.get(key)?.element ?? null;
  }

  keys(): string[] {
    return [...this.kept.keys()];
  }

  follow(player: PreviewPlayer): void {
    const view = player.view();
    if (!view) return;
    const t = player.snapshot();
    const moving = player.isMoving();
    const rate = player.effectiveRate();
    if (player.isPlaying() !== this.joined) {
      this.joined = player.isPlaying();
      if (this.joined) this.graph?.join(this);
      else this.graph?.leave(this);
    }
    this.followDecks(player, view);
    const recording = this.recordingUrl();
    const sounds = this.mix
      .sounds(view, player.playPieces(), player.clipLength(), t, player.soloed())
      .map((sound) => ({ ...sound, url: sound.url ?? recording }))
      .filter((sound): sound is Sound & { url: string } => sound.url !== null);
    const listed = new Set(sounds.map((s) => s.key));
    for (const [key, kept] of this.kept) if (!listed.has(key)) this.release(key, kept);
    const lead = player.lead();
    for (const sound of sounds) this.place(sound, moving, rate, lead);
  }

  /** Lets every element go. */
  stop(): void {
    for (const [key, kept] of this.kept) this.release(key, kept);
    if (this.joined) this.graph?.leave(this);
    this.joined = false;
  }

  private followDecks(player: PreviewPlayer, view: EditorView): void {
    const frames = player.frames();
    const gains = this.mix.deckGains(frames.current?.piece ?? null, frames.leaving?.piece ?? null, frames.progress, view, player.soloed());
    for (const deck of player.decks()) {
      const gain =
        deck.element === frames.current?.element ? gains.current : deck.element === frames.leaving?.element ? gains.leaving : 0;
      this.deckGain(deck, gain);
    }
  }

  private deckGain(deck: Deck, gain: number): void {
    const element = deck.element;
    if (deck.tainted) {
      // Loaded without cross-origin: routed through the graph it would be silent, so it plays by
      // its own volume and is never routed.
      if (!this.routedDecks.has(element)) {
        element.volume = clamp01(gain * (this.graph?.volume() ?? 1));
        return;
      }
    }
    if (!this.routedDecks.has(element) && deck.ready && this.graph?.route(element, gain)) this.routedDecks.add(element);
    if (this.routedDecks.has(element)) this.graph!.setGain(element, gain);
    else element.volume = clamp01(gain * (this.graph?.volume() ?? 1));
  }

  private place(sound: Sound & { url: string }, moving: boolean, rate: number, lead: number): void {
    let kept = this.kept.get(sound.key);
    if (kept && kept.url !== sound.url) {
      this.release(sound.key, kept);
      kept = undefined;
    }
    if (!kept) kept = this.keep(sound);
    if (kept.failed) return;
    const element = kept.element;
    if (kept.routed) this.graph!.setGain(element, sound.gain);
    else element.volume = clamp01(sound.gain * (this.graph?.volume() ?? 1));

    const duration = Number.isFinite(element.duration) && element.duration > 0 ? element.duration * 1000 : null;
    let target = sound.fileMs;
    if (target !== null && sound.loops && duration) target = target % duration;
    if (target !== null && !sound.loops && duration !== null && target >= duration) target = null;
    if (target === null) {
      if (!element.paused) element.pause();
      return;
    }
    // Playing through the graph, its own time runs ahead of what is heard as far as the deck's does.
    const ahead = kept.routed && !element.paused ? lead : 0;
    if (Math.abs(element.currentTime * 1000 - ahead - target) > DRIFT_MS) element.currentTime = target / 1000;
    element.playbackRate = Math.min(16, Math.max(0.0625, rate));
    if (moving && sound.gain > 0) {
      if (element.paused && !kept.refused) {
        const k = kept;
        element.play()?.catch?.((error: unknown) => {
          if (error instanceof Error && error.name === "AbortError") return;
          k.refused = true;
        });
      }
    } else {
      if (!element.paused) element.pause();
      if (!moving) kept.refused = false;
    }
  }

  private keep(sound: Sound & { url: string }): Kept {
    const element = this.makeElement();
    element.crossOrigin = "anonymous";
    element.preload = "auto";
    element.loop = sound.loops;
    element.src = sound.url;
    const kept: Kept = { element, url: sound.url, failed: false, refused: false, routed: false, detach: () => undefined };
    const onError = () => {
      kept.failed = true;
    };
    element.addEventListener("error", onError);
    kept.detach = () => element.removeEventListener("error", onError);
    kept.routed = this.graph?.route(element, sound.gain) ?? false;
    this.kept.set(sound.key, kept);
    return kept;
  }

  private release(key: string, kept: Kept): void {
    kept.element.pause();
    kept.element.removeAttribute("src");
    kept.element.load?.();
    kept.detach();
    if (kept.routed) this.graph?.release(kept.element);
    this.kept.delete(key);
  }
}

const clamp01 = (v: number) => Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));

