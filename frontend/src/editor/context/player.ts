// What the editor's components may ask of the clip's preview player, and how they reach it.
import { createContext, createElement, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { EditorView } from "../model/view";
import type { PlayPiece } from "../model/timeline/pieces";

/** The row heard alone: a lane with sound ("audio", "voiceover", "music", "sfx"). */
export type SoloKind = "audio" | "voiceover" | "music" | "sfx" | null;

export interface LoopRange {
  start: number;
  end: number;
}

export interface FrameSource {
  element: HTMLVideoElement;
  piece: PlayPiece;
}

export interface Frames {
  current: FrameSource | null;
  /** During a transition overlap: the piece being left and how far the overlap has got (0..1). */
  leaving: FrameSource | null;
  progress: number;
}

export interface PreviewPlayerApi {
  subscribe(listener: () => void): () => void;
  /** The playhead in ms of clip time. */
  snapshot(): number;
  isPlaying(): boolean;
  /** Playing and not stalled. */
  isMoving(): boolean;
  effectiveRate(): number;
  frames(): Frames;
  missing(): "recording" | "footage" | null;

  replace(document: EditorView): void;
  play(): void;
  pause(): void;
  toggle(): void;
  seek(ms: number): void;
  nudge(ms: number): void;
  setRate(rate: number): void;
  setLoop(range: LoopRange | null): void;
  setSolo(kind: SoloKind): void;
  shuttleFaster(): void;

  /** The canvas gives the player its two video elements and the recording's address. */
  attachDecks?(elements: [HTMLVideoElement, HTMLVideoElement], sourceUrl: string | null): void;
  /** The sounds that play in step with the player. */
  attachMixer?(mixer: MixerLike | null): void;
  decks?(): readonly Deck[];
  /** Whether the decks are attached. */
  attached?(): boolean;
}

export interface Deck {
  element: HTMLVideoElement;
  url: string | null;
  piece: PlayPiece | null;
  ready: boolean;
  /** The cross-origin mode a new address is loaded with. */
  crossOrigin: string | null;
  loads: number;
  /** Loaded again without cross-origin after a failure: its picture cannot be read back, nor its sound routed. */
  tainted: boolean;
  failed: boolean;
  /** The media time (ms) of the frame the element presented last since it was moved, if known. */
  frameMs: number | null;
  /** When that frame was presented, or the deck last started playing if later (the player's clock, ms). */
  frameAt: number;
  /** How many frames the element has presented. */
  presented: number;
  /** The file time (ms) the deck was last sent to, until its seek settles. */
  target: number | null;
  /** When the seek to the target was last issued (the player's clock, ms). */
  seekAt: number;
  /** Since when the deck has had a target it does not yet show. */
  since: number;
  /** Whether the element has told of a seek's end since the last seek was issued, and when. */
  answered: boolean;
  endedAt: number;
  /** Steps taken to bring an unsettled seek back: a fresh seek, a reload, a new element. */
  rung: number;
  /** When the last of those steps was taken (the player's clock, ms). */
  stepAt: number;
  /** When the deck was last asked to play (the player's clock, ms). */
  startedAt: number;
  /** A newer target waits for the seek in flight to settle before it is issued. */
  queued: boolean;
  /** Loading a new address: what it shows is not yet the piece's picture. */
  fresh: boolean;
  detach: () => void;
}

/** What the player tells the sounds that go with it. */
export interface MixerLike {
  follow(player: PreviewPlayerApi): void;
  stop?(): void;
}

const PlayerContext = createContext<PreviewPlayerApi | null>(null);

export function PlayerProvider({ player, children }: { player: PreviewPlayerApi; children: ReactNode }) {
  return createElement(PlayerContext.Provider, { value: player }, children);
}

export function usePlayer(): PreviewPlayerApi {
  const player = useContext(PlayerContext);
  if (!player) throw new Error("An editor component asked for the player outside <PlayerProvider>.");
  return player;
}

/** The playhead; the component draws again whenever the player notifies. */
export function usePlayhead(): number {
  const player = usePlayer();
  return useSyncExternalStore(player.subscribe, () => player.snapshot());
}
