import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import { EditorStore } from "./store";
import type { TrackingAsk } from "../context/platform";
import { NOTHING_IN_STRETCH } from "./following";
import type { DraftTarget } from "../model/follow/plan";

interface Run {
  ask: TrackingAsk;
  onProgress: (fraction: number) => void;
  signal?: AbortSignal;
  answer: (keys: unknown) => void;
  fail: (text: string) => void;
}

/** A back end that takes every change at once and holds each tracking run until the test answers it. */
class FakeBackEnd {
  applied: ClipChange[] = [];
  runs: Run[] = [];
  trackAsks: string[] = [];
  trackFails = false;
  /** Whether a stop makes the run answer "Stopped." (else it finishes anyway). */
  stopAnswers = true;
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
  listMedia = async () => [];
  following = {
    subjectsAt: async () => [],
    track: (ask: TrackingAsk, run: { onProgress: (fraction: number) => void; signal?: AbortSignal }) =>
      new Promise<unknown>((resolve, reject) => {
        const entry: Run = { ask, ...run, answer: resolve, fail: (text) => reject(new Error(text)) };
        // Like the desktop: a stop makes the command answer "Stopped.".
        run.signal?.addEventListener("abort", () => this.stopAnswers && entry.fail("Stopped."));
        this.runs.push(entry);
      }),
    trackOf: async (key: string) => {
      this.trackAsks.push(key);
      if (this.trackFails) throw new Error("That tracking is no longer on this machine.");
      return { rate: 25, samples: [{ at_ms: 400, rect: { x: 0.1, y: 0.1, width: 0.2, height: 0.2 }, state: "tracked" }], cuts: [] };
    },
  };
}

let back: FakeBackEnd;
let store: EditorStore;

function open(view: EditorView): EditorStore {
  back = new FakeBackEnd(view);
  store = new EditorStore(structuredClone(view), back);
  return store;
}

const follow = () => store.snapshot().subjectFollow;
const settle = () => vi.advanceTimersByTimeAsync(0);
const saved = () => vi.advanceTimersByTimeAsync(2_000);

const area = { x: 0.1234567891, y: 0.2, width: 0.1, height: 0.1 };
const drawn = (id: string, label: string, times: number[], corrected = false): DraftTarget => ({
  id,
  label,
  kind: "ball",
  anchors: times.map((sourceMs) => ({ sourceMs, area: { ...area }, corrected })),
});

/** "no-audio": a plain cut at 25 fps, span 200..1100, nothing followed. */
const plain = () => goldenView("no-audio");

beforeEach(() => {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
});

afterEach(() => {
  store?.dispose();
  vi.useRealTimers();
});

describe("pinning", () => {
  it("enters choosing on a frame boundary with the plan's targets, and is ignored while tracking", async () => {
    open(goldenView("every-section"));
    store.reachAround(1_000, 1_000, true);
    store.pinSubject(519, "t1");
    expect(follow()).toMatchObject({ mode: "choosing", pinMs: 480, selected: "t1", fit: false, beforeMs: 1_000, afterMs: 1_000 });
    expect(follow().draft.map((t) => [t.id, t.label])).toEqual([["t1", "Host"]]);
    store.movePin(1_001);
    expect(follow().pinMs).toBe(1_000);

    void store.trackSubject();
    await settle();
    expect(follow().mode).toBe("tracking");
    store.pinSubject(0);
    store.movePin(40);
    expect(follow()).toMatchObject({ mode: "tracking", pinMs: 1_000 });
  });

  it("clamps and rounds the reach, keeping it from one pin to the next", () => {
    open(plain());
    store.reachAround(-10, 20_000_000.6, true);
    store.pinSubject(400);
    expect(follow()).toMatchObject({ beforeMs: 0, afterMs: 14_400_000, fit: false });
    store.stopChoosing();
    expect(follow().mode).toBe("idle");
  });
});

describe("the tracking run", () => {
  it("sends only boxes inside the stretch, then records the plan as a sparse follow change", async () => {
    open(plain());
    store.pinSubject(400);
    store.reachAround(200, 300, false);
    store.chooseSubjects([drawn("t2", "  ", [900, 300, 400], true), drawn("t5", "Ada", [5_000])], null);
    void store.trackSubject();
    await settle();
    const run = back.runs[0];
    expect(run.ask.range).toEqual({ start_ms: 200, end_ms: 700 });
    expect(run.ask.targets).toEqual([
      {
        kind: "ball",
        anchors: [300, 400].map((source_ms) => ({ source_ms, ...area, corrected: true })),
      },
    ]);
    run.onProgress(0.25);
    expect(follow()).toMatchObject({ mode: "tracking", progress: 0.25 });
    run.answer({ tracks: ["key-a"] });
    await settle();
    expect(follow()).toMatchObject({ mode: "idle", draft: [], selected: null, progress: null, failure: null });
    expect(store.snapshot().undoing).toBe("following a subject");
    await saved();
    expect(back.applied).toHaveLength(1);
    const { edited_at_ms: _at, base_revision: _base, ...sent } = back.applied[0];
    expect(sent).toEqual({
      follow: {
        targets: [
          {
            id: "t2",
            kind: "ball",
            anchors: [300, 400].map((source_ms) => ({ source_ms, x: 0.123457, y: 0.2, width: 0.1, height: 0.1, corrected: true })),
            track: "key-a",
          },
        ],
        range: { start_ms: 200, end_ms: 700 },
        style: "tight",
        group: "together",
      },
    });
  });

  it("fits the clip to the stretch when asked, and corrects an existing plan keeping its settings", async () => {
    open(plain());
    store.pinSubject(500);
    store.reachAround(300, 2_000, true);
    store.chooseSubjects([drawn("t1", "", [500])], null);
    void store.trackSubject();
    await settle();
    back.runs[0].answer(["k1"]);
    await saved();
    expect(back.applied[0]).toMatchObject({ start_ms: 180, end_ms: 2_480, follow: { range: { start_ms: 180, end_ms: 2_480 } } });

    store.run({ kind: "follow", following: { ...store.snapshot().view.follow!, padding: 0.2, priority: "t1", showMarker: true }, fitTo: null, describing: "padding" });
    await saved();
    store.pinSubject(1_000);
    store.chooseSubjects([...follow().draft, drawn("t2", "", [1_000])], "t2");
    void store.trackSubject();
    await settle();
    expect(back.runs[1].ask.targets).toHaveLength(2);
    back.runs[1].answer(["k1", "k2"]);
    await saved();
    expect(store.snapshot().undoing).toBe("correcting what is followed");
    expect(back.applied.at(-1)?.follow).toMatchObject({ padding: 0.2, priority: "t1", show_marker: true });
    expect(back.applied.at(-1)).not.toHaveProperty("start_ms");
  });

  it("refuses with its own sentence and sends nothing when no box lies inside the stretch", async () => {
    open(plain());
    store.pinSubject(400);
    store.reachAround(100, 100, false);
    store.chooseSubjects([drawn("t1", "", [900])], null);
    await store.trackSubject();
    expect(follow()).toMatchObject({ mode: "choosing", failure: NOTHING_IN_STRETCH });
    expect(back.runs).toHaveLength(0);
  });

  it("goes back to choosing: with no failure after a stop, with the text after a failure", async () => {
    open(plain());
    store.pinSubject(400);
    store.chooseSubjects([drawn("t1", "", [400])], null);

    void store.trackSubject();
    await settle();
    store.cancelTracking();
    await settle();
    expect(follow()).toMatchObject({ mode: "choosing", progress: null, failure: null });

    void store.trackSubject();
    await settle();
    back.runs[1].fail("The tracker stopped: out of memory.");
    await settle();
    expect(follow()).toMatchObject({ mode: "choosing", progress: null, failure: "The tracker stopped: out of memory." });
    expect(follow().draft).toHaveLength(1);
    await saved();
    expect(back.applied).toHaveLength(0);
  });

  it("hears progress only from the newest run, and drops an answer arriving after a stop", async () => {
    open(plain());
    store.pinSubject(400);
    store.chooseSubjects([drawn("t1", "", [400])], null);
    void store.trackSubject();
    await settle();
    back.runs[0].fail("The tracker stopped.");
    await settle();
    void store.trackSubject();
    await settle();
    back.runs[0].onProgress(0.9);
    expect(follow().progress).toBe(0);
    back.runs[1].onProgress(0.3);
    expect(follow().progress).toBe(0.3);

    // A back end that finishes anyway once asked to stop: the answer is not used.
    back.stopAnswers = false;
    store.cancelTracking();
    back.runs[1].answer(["k"]);
    await saved();
    expect(follow()).toMatchObject({ mode: "choosing", failure: null });
    expect(back.applied).toHaveLength(0);
  });
});

describe("stored tracks", () => {
  it("asks once per key and asks again after a failure", async () => {
    open(plain());
    back.trackFails = true;
    await expect(store.trackOf("k")).rejects.toThrow("no longer");
    back.trackFails = false;
    const [a, b] = await Promise.all([store.trackOf("k"), store.trackOf("k")]);
    expect(a).toBe(b);
    expect(a.samples[0].rect?.x).toBe(0.1);
    expect(back.trackAsks).toEqual(["k", "k"]);
  });
});
