import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Applied } from "../context/platform";
import type { EditAction } from "../model/actions";
import type { ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import { goldenView } from "../model/test_views";
import { clip_length } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { JournalRecord } from "../storage/journal";
import {
  ASK_EVERY_MS,
  CHANGED_ELSEWHERE,
  EditorStore,
  LATEST_UNREADABLE,
  NOT_PICKED_UP,
  SEND_DELAY_MS,
  type JournalLike,
} from "./store";

const START = 1_800_000_000_000;

/** A back end that keeps the real contract, and can be slow, fail or never take a change. */
class FakePlatform {
  document: EditorView;
  applied: ClipChange[] = [];
  mode: "normal" | "fail" | "ignore" = "normal";
  failure = "The engine stopped.";
  slow: (() => void)[] = [];
  holdApply = false;
  reloadFails = false;
  reloads: { resolve: () => void }[] = [];
  holdReload = false;
  /** How long a read takes; it answers the document as it was when asked. */
  reloadMs = 0;
  /** Called after a change is accepted in "ignore" mode. */
  onAccepted: (() => void) | null = null;
  /** Answers a change as edit_clip does (what the clip now is); otherwise answers nothing. */
  answering = false;
  /** Called after a change is taken in. */
  onApplied: (() => void) | null = null;
  /** What the answer says beyond the document's own facts. */
  answerOver: Partial<Applied> = {};
  reads = 0;

  constructor(document: EditorView) {
    this.document = document;
  }

  apply = async (change: ClipChange): Promise<Applied | void> => {
    this.applied.push(change);
    if (this.holdApply) await new Promise<void>((resolve) => this.slow.push(resolve));
    if (this.mode === "fail") throw new Error(this.failure);
    if (change.base_revision !== this.document.revision) throw new Error("edit conflict: the clip moved on");
    if (this.mode === "ignore") return this.onAccepted?.();
    this.take(change, change.edited_at_ms!);
    this.onApplied?.();
    if (this.answering) return this.answer();
  };

  answer(): Applied {
    const kept = this.document.edit.segments.reduce((sum, s) => sum + s.source.end - s.source.start, 0);
    return { durationMs: kept, removedMs: 0, captionPhrases: this.document.captions.phrases.length, needsRender: true, ...this.answerOver };
  }

  /** Someone else's edit. */
  take(change: ClipChange, at: number): void {
    const next = applyChange(this.document, change);
    this.document = { ...next, editedAtMs: at, revision: this.document.revision + 1 };
  }

  renders = 0;
  renderFailure: string | null = null;
  exports: { range: { start: number; end: number }; choice: string | null }[] = [];
  hearing: ((fraction: number) => void)[] = [];

  render = async (): Promise<void> => {
    this.renders++;
    if (this.renderFailure) throw new Error(this.renderFailure);
    this.document = { ...this.document, render: { ...this.document.render, working: false, needsRender: false } };
  };

  renderPreview = async () => ({ url: "tolvo://localhost/preview.mp4" });

  followRender = (listener: (fraction: number) => void) => {
    this.hearing.push(listener);
    return () => void (this.hearing = this.hearing.filter((l) => l !== listener));
  };

  exportSelection = async (range: { start: number; end: number }, choice: string | null) => {
    this.exports.push({ range, choice });
  };

  looks = 0;
  listMedia = async () => {
    this.looks++;
    return structuredClone(this.document.media);
  };

  reload = async (): Promise<EditorView> => {
    this.reads++;
    const answer = this.document;
    if (this.reloadMs) await new Promise((resolve) => setTimeout(resolve, this.reloadMs));
    if (this.holdReload) await new Promise<void>((resolve) => this.reloads.push({ resolve }));
    if (this.reloadFails) throw new Error("clip_spec failed");
    return structuredClone(answer);
  };
}

class FakeJournal implements JournalLike {
  records = new Map<string, JournalRecord>();
  writes = 0;
  read = async (id: string) => this.records.get(id) ?? null;
  write = (record: JournalRecord) => {
    this.writes++;
    this.records.set(record.clipId, record);
  };
  forget = (id: string) => void this.records.delete(id);
}

const title = (text: string): EditAction => ({ kind: "wording", title: text, description: null, hashtags: ["garden"] });
const gain = (view: EditorView, db: number): EditAction => ({
  kind: "audioMix",
  mix: { ...view.audio.mix, speech: { ...view.audio.mix.speech, gainDb: db } },
});

let platform: FakePlatform;
let journal: FakeJournal;
let store: EditorStore;

function open(edit?: (view: EditorView) => EditorView): EditorStore {
  const view = goldenView("every-section");
  const document = edit ? edit(view) : view;
  platform = new FakePlatform(document);
  store = new EditorStore(structuredClone(document), platform, journal);
  return store;
}

const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers({ now: START });
  journal = new FakeJournal();
});

afterEach(() => {
  store?.dispose();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("the save queue", () => {
  it("sends edits made within the pause as one change, stamped once, and shows it saved", async () => {
    open();
    const seen: string[] = [];
    store.subscribe(() => seen.push(store.snapshot().save));
    for (const text of ["A", "AB", "ABC"]) {
      store.run(title(text));
      await tick(500);
    }
    expect(platform.applied).toHaveLength(0);
    await tick(700);
    expect(platform.applied).toEqual([
      { title: "ABC", description: null, hashtags: ["garden"], edited_at_ms: START + 1_200 + 500 * 2, base_revision: 2 },
    ]);
    expect(store.snapshot()).toMatchObject({ save: "saved", failure: null, history: ["renaming", "renaming", "renaming"] });
    expect(store.snapshot().document.editedAtMs).toBe(platform.applied[0].edited_at_ms);
    expect(store.snapshot().view.clip.title).toBe("ABC");
    expect(seen).toContain("saving");
    expect(seen.at(-1)).toBe("saved");
    expect(journal.records.size).toBe(0);
  });

  it.each([
    { name: "ticks under a second apart join one step", gaps: Array(10).fill(300), key2: "gain", steps: 1 },
    { name: "a pause over a second starts a new step", gaps: [300, 1_100, 300], key2: "gain", steps: 2 },
    { name: "another key starts a new step", gaps: [300], key2: "other", steps: 2 },
  ])("coalesces a drag: $name", async ({ gaps, key2, steps }) => {
    open();
    const before = store.snapshot().view.audio.mix.speech.gainDb;
    store.run(gain(store.snapshot().view, -1), "gain");
    for (let i = 0; i < gaps.length; i++) {
      await tick(gaps[i]);
      store.run(gain(store.snapshot().view, -2 - i), i === gaps.length - 1 ? key2 : "gain");
    }
    expect(store.snapshot().history).toHaveLength(steps);
    if (steps === 1) {
      expect(store.coalescingFrom("gain")?.audio.mix.speech.gainDb).toBe(before);
      await tick(1_000);
      expect(store.coalescingFrom("gain")).toBeNull();
      store.undo();
      expect(store.snapshot().view.audio.mix.speech.gainDb).toBe(before);
      expect(store.snapshot().canRedo).toBe(true);
    }
  });

  it("keeps an edit made while a change is in flight until the first lands", async () => {
    open();
    platform.holdApply = true;
    store.run(title("first"));
    await tick(1_200);
    store.run(title("second"));
    await tick(5_000);
    expect(platform.applied).toHaveLength(1);
    expect(store.snapshot().view.clip.title).toBe("second");
    platform.holdApply = false;
    platform.slow.splice(0).forEach((go) => go());
    await tick(0);
    expect(store.snapshot().save).toBe("unsaved");
    await tick(1_200);
    expect(platform.applied.map((c) => [c.title, c.base_revision])).toEqual([
      ["first", 2],
      ["second", 3],
    ]);
    expect(store.snapshot()).toMatchObject({ save: "saved" });
    expect(platform.document.clip.title).toBe("second");
  });

  it("puts a failed change back in front of newer work, as a failure with the back end's sentence", async () => {
    vi.spyOn(navigator, "onLine", "get").mockReturnValue(false);
    open();
    platform.mode = "fail";
    platform.holdApply = true;
    store.run(title("sent"));
    store.run(gain(store.snapshot().view, -6));
    await tick(1_200);
    store.run(title("newer"));
    platform.slow.splice(0).forEach((go) => go());
    await tick(0);
    expect(store.snapshot()).toMatchObject({ save: "failed", failure: "The engine stopped." });
    expect(journal.records.get(store.snapshot().document.clip.id)?.change).toMatchObject({ title: "newer" });
    await tick(10_000);
    expect(platform.applied).toHaveLength(1);
    platform.mode = "normal";
    platform.holdApply = false;
    window.dispatchEvent(new Event("online"));
    await tick(0);
    expect(platform.applied[1]).toMatchObject({ title: "newer", base_revision: 2 });
    expect(platform.applied[1].mix?.speech.gain_db).toBe(-6);
    expect(store.snapshot().save).toBe("saved");
  });

  it("gives up after 90 seconds when the change never appears", async () => {
    open();
    platform.mode = "ignore";
    store.run(title("lost"));
    const landed = store.landed();
    await tick(1_200 + 90_000);
    expect(store.snapshot().save).toBe("saving");
    await tick(1_500);
    expect(store.snapshot()).toMatchObject({ save: "failed", failure: NOT_PICKED_UP });
    await expect(landed).resolves.toBe(false);
    expect(store.snapshot().view.clip.title).toBe("lost");
  });

  it("drops an answer when a newer read went out", async () => {
    open();
    platform.holdReload = true;
    const first = store.refresh();
    platform.take({ title: "theirs" }, START + 5);
    const second = store.refresh();
    platform.reloads[1].resolve();
    await second;
    platform.reloads[0].resolve();
    await first;
    expect(store.snapshot().document.clip.title).toBe("theirs");
  });
});

describe("a conflict", () => {
  async function conflicted(how: "moved" | "refused") {
    open();
    const theirs = () => platform.take({ title: "theirs" }, START - 10);
    if (how === "moved") {
      platform.mode = "ignore";
      platform.onAccepted = theirs;
    } else theirs();
    store.run(title("mine"));
    await tick(1_200);
    store.run({ kind: "wording", title: "mine", description: "later", hashtags: ["garden"] });
    await tick(5_000);
  }

  it.each([
    { how: "moved" as const, failure: CHANGED_ELSEWHERE },
    { how: "refused" as const, failure: "edit conflict: the clip moved on" },
  ])("stops sending and keeps later edits when the clip $how", async ({ how, failure }) => {
    await conflicted(how);
    expect(store.snapshot()).toMatchObject({ save: "conflict", failure });
    expect(platform.applied).toHaveLength(1);
    expect(store.snapshot().view.clip.description).toBe("later");
    await expect(store.landed()).resolves.toBe(false);
  });

  it.each([
    { way: "takeTheirs" as const, title: "theirs", description: null, history: 0 },
    { way: "keepMine" as const, title: "mine", description: "later", history: 2 },
  ])("$way ends with the clip as $title", async ({ way, title: expected, description, history }) => {
    await conflicted("moved");
    platform.mode = "normal";
    await store[way]();
    await tick(0);
    expect(store.snapshot()).toMatchObject({ save: "saved", failure: null });
    expect(store.snapshot().history).toHaveLength(history);
    expect(platform.document.clip.title).toBe(expected);
    expect(platform.document.clip.description).toBe(description);
    expect(store.snapshot().view.clip.title).toBe(expected);
  });

  it("changes nothing when the latest version cannot be read", async () => {
    await conflicted("moved");
    platform.reloadFails = true;
    await store.takeTheirs();
    expect(store.snapshot()).toMatchObject({ save: "conflict", failure: LATEST_UNREADABLE });
    expect(store.snapshot().view.clip.title).toBe("mine");
  });
});

describe("an edit's answer", () => {
  // No render running, so nothing else reads the clip.
  const idle = (view: EditorView): EditorView => ({ ...view, render: { ...view.render, working: false } });

  it("lands the change from the answer without reading the clip, and sends later work over the new revision", async () => {
    open(idle);
    platform.answering = true;
    platform.answerOver = { needsRender: false };
    store.run(title("answered"));
    await tick(SEND_DELAY_MS);
    expect(store.snapshot()).toMatchObject({ save: "saved", failure: null, needsRender: false });
    expect(store.snapshot().document).toMatchObject({ revision: 3, editedAtMs: platform.applied[0].edited_at_ms });
    expect(store.snapshot().document.clip.title).toBe("answered");
    await expect(store.landed()).resolves.toBe(true);
    store.run(title("again"));
    await tick(SEND_DELAY_MS);
    expect(platform.applied.map((c) => c.base_revision)).toEqual([2, 3]);
    expect(store.snapshot().save).toBe("saved");
    await tick(10 * ASK_EVERY_MS);
    expect(platform.reads).toBe(0);
  });

  it("keeps the parts of the view shown when the change lands, so nothing is drawn again", async () => {
    open(idle);
    platform.answering = true;
    platform.answerOver = { needsRender: false };
    store.run(title("kept"));
    const shown = store.snapshot().view.clip;
    await tick(SEND_DELAY_MS);
    expect(store.snapshot().document.revision).toBe(3);
    expect(store.snapshot().view.clip).toBe(shown);
  });

  it.each([
    { name: "its length differs from the page's copy", action: title("longer"), over: { durationMs: 1 } },
    { name: "its caption phrases differ", action: title("phrased"), over: { captionPhrases: 99 } },
    { name: "the engine lays part of it out itself", action: { kind: "layout", layout: "split" } as EditAction, over: {} },
  ])("reads the clip once when the answer says the document holds more: $name", async ({ action, over }) => {
    open(idle);
    platform.answering = true;
    platform.answerOver = over;
    // The engine's document after the change holds what the page's copy cannot know.
    platform.onApplied = () => {
      platform.document = { ...platform.document, clip: { ...platform.document.clip, score: 0.25 } };
    };
    store.run(action);
    await tick(SEND_DELAY_MS);
    await tick(10 * ASK_EVERY_MS);
    expect(platform.reads).toBe(1);
    expect(store.snapshot().save).toBe("saved");
    expect(store.snapshot().document.clip.score).toBe(0.25);
  });
});

describe("asking after a sent change", () => {
  it("lands it even when each read takes longer than the asking interval", async () => {
    open();
    platform.mode = "ignore";
    platform.reloadMs = ASK_EVERY_MS + 500;
    store.run(title("slow clip"));
    await tick(SEND_DELAY_MS);
    await tick(100);
    platform.take(platform.applied[0], platform.applied[0].edited_at_ms!);
    await tick(4 * ASK_EVERY_MS);
    expect(store.snapshot()).toMatchObject({ save: "saved", failure: null });
    expect(store.snapshot().document.clip.title).toBe("slow clip");
  });
});

describe("keeping unsaved work on this machine", () => {
  const kept = () => journal.records.get(store.snapshot().document.clip.id)?.change;

  it("writes the latest change once after a burst of edits, and not again for what is not an edit", async () => {
    open();
    for (const text of ["A", "AB", "ABC"]) store.run(title(text));
    expect(journal.writes).toBe(0);
    await tick(0);
    expect(journal.writes).toBe(1);
    expect(kept()).toMatchObject({ title: "ABC" });
    store.select({ kind: "overlay", id: "x" });
    store.setTheatre(true);
    await tick(0);
    expect(journal.writes).toBe(1);
  });

  it.each([
    { name: "the editor closes", leave: () => store.dispose() },
    { name: "the page goes away", leave: () => window.dispatchEvent(new Event("pagehide")) },
  ])("writes what is waiting at once when $name", ({ leave }) => {
    open();
    store.run(title("last words"));
    leave();
    expect(kept()).toMatchObject({ title: "last words" });
  });
});

describe("unsaved work from an earlier session", () => {
  const record = (over: Partial<JournalRecord>): JournalRecord => ({
    clipId: goldenView("every-section").clip.id,
    change: { title: "kept" },
    baseRevision: 1,
    at: 1765700000000 + 1,
    ...over,
  });

  it.each([
    { name: "newer than the last edit", over: {}, offered: true },
    { name: "older than the last edit", over: { at: 1765700000000 - 1 }, offered: false },
    { name: "of another clip", over: { clipId: "other" }, offered: false },
  ])("is offered only when $name", async ({ over, offered }) => {
    journal.records.set(record(over).clipId, record(over));
    open();
    await tick(0);
    expect(store.snapshot().save).toBe(offered ? "recovery" : "saved");
    expect(store.snapshot().recovered !== null).toBe(offered);
  });

  it("takes it back under newer work and sends it over the oldest base", async () => {
    journal.records.set(record({}).clipId, record({}));
    open();
    await tick(0);
    store.run({ kind: "wording", title: "typed", description: "now", hashtags: [] });
    store.restoreUnsavedWork();
    expect(store.snapshot().view.clip.title).toBe("typed");
    await tick(1_200);
    expect(platform.applied[0]).toMatchObject({ title: "typed", description: "now", base_revision: 1 });
    expect(store.snapshot().save).toBe("conflict");
  });

  it("forgets it when discarded", async () => {
    journal.records.set(record({}).clipId, record({}));
    open();
    await tick(0);
    store.discardUnsavedWork();
    expect(store.snapshot()).toMatchObject({ save: "saved", recovered: null });
    expect(journal.records.size).toBe(0);
  });
});

describe("the view shown", () => {
  it("stays the same object until the document or the change under it changes", async () => {
    open();
    platform.holdApply = true;
    store.run(title("first"));
    const edited = store.snapshot().view;
    store.select({ kind: "items", ids: ["clip-0"] });
    expect(store.snapshot().view).toBe(edited);
    await tick(SEND_DELAY_MS);
    expect(store.snapshot().save).toBe("saving");
    expect(store.snapshot().view).toBe(edited);
    store.run(title("second"));
    const both = store.snapshot().view;
    expect(both.clip.title).toBe("second");
    store.select({ kind: "none" });
    expect(store.snapshot().view).toBe(both);
  });
});

describe("history and selection", () => {
  it("steps through history folding every move into one change", async () => {
    open();
    for (const text of ["1", "2", "3"]) store.run(title(text));
    store.stepTo(1);
    expect(store.snapshot()).toMatchObject({ history: ["renaming"], undone: ["renaming", "renaming"], redoing: "renaming" });
    expect(store.snapshot().view.clip.title).toBe("1");
    store.stepTo(99);
    expect(store.snapshot().view.clip.title).toBe("3");
    store.stepTo(-5);
    expect(store.snapshot().view.clip.title).toBe("Why we plant gardens");
    await tick(1_200);
    expect(platform.applied).toHaveLength(1);
    expect(platform.document.clip.title).toBe("Why we plant gardens");
  });

  it.each([
    { start: { kind: "none" as const }, id: "a", result: { kind: "overlay", id: "a" } },
    { start: { kind: "overlay" as const, id: "a" }, id: "b", result: { kind: "items", ids: ["a", "b"] } },
    { start: { kind: "overlay" as const, id: "a" }, id: "a", result: { kind: "none" } },
    { start: { kind: "items" as const, ids: ["a", "b"] }, id: "a", result: { kind: "overlay", id: "b" } },
  ])("toggles $id into $start.kind", ({ start, id, result }) => {
    open();
    store.select(start);
    store.toggleSelected(id);
    expect(store.snapshot().selection).toEqual(result);
  });

  it("keeps a track's lock with the clip for the next visit", () => {
    open();
    store.toggleLock("music");
    store.toggleLock("captions");
    store.toggleLock("music");
    store.dispose();
    open();
    expect(store.snapshot().locked).toEqual(["captions"]);
  });

  it("keeps cropping only while its overlay stays selected", () => {
    open();
    store.setCropping("a");
    store.select({ kind: "overlay", id: "a" });
    expect(store.snapshot().cropping).toBe("a");
    store.select({ kind: "overlay", id: "b" });
    expect(store.snapshot().cropping).toBeNull();
  });
});

describe("rendering and exporting", () => {
  it("renders only after the unsaved change lands, showing heard progress, and keeps a failure", async () => {
    open();
    store.run(title("before render"));
    const rendering = store.render();
    await tick(0);
    expect(platform.applied).toHaveLength(1);
    await rendering;
    expect(platform.renders).toBe(1);
    expect(platform.document.clip.title).toBe("before render");
    expect(store.snapshot()).toMatchObject({ busy: null, renderFailure: null, needsRender: false });

    let release!: () => void;
    platform.render = () => new Promise((_, reject) => (release = () => reject(new Error("The render stopped."))));
    const again = store.render();
    await tick(0);
    platform.hearing.forEach((hear) => hear(0.4));
    expect(store.snapshot()).toMatchObject({ busy: "rendering", renderProgress: 0.4 });
    release();
    await again;
    expect(platform.hearing).toHaveLength(0);
    expect(store.snapshot()).toMatchObject({ busy: null, renderFailure: "The render stopped.", renderProgress: null });
  });

  it("waits for a render the document says is working, and stops once it is done", async () => {
    open();
    expect(store.snapshot().document.render.working).toBe(true);
    platform.document = { ...platform.document, render: { ...platform.document.render, working: false } };
    await tick(4_000);
    expect(store.snapshot().document.render.working).toBe(false);
    const reload = vi.spyOn(platform, "reload");
    await tick(20_000);
    expect(reload).not.toHaveBeenCalled();
  });

  it.each([
    { asked: { start: 1_000, end: 2_000 }, open: false, start: 1_000, end: 2_000 },
    { asked: { start: -50, end: 0 }, open: false, start: 0, end: 1 },
    { asked: { start: 9e9, end: 9e9 }, open: true, start: -1, end: 0 },
  ])("clamps the export range $asked", ({ asked, open: atEnd, start, end }) => {
    open();
    const length = store.snapshot().exportRange.end;
    expect(store.snapshot().exportRange.start).toBe(0);
    store.selectExportRange(asked);
    expect(store.snapshot().exportRange).toEqual(atEnd ? { start: length + start, end: length + end } : { start, end });
  });

  it("keeps an export range reaching the end open as the clip's length changes", () => {
    open();
    store.selectExportRange({ start: 100, end: 9e9 });
    const { spanEndMs } = store.snapshot().view.source;
    store.run({ kind: "cut", ranges: [{ start: spanEndMs - 700, end: spanEndMs }] });
    const length = clip_length(store.snapshot().view);
    expect(length).toBeLessThan(2_700);
    expect(store.snapshot().exportRange).toEqual({ start: 100, end: length });
  });

  it("refuses to export unsaved work, and exports the range with the chosen preset", async () => {
    open();
    store.chooseExport("tiktok");
    store.run(title("unsent"));
    await store.exportSelection();
    expect(store.snapshot().exportFailure).toBe("Wait for your changes to finish saving before exporting.");
    expect(platform.exports).toHaveLength(0);
    await tick(1_200);
    store.selectExportRange({ start: 500, end: 2_500 });
    await store.exportSelection();
    expect(platform.exports).toEqual([{ range: { start: 500, end: 2_500 }, choice: "tiktok" }]);
    expect(store.snapshot()).toMatchObject({ busy: null, exportFailure: null, exportChoice: "tiktok" });
    expect(localStorage.getItem("tolvo.editor.export.choice")).toBe("tiktok");
  });
});

describe("media still arriving", () => {
  it("reads the clip again once a picture it shows has arrived, then stops looking", async () => {
    const fetching = (view: EditorView): EditorView => {
      const path = view.overlays.find((o) => o.path)!.path!;
      const render = { ...view.render, working: false };
      return { ...view, render, media: [{ ...view.media[0], id: "m1", path, state: "fetching" }] };
    };
    open(fetching);
    const reload = vi.spyOn(platform, "reload");
    await tick(3_000);
    expect(platform.looks).toBe(1);
    expect(reload).not.toHaveBeenCalled();
    platform.document = { ...platform.document, media: [{ ...platform.document.media[0], state: "ready" }] };
    await tick(3_000);
    expect(store.snapshot().document.media[0].state).toBe("ready");
    await tick(9_000);
    expect(platform.looks).toBe(2);
  });
});

describe("leaving and coming back", () => {
  it("settles waiters with false on leaving, and on coming back finds the change that went out", async () => {
    open();
    platform.holdApply = true;
    store.run(title("on its way"));
    await tick(1_200);
    const landed = store.landed();
    store.dispose();
    await expect(landed).resolves.toBe(false);
    platform.holdApply = false;
    platform.slow.splice(0).forEach((go) => go());
    await tick(5_000);
    expect(store.snapshot().save).toBe("saving");
    store.resume();
    await tick(0);
    expect(store.snapshot()).toMatchObject({ save: "saved" });
    await expect(store.landed()).resolves.toBe(true);
  });
});
