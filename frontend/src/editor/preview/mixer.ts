// The preview's sound: the decks' own sound, and one audio element per other sound of the clip
// (layers, b-roll that keeps its sound, the music bed, detached piece sound), kept by key and
// played in step with the player.
import { piece_at, type PlayPiece } from "../model/timeline/pieces";
import type { EditorView, Overlay, SoundLayer } from "../model/view";
import type { Deck, MixerLike, PreviewPlayer } from "./player";
import { overlap_at } from "./player";
import type { SoloKind } from "./player_api";

export const DRIFT_MS = 80;

/** The shared audio graph the mixer routes its elements through (the preview's sound graph). */
export interface PreviewGraph {
  /** Routes an element through a gain of its own, once; false when the web view has no graph. */
  route(element: HTMLMediaElement): boolean;
  setGain(element: HTMLMediaElement, gain: number): void;
  release(element: HTMLMediaElement): void;
  /** Registers a player while it plays; the graph runs while any is registered. */
  join(owner: object): void;
  leave(owner: object): void;
  /** The preview volume (0..1), for elements that play outside the graph. */
  volume(): number;
}

/** The mix's gains at a timeline time (the Audio panel's rules). */
export interface MixGains {
  layer(view: EditorView, layer: SoundLayer, t: number): number;
  overlay(view: EditorView, overlay: Overlay, t: number): number;
  music(view: EditorView, t: number): number;
  /** The gain of a piece's detached sound at t; 0 outside its piece. */
  detached(view: EditorView, piece: PlayPiece, t: number): number;
}

export type Row = Exclude<SoloKind, null>;

export interface Sound {
  key: string;
  url: string;
  /** Where the sound is in its file now; null while it is not heard. */
  fileMs: number | null;
  gain: number;
  loops: boolean;
  row: Row;
}

const db_gain = (db: number) => 10 ** (db / 20);

/** The decks' own sound for a piece: the clip's speech gain and channel, 0 when muted or not linked. */
export function speech_gain(view: EditorView, piece: PlayPiece | null): number {
  const mix = view.audio?.mix;
  if (!piece || piece.audio.kind !== "linked" || !mix || mix.speech.muted) return 0;
  return db_gain((view.audio.speechGainDb ?? 0) + mix.speech.gainDb);
}

const LAYER_ROWS: Record<string, Row> = { voiceover: "voiceover", music: "music", effect: "sfx" };

/** Every sound the clip has besides the decks, with where it is and how loud at t. */
export function sounds_at(
  view: EditorView,
  pieces: readonly PlayPiece[],
  t: number,
  solo: SoloKind,
  gains: MixGains,
  recordingUrl: string | null,
): Sound[] {
  const sounds: Sound[] = [];
  const used = new Map<string, number>();
  const keyed = (base: string) => {
    const n = used.get(base) ?? 0;
    used.set(base, n + 1);
    return n === 0 ? base : `${base}#${n + 1}`;
  };
  const heard = (row: Row, gain: number) => (solo !== null && solo !== row ? 0 : gain);
  const mediaUrl = (path: string | null, url: string | null) => {
    if (url) return url;
    if (path === null) return recordingUrl;
    const item = view.media?.find((m) => m.path === path);
    return item?.url ?? null;
  };

  for (const layer of view.audio?.layers ?? []) {
    const url = mediaUrl(layer.path, layer.url);
    if (!url) continue;
    const row = LAYER_ROWS[layer.kind] ?? "sfx";
    const inside = t >= layer.range.start && t < layer.range.end;
    sounds.push({
      key: keyed(`layer:${layer.path}@${layer.fromMs}`),
      url,
      fileMs: inside ? layer.fromMs + (t - layer.range.start) : null,
      gain: heard(row, gains.layer(view, layer, t)),
      loops: false,
      row,
    });
  }

  for (const overlay of view.overlays ?? []) {
    if (overlay.kind !== "video" || !overlay.keepAudio) continue;
    const url = mediaUrl(overlay.path, overlay.url);
    if (!url) continue;
    const inside = t >= overlay.range.start && t < overlay.range.end;
    sounds.push({
      key: keyed(`overlay:${overlay.path}@${overlay.fromMs}`),
      url,
      fileMs: inside ? overlay.fromMs + (t - overlay.range.start) : null,
      gain: heard("sfx", gains.overlay(view, overlay, t)),
      loops: false,
      row: "sfx",
    });
  }

  const music = view.audio?.music;
  if (music) {
    const url = mediaUrl(music.path, music.url);
    if (url) sounds.push({ key: `music:${music.path}`, url, fileMs: t, gain: heard("music", gains.music(view, t)), loops: true, row: "music" });
  }

  const under = piece_at(pieces, t);
  const seen = new Set<string>();
  for (const piece of pieces) {
    const audio = piece.audio;
    if (audio.kind !== "detached") continue;
    const url = mediaUrl(audio.media, null);
    if (!url || seen.has(url)) continue;
    const playing = under !== null && under.audio.kind === "detached" && mediaUrl(under.audio.media, null) === url ? under : null;
    if (playing && playing !== piece) continue;
    seen.add(url);
    const current = playing === piece && playing.audio.kind === "detached" ? playing.audio : null;
    const fileMs = current ? current.sourceStartMs + (t - piece.clip.start) : null;
    const inside = current !== null && fileMs! >= current.sourceStartMs && fileMs! < current.sourceEndMs;
    sounds.push({
      key: `detached:${url}`,
      url,
      fileMs: inside ? fileMs : null,
      gain: inside ? heard("audio", gains.detached(view, piece, t)) : 0,
      loops: false,
      row: "audio",
    });
  }
  return sounds;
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
    private readonly gains: MixGains,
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
    this.followDecks(player, view, t);
    const sounds = sounds_at(view, player.playPieces(), t, player.soloed(), this.gains, this.recordingUrl());
    const listed = new Set(sounds.map((s) => s.key));
    for (const [key, kept] of this.kept) if (!listed.has(key)) this.release(key, kept);
    for (const sound of sounds) this.place(sound, moving, rate);
  }

  /** Lets every element go. */
  stop(): void {
    for (const [key, kept] of this.kept) this.release(key, kept);
    if (this.joined) this.graph?.leave(this);
    this.joined = false;
  }

  private followDecks(player: PreviewPlayer, view: EditorView, t: number): void {
    const decks = player.decks();
    const frames = player.frames();
    const overlap = overlap_at(player.playPieces(), t);
    const solo = player.soloed();
    for (const deck of decks) {
      const element = deck.element;
      let gain = speech_gain(view, deck.piece);
      if (frames.leaving && overlap) {
        if (element === frames.current?.element) gain *= overlap.progress;
        else if (element === frames.leaving.element) gain *= 1 - overlap.progress;
      }
      if (solo !== null && solo !== "audio") gain = 0;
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
    if (!this.routedDecks.has(element) && deck.ready && this.graph?.route(element)) this.routedDecks.add(element);
    if (this.routedDecks.has(element)) this.graph!.setGain(element, gain);
    else element.volume = clamp01(gain * (this.graph?.volume() ?? 1));
  }

  private place(sound: Sound, moving: boolean, rate: number): void {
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
    if (Math.abs(element.currentTime * 1000 - target) > DRIFT_MS) element.currentTime = target / 1000;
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

  private keep(sound: Sound): Kept {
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
    kept.routed = this.graph?.route(element) ?? false;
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

