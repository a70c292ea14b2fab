// The store's follow state: pinning a moment, drawing what to follow, and the tracking run that
// ends in a `follow` edit.
import type { EditAction } from "../model/actions";
import type { FollowingPlatform, TrackingAsk } from "../context/platform";
import type { EditorView, FollowPlan, FollowTarget, Range } from "../model/view";
import {
  clamp_reach,
  pinBoundary,
  readTrack,
  stretchAroundPin,
  stretchInput,
  type DraftTarget,
  type SubjectTrack,
} from "../model/follow/plan";

import type { SubjectFollow } from "../context/state";

export type { FollowMode, SubjectFollow } from "../context/state";

export const FOLLOW_START: SubjectFollow = {
  mode: "idle",
  pinMs: null,
  draft: [],
  selected: null,
  beforeMs: 5_000,
  afterMs: 5_000,
  fit: false,
  progress: null,
  failure: null,
  indicator: true,
};

export interface FollowHost {
  view(): EditorView;
  preparing(): boolean;
  run(action: EditAction): void;
  platform(): FollowingPlatform | null;
  changed(): void;
}

export const NOTHING_IN_STRETCH = "Draw a box around what to follow inside the stretch being followed.";
export const NO_RECORDING = "Following a subject needs the recording this clip was analysed from, which is not here.";

const draftOf = (plan: FollowPlan | null): DraftTarget[] =>
  (plan?.targets ?? []).map((t) => ({ id: t.id, label: t.label ?? "", kind: t.kind, anchors: t.anchors.map((a) => ({ ...a, area: { ...a.area } })) }));

const keysOf = (answer: unknown): unknown[] => {
  if (Array.isArray(answer)) return answer;
  const tracks = (answer as { tracks?: unknown } | null)?.tracks;
  return Array.isArray(tracks) ? tracks : [];
};

const message = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export class SubjectFollowing {
  private now: SubjectFollow = FOLLOW_START;
  private runs = 0;
  private abort: AbortController | null = null;
  private tracks = new Map<string, Promise<SubjectTrack>>();

  constructor(private readonly host: FollowHost) {}

  get state(): SubjectFollow {
    return this.now;
  }

  private set(change: Partial<SubjectFollow>): void {
    this.now = { ...this.now, ...change };
    this.host.changed();
  }

  private boundary(ms: number): number {
    return pinBoundary(ms, this.host.view().source.frameRate);
  }

  pinSubject(ms: number, selected: string | null = null): void {
    if (this.now.mode === "tracking") return;
    this.set({
      mode: "choosing",
      pinMs: this.boundary(ms),
      fit: false,
      draft: draftOf(this.host.view().follow),
      selected,
      progress: null,
      failure: null,
    });
  }

  movePin(ms: number): void {
    if (this.now.mode !== "choosing") return;
    this.set({ pinMs: this.boundary(ms) });
  }

  chooseSubjects(draft: DraftTarget[], selected: string | null): void {
    if (this.now.mode !== "choosing") return;
    this.set({ draft, selected });
  }

  reachAround(beforeMs: number, afterMs: number, fit: boolean): void {
    this.set({ beforeMs: clamp_reach(beforeMs), afterMs: clamp_reach(afterMs), fit });
  }

  showFollowIndicator(on: boolean): void {
    this.set({ indicator: on });
  }

  stopChoosing(): void {
    if (this.now.mode !== "choosing") return;
    this.set({ mode: "idle", failure: null });
  }

  stretchFor(pinMs: number): Range {
    const { beforeMs, afterMs, fit } = this.now;
    return stretchAroundPin(pinMs, stretchInput(this.host.view(), beforeMs, afterMs, fit));
  }

  async trackSubject(): Promise<void> {
    const { mode, pinMs, fit } = this.now;
    if (mode !== "choosing" || pinMs === null || this.host.preparing()) return;
    const stretch = this.stretchFor(pinMs);
    const kept = this.now.draft
      .map((t) => ({ ...t, anchors: t.anchors.filter((a) => a.sourceMs >= stretch.start && a.sourceMs <= stretch.end) }))
      .filter((t) => t.anchors.length > 0);
    if (!kept.length) {
      this.set({ failure: NOTHING_IN_STRETCH });
      return;
    }
    const platform = this.host.platform();
    if (!platform) {
      this.set({ failure: NO_RECORDING });
      return;
    }
    const ask: TrackingAsk = {
      range: { start_ms: stretch.start, end_ms: stretch.end },
      targets: kept.map((t) => ({
        kind: t.kind,
        anchors: t.anchors.map((a) => ({ source_ms: a.sourceMs, ...a.area, corrected: a.corrected })),
      })),
    };
    const number = ++this.runs;
    this.abort?.abort();
    const abort = new AbortController();
    this.abort = abort;
    this.set({ mode: "tracking", progress: 0, failure: null });
    const newest = () => number === this.runs;
    try {
      const answer = await platform.track(ask, {
        onProgress: (fraction) => {
          if (newest() && this.now.mode === "tracking") this.set({ progress: fraction });
        },
        signal: abort.signal,
      });
      if (!newest()) return;
      this.abort = null;
      if (abort.signal.aborted) {
        this.set({ mode: "choosing", progress: null, failure: null });
        return;
      }
      const keys = keysOf(answer);
      const view = this.host.view();
      const before = view.follow;
      const targets: FollowTarget[] = kept.map((t, i) => ({
        id: t.id,
        label: t.label.trim() || null,
        kind: t.kind,
        anchors: t.anchors,
        track: typeof keys[i] === "string" ? (keys[i] as string) : "",
      }));
      const plan: FollowPlan = {
        targets,
        range: stretch,
        style: before?.style ?? "tight",
        padding: before?.padding ?? 0,
        group: before?.group ?? "together",
        priority: before?.priority && targets.some((t) => t.id === before.priority) ? before.priority : null,
        showMarker: before?.showMarker ?? false,
        automatic: before?.automatic ?? view.frame.manual?.automatic ?? view.frame.layout,
        review: before?.review ?? [],
        apart: before?.apart ?? [],
      };
      this.set({ mode: "idle", draft: [], selected: null, progress: null, failure: null });
      this.host.run({
        kind: "follow",
        following: plan,
        fitTo: fit ? stretch : null,
        describing: before ? "correcting what is followed" : "following a subject",
      });
    } catch (error) {
      if (!newest()) return;
      this.abort = null;
      this.set({ mode: "choosing", progress: null, failure: abort.signal.aborted ? null : message(error) });
    }
  }

  cancelTracking(): void {
    this.abort?.abort();
  }

  /** A stored track, asked once per key; a failed ask is forgotten so the next call asks again. */
  trackOf(key: string): Promise<SubjectTrack> {
    const known = this.tracks.get(key);
    if (known) return known;
    const platform = this.host.platform();
    if (!platform) return Promise.reject(new Error(NO_RECORDING));
    const asked = platform.trackOf(key).then(readTrack);
    this.tracks.set(key, asked);
    asked.catch(() => {
      if (this.tracks.get(key) === asked) this.tracks.delete(key);
    });
    return asked;
  }

  dispose(): void {
    this.runs++;
    this.abort?.abort();
    this.abort = null;
  }
}
