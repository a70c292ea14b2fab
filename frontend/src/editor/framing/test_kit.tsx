// Fakes for the framing and follow views' tests: a back end, a player and a command runner.
import { render } from "@testing-library/react";
import type { ReactNode } from "react";
import type { ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import type { EditorView, MediaItem } from "../model/view";
import { PlayerProvider, type Frames, type PreviewPlayerApi } from "../context/player";
import { EditingProvider, PlatformProvider } from "../context/providers";
import { EditorStore } from "../store/store";
import type { CommandsLike } from "../kits/controls";

export class FakeBackEnd {
  applied: ClipChange[] = [];
  media: MediaItem[] = [];
  listed = 0;
  picked: string[] = [];
  subjects: unknown[] = [];
  subjectsAsked: number[] = [];
  tracks: Record<string, unknown> = {};
  opened: string[] = [];
  constructor(public document: EditorView) {}
  apply = async (change: ClipChange) => {
    this.applied.push(change);
    this.document = { ...applyChange(this.document, change), editedAtMs: change.edited_at_ms!, revision: this.document.revision + 1 };
  };
  reload = async () => structuredClone(this.document);
  render = async () => undefined;
  renderPreview = async () => ({ url: "" });
  followRender = () => () => undefined;
  exportSelection = async () => undefined;
  listMedia = async () => {
    this.listed++;
    return structuredClone(this.media);
  };
  pickMedia = async (kind: string) => {
    this.picked.push(kind);
    return null;
  };
  openShape = (clipId: string) => void this.opened.push(clipId);
  following = {
    subjectsAt: async (ms: number) => {
      this.subjectsAsked.push(ms);
      return this.subjects;
    },
    track: () => new Promise<unknown>(() => undefined),
    trackOf: async (key: string) => {
      if (!(key in this.tracks)) throw new Error("gone");
      return this.tracks[key];
    },
  };
}

export class FakePlayer implements PreviewPlayerApi {
  at = 0;
  playing = false;
  seeks: number[] = [];
  paused = 0;
  frame: Frames = { current: null, leaving: null, progress: 0 };
  private listeners = new Set<() => void>();
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  private tell() {
    for (const l of [...this.listeners]) l();
  }
  snapshot = () => this.at;
  isPlaying = () => this.playing;
  isMoving = () => this.playing;
  effectiveRate = () => 1;
  frames = () => this.frame;
  missing = () => null;
  /** The documents the player was given to play, newest last. */
  replaced: EditorView[] = [];
  replace = (document: EditorView) => {
    this.replaced.push(document);
    this.tell();
  };
  play = () => {
    this.playing = true;
    this.tell();
  };
  pause = () => {
    this.paused++;
    this.playing = false;
    this.tell();
  };
  toggle = () => (this.playing ? this.pause() : this.play());
  seek = (ms: number) => {
    this.seeks.push(ms);
    this.at = ms;
    this.tell();
  };
  nudge = (ms: number) => this.seek(this.at + ms);
  setRate = () => undefined;
  setLoop = () => undefined;
  setSolo = () => undefined;
  shuttleFaster = () => undefined;
}

type Availability = { state: string; reason?: string };

/** Commands by id: each available unless told, running an effect when given one. */
export class FakeCommands implements CommandsLike {
  ran: string[] = [];
  states: Record<string, Availability> = {};
  labels: Record<string, string> = {};
  ticks: Record<string, boolean> = {};
  effects: Record<string, () => void> = {};
  availability = (id: string) => this.states[id] ?? { state: "available" };
  label = (id: string) => this.labels[id] ?? id;
  checked = (id: string) => this.ticks[id];
  run = (id: string) => {
    if (this.availability(id).state !== "available") return false;
    this.ran.push(id);
    this.effects[id]?.();
    return true;
  };
}

export interface Kit {
  back: FakeBackEnd;
  store: EditorStore;
  player: FakePlayer;
  commands: FakeCommands;
}

/** Draws a view of the editor over fakes; the store is disposed by `kit.store.dispose()`. */
export function renderEditor(view: EditorView, draw: (kit: Kit) => ReactNode, prepare: (back: FakeBackEnd) => void = () => undefined) {
  const back = new FakeBackEnd(structuredClone(view));
  prepare(back);
  const store = new EditorStore(structuredClone(view), back);
  const player = new FakePlayer();
  const commands = new FakeCommands();
  const kit: Kit = { back, store, player, commands };
  const result = render(
    <PlatformProvider platform={back}>
      <EditingProvider store={store}>
        <PlayerProvider player={player}>{draw(kit)}</PlayerProvider>
      </EditingProvider>
    </PlatformProvider>,
  );
  return { ...kit, ...result };
}
