// A store over a golden view, a player with a settable playhead and a runner, for the commands' tests.
import type { ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import type { PreviewPlayerApi, SoloKind } from "../context/player";
import type { EditorPlatform } from "../context/platform";
import { EditorStore } from "../store/store";
import { CATALOGUE } from "./list";
import { CommandRunner } from "./runner";
import type { EditorCommand } from "./types";

export class FakePlayer implements PreviewPlayerApi {
  playheadMs = 0;
  playing = false;
  solo: SoloKind = null;
  private listeners = new Set<() => void>();
  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };
  private notify = () => this.listeners.forEach((l) => l());
  snapshot = () => this.playheadMs;
  isPlaying = () => this.playing;
  isMoving = () => this.playing;
  effectiveRate = () => 1;
  frames = () => ({ current: null, leaving: null, progress: 0 });
  missing = () => null;
  replace = () => undefined;
  play = () => ((this.playing = true), this.notify());
  pause = () => ((this.playing = false), this.notify());
  toggle = () => ((this.playing = !this.playing), this.notify());
  seek = (ms: number) => ((this.playheadMs = ms), this.notify());
  nudge = (ms: number) => this.seek(this.playheadMs + ms);
  setRate = () => undefined;
  setLoop = () => undefined;
  setSolo = (kind: SoloKind) => void (this.solo = kind);
  shuttleFaster = () => undefined;
}

/** A back end that takes every change and can hold an export open. */
export class FakeBackEnd implements EditorPlatform {
  applied: ClipChange[] = [];
  finishExport: (() => void) | null = null;
  constructor(public document: EditorView) {}
  apply = async (change: ClipChange) => {
    this.applied.push(change);
    this.document = { ...applyChange(this.document, change), editedAtMs: change.edited_at_ms ?? null, revision: this.document.revision + 1 };
  };
  reload = async () => structuredClone(this.document);
  render = async (): Promise<void> => undefined;
  renderPreview = async () => ({ url: "tolvo://localhost/preview.mp4" });
  followRender = (_listener: (fraction: number) => void): (() => void) => () => undefined;
  exportSelection = () => new Promise<void>((resolve) => (this.finishExport = resolve));
  listMedia = async () => [];
}

export interface Kit {
  store: EditorStore;
  player: FakePlayer;
  backEnd: FakeBackEnd;
  runner: CommandRunner;
}

export function kit(edit?: (view: EditorView) => void, name = "every-section", catalogue: readonly EditorCommand[] = CATALOGUE): Kit {
  const view = goldenView(name);
  // The golden view is caught mid-render; the commands' cases start idle.
  view.render.working = false;
  edit?.(view);
  const backEnd = new FakeBackEnd(structuredClone(view));
  const store = new EditorStore(view, backEnd);
  const player = new FakePlayer();
  return { store, player, backEnd, runner: new CommandRunner(catalogue, store, player) };
}
