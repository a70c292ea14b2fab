// One clip's editing session: the view shown, history, selection, rendering and exporting, over the
// save queue (save_queue.ts) that holds the document and the work on its way to it.
import { stepOf, type ChangeStep, type EditAction } from "../model/actions";
import { isDeriving, merge, needsRender, summary, type ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import { clip_length } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import { offered, type JournalRecord } from "../storage/journal";
import type { LaneId } from "../model/timeline/lanes";
import { readShortcuts, writeShortcuts, type ShortcutOverrides } from "../storage/settings";
import type { ShortcutBinding } from "../keys/bindings";
import { mergeOverrides, withChords, withoutOverrides } from "../keys/overrides";
import {
  readLocks,
  readPreferences,
  writeGuide,
  writeLocks,
  writePreference,
  type Guide,
  type Preferences,
} from "../storage/settings";
import { markEdit, markSaved } from "../marks";
import { isCutShort, textOf, type EditorPlatform } from "../context/platform";
import { least, SaveQueue } from "./save_queue";
import { SubjectFollowing } from "./following";
import {
  MEDIA_WATCH_MS,
  type Busy,
  type EditorState,
  type PreferenceName,
  type Selection,
} from "../context/state";

export {
  MEDIA_WATCH_MS,
  type Busy,
  type EditorState,
  type PreferenceName,
  type SaveState,
  type Selection,
} from "../context/state";

export {
  ASK_EVERY_MS,
  CHANGED_ELSEWHERE,
  LATEST_UNREADABLE,
  NOT_PICKED_UP,
  SEND_DELAY_MS,
} from "./save_queue";

export const COALESCE_MS = 1_000;
export const RENDER_WATCH_MS = 4_000;

export const WAIT_FOR_SAVE = "Wait for your changes to finish saving before exporting.";


export interface HistoryStep extends ChangeStep {
  coalesce: string | null;
  atMs: number;
  /** The view a coalescing step started from. */
  from: EditorView | null;
}

/** The part of the unsaved-work journal the store uses. */
export interface JournalLike {
  read(clipId: string): Promise<JournalRecord | null>;
  write(record: JournalRecord): void;
  forget(clipId: string): void;
  /** Resolves once the writes made so far have been stored. */
  flush?(): Promise<void>;
}

const stripped = (change: ClipChange): ClipChange => {
  const { edited_at_ms: _at, base_revision: _base, ...rest } = change;
  return rest;
};

export class EditorStore {
  private past: HistoryStep[] = [];
  private future: HistoryStep[] = [];
  private selection: Selection = { kind: "none" };
  private clipboard: unknown[] | null = null;
  private busy: Busy = null;
  private reframing = false;
  private cropping: string | null = null;
  private pane: unknown = null;
  private pictures: Record<string, { width: number; height: number }> = {};
  private recovered: JournalRecord | null = null;
  private preferences: Preferences;
  private locked: LaneId[];
  private shortcuts: ShortcutOverrides;
  private bindings: readonly ShortcutBinding[];
  private renderFailure: string | null = null;
  private exactPreview: { url: string; madeAt: number } | null = null;
  private exactPreviewFailure: string | null = null;
  private exactPreviewShown = false;
  /** The chosen range; a null end follows the clip's length. */
  private exportRange: { start: number; end: number | null } | null = null;
  private exportFailure: string | null = null;
  private heard: number | null = null;
  private followed = 0;
  private unfollow: (() => void) | null = null;
  private renderTimer: ReturnType<typeof setInterval> | null = null;
  private mediaTimer: ReturnType<typeof setInterval> | null = null;
  private looked = 0;
  private theatre = false;
  /** The change (and its base) last given to the journal. */
  private journalled: { change: ClipChange | null; base: number | null } = { change: null, base: null };
  private journalTimer: ReturnType<typeof setTimeout> | null = null;
  private soloed: LaneId | null = null;
  private cutFrom: Preferences["trimMode"] | null = null;
  /** The last merge of the sent and pending changes, and the last view laid out. */
  private merged: [ClipChange, ClipChange, ClipChange] | null = null;
  private laid: { document: EditorView; change: ClipChange | null; view: EditorView } | null = null;

  private readonly saving: SaveQueue;
  private get disposed(): boolean {
    return this.saving.disposed;
  }
  private readonly listeners = new Set<() => void>();
  private state: EditorState;
  private readonly onOnline = () => {
    if (this.saving.save === "failed" || this.saving.save === "offline") this.saving.send();
  };

  constructor(
    document: EditorView,
    private readonly platform: EditorPlatform,
    private readonly journal: JournalLike | null = null,
  ) {
    this.saving = new SaveQueue(document, platform, {
      changed: () => this.publish(),
      took: () => {
        this.watchRender();
        this.watchMedia();
      },
      laidOut: (document, change) => {
        const last = this.laid;
        return last && last.document === document && last.change === change ? last.view : null;
      },
    });
    this.preferences = readPreferences();
    this.locked = readLocks(document.clip.id);
    this.shortcuts = readShortcuts();
    this.bindings = mergeOverrides(this.shortcuts);
    this.state = this.build();
    globalThis.addEventListener?.("online", this.onOnline);
    globalThis.addEventListener?.("pagehide", this.flushJournal);
    void this.offerJournal();
    this.watchRender();
    this.watchMedia();
  }

  // --- Reading --------------------------------------------------------------------------------

  snapshot = (): EditorState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** The change not yet acknowledged: the one in flight with newer work over it. */
  private unacknowledged(): ClipChange | null {
    if (this.saving.sent && this.saving.pending) {
      const [sent, pending, merged] = this.merged ?? [];
      if (sent === this.saving.sent.change && pending === this.saving.pending) return merged!;
      this.merged = [this.saving.sent.change, this.saving.pending, merge(this.saving.sent.change, this.saving.pending)];
      return this.merged[2];
    }
    return this.saving.sent?.change ?? this.saving.pending;
  }

  /** The view for the document and change, the same object while neither has changed. */
  private viewOf(change: ClipChange | null): EditorView {
    const last = this.laid;
    if (last && last.document === this.saving.document && last.change === change) return last.view;
    const view = applyChange(this.saving.document, change);
    this.laid = { document: this.saving.document, change, view };
    return view;
  }

  private build(): EditorState {
    const change = this.unacknowledged();
    const view = this.viewOf(change);
    const length = clip_length(view);
    const range = this.exportRange;
    const rendering = this.busy === "rendering" || this.saving.document.render.working;
    return {
      view,
      document: this.saving.document,
      selection: this.selection,
      save: this.saving.save,
      failure: this.saving.failure,
      conflictOnMarkers: this.saving.save === "conflict" && !!change && "markers" in change,
      deriving: isDeriving(change),
      canUndo: this.past.length > 0,
      canRedo: this.future.length > 0,
      undoing: this.past.at(-1)?.describing ?? null,
      redoing: this.future.at(-1)?.describing ?? null,
      history: this.past.map((s) => s.describing),
      undone: this.future.map((s) => s.describing).reverse(),
      busy: this.busy,
      needsRender: this.saving.document.render.needsRender || needsRender(change),
      renderFailure: this.renderFailure,
      renderProgress:
        this.busy === "previewing"
          ? this.heard
          : rendering
            ? ((this.busy === "rendering" ? this.heard : null) ?? this.saving.document.render.progress)
            : null,
      exportProgress: this.busy === "exporting" ? this.heard : null,
      exactPreview: this.exactPreview,
      exactPreviewFailure: this.exactPreviewFailure,
      exactPreviewShown: this.exactPreviewShown,
      exportRange: range ? { start: range.start, end: range.end ?? length } : { start: 0, end: length },
      exportFailure: this.exportFailure,
      exportChoice: this.preferences.exportChoice,
      preferences: this.preferences,
      locked: this.locked,
      clipboard: this.clipboard,
      reframing: this.reframing,
      cropping: this.cropping,
      pane: this.pane,
      pictures: this.pictures,
      recovered: this.recovered ? { at: this.recovered.at, describing: summary(this.recovered.change) } : null,
      subjectFollow: this.following.state,
      shortcuts: this.shortcuts,
      bindings: this.bindings,
      theatre: this.theatre,
      soloed: this.soloed,
      cutFrom: this.cutFrom,
    };
  }

  private publish(): void {
    const was = this.state.save;
    this.state = this.build();
    if (this.state.save === "saved" && was !== "saved") markSaved();
    this.keepJournal();
    this.saving.settle();
    for (const listener of [...this.listeners]) listener();
  }

  /** Hands the journal the unacknowledged change, latest only, in a later task. */
  private keepJournal(): void {
    if (!this.journal || !this.saving.document.clip.id || this.recovered) return;
    const change = this.unacknowledged();
    const base = change ? (least(this.saving.sent?.base, this.saving.heldFrom) ?? this.saving.document.revision) : null;
    if (this.journalled.change === change && this.journalled.base === base) return;
    this.journalled = { change, base };
    // Forgetting is cheap and done at once; a write (a copy of the change) waits for the burst to end.
    if (change) this.journalTimer ??= setTimeout(this.writeJournal, 0);
    else this.writeJournal();
  }

  private readonly writeJournal = (): void => {
    if (this.journalTimer !== null) clearTimeout(this.journalTimer);
    this.journalTimer = null;
    const clipId = this.saving.document.clip.id;
    if (!this.journal || !clipId || this.recovered) return;
    const { change, base } = this.journalled;
    if (!change || base === null) this.journal.forget(clipId);
    else this.journal.write({ clipId, change, baseRevision: base, at: Date.now() });
  };

  /** Writes what the journal is waiting for now (the page is going away, or the editor closes). */
  private readonly flushJournal = (): void => {
    if (this.journalTimer !== null) this.writeJournal();
    void this.journal?.flush?.();
  };

  // --- Recording edits ------------------------------------------------------------------------

  run(action: EditAction, coalesceKey?: string): void {
    if (this.disposed || this.saving.document.preparing || this.busy === "exporting") return;
    const step = stepOf(this.state.view, action);
    if (!step) return;
    const now = Date.now();
    const last = this.joinable(coalesceKey ?? null, now);
    if (last) {
      this.past[this.past.length - 1] = { ...last, forward: merge(last.forward, step.forward), atMs: now };
    } else {
      this.past.push({ ...step, coalesce: coalesceKey ?? null, atMs: now, from: coalesceKey ? this.state.view : null });
    }
    this.future = [];
    markEdit();
    this.queue(step.forward);
  }

  /** The view a running coalesced edit started from, when key would join it. */
  coalescingFrom(key: string): EditorView | null {
    return this.joinable(key, Date.now())?.from ?? null;
  }

  private joinable(key: string | null, now: number): HistoryStep | null {
    const last = this.past.at(-1);
    if (key === null || !last || last.coalesce !== key || this.future.length > 0) return null;
    return now - last.atMs < COALESCE_MS ? last : null;
  }

  undo(): void {
    if (this.busy === "exporting") return;
    const step = this.past.pop();
    if (!step) return;
    this.future.push(step);
    this.queue(step.backward);
  }

  redo(): void {
    if (this.busy === "exporting") return;
    const step = this.future.pop();
    if (!step) return;
    this.past.push(step);
    this.queue(step.forward);
  }

  /** Moves through history until count steps are done. */
  stepTo(count: number): void {
    if (this.busy === "exporting") return;
    const target = Math.max(0, Math.min(this.past.length + this.future.length, Math.floor(count)));
    let folded: ClipChange | null = null;
    while (this.past.length > target) {
      const step = this.past.pop()!;
      this.future.push(step);
      folded = folded ? merge(folded, step.backward) : step.backward;
    }
    while (this.past.length < target) {
      const step = this.future.pop()!;
      this.past.push(step);
      folded = folded ? merge(folded, step.forward) : step.forward;
    }
    if (folded) this.queue(folded);
  }

  private queue(change: ClipChange): void {
    this.saving.queue(change);
  }

  flush(): void {
    this.saving.send();
  }

  // --- Rendering and exporting ----------------------------------------------------------------

  /** Hears render progress; answers of an older subscription are ignored. */
  private followProgress(): void {
    this.stopFollowing();
    const number = ++this.followed;
    this.unfollow = this.platform.followRender((fraction) => {
      if (number !== this.followed || this.disposed) return;
      this.heard = fraction;
      this.publish();
    });
  }

  private stopFollowing(): void {
    this.followed++;
    this.unfollow?.();
    this.unfollow = null;
    this.heard = null;
  }

  async render(): Promise<void> {
    if (this.busy) return;
    this.flush();
    if (!(await this.landed()) || this.disposed || this.busy) return;
    this.busy = "rendering";
    this.renderFailure = null;
    this.followProgress();
    this.publish();
    try {
      await this.platform.render();
      await this.refresh();
    } catch (error) {
      if (!isCutShort(error)) this.renderFailure = textOf(error);
    } finally {
      this.busy = null;
      this.stopFollowing();
      this.publish();
    }
  }

  async previewExactly(): Promise<void> {
    if (this.busy || !this.saving.document.capabilities.canPreview) return;
    this.flush();
    if (!(await this.landed()) || this.disposed || this.busy) return;
    this.busy = "previewing";
    this.exactPreviewFailure = null;
    this.exactPreviewShown = true;
    this.followProgress();
    this.publish();
    try {
      const { url } = await this.platform.renderPreview();
      this.exactPreview = { url, madeAt: Date.now() };
    } catch (error) {
      this.exactPreview = null;
      this.exactPreviewFailure = textOf(error);
    } finally {
      this.busy = null;
      this.stopFollowing();
      this.publish();
    }
  }

  closeExactPreview(): void {
    this.exactPreviewShown = false;
    if (this.busy !== "previewing") this.exactPreview = null;
    this.publish();
  }

  selectExportRange(range: { start: number; end: number }): void {
    if (this.busy === "exporting") return;
    const length = clip_length(this.state.view);
    const end = Math.min(length, Math.max(1, Math.round(range.end)));
    const start = Math.min(end - 1, Math.max(0, Math.round(range.start)));
    this.exportRange = { start, end: end >= length ? null : end };
    this.publish();
  }

  chooseExport(id: string | null): void {
    this.setPreference("exportChoice", id);
  }

  async exportSelection(): Promise<void> {
    if (this.busy || this.saving.document.preparing || !this.saving.document.capabilities.rerenderable) return;
    if (this.saving.pending || this.saving.sent) {
      this.exportFailure = WAIT_FOR_SAVE;
      this.publish();
      return;
    }
    this.busy = "exporting";
    this.exportFailure = null;
    this.followProgress();
    this.publish();
    try {
      await this.platform.exportSelection(this.state.exportRange, this.preferences.exportChoice);
    } catch (error) {
      this.exportFailure = textOf(error);
    } finally {
      this.busy = null;
      this.stopFollowing();
      this.publish();
    }
  }

  /** Media the clip uses (sound layers, music, overlays) that is still being fetched or prepared. */
  private arriving(): string[] {
    const view = this.state.view;
    const used = new Set(
      [...view.audio.layers.map((l) => l.path), view.audio.music?.path, ...view.overlays.map((o) => o.path)].filter(Boolean),
    );
    return this.saving.document.media
      .filter((m) => (m.state === "fetching" || m.state === "preparing") && used.has(m.path))
      .map((m) => m.id);
  }

  /** Lists the project's media while some the clip uses is arriving; reads the clip once one has arrived. */
  private watchMedia(): void {
    if (this.disposed || this.arriving().length === 0) {
      if (this.mediaTimer !== null) clearInterval(this.mediaTimer);
      this.mediaTimer = null;
      return;
    }
    this.mediaTimer ??= setInterval(() => {
      const number = ++this.looked;
      const waiting = this.arriving();
      this.platform.listMedia().then(
        (media) => {
          if (number !== this.looked || this.disposed) return;
          const still = new Set(media.filter((m) => m.state === "fetching" || m.state === "preparing").map((m) => m.id));
          if (waiting.some((id) => !still.has(id))) void this.saving.quietRead();
        },
        () => undefined,
      );
    }, MEDIA_WATCH_MS);
  }

  /** Reads the document while it says a render is working (not while asking after a change). */
  private watchRender(): void {
    const wanted = !this.disposed && this.saving.document.render.working && !this.saving.document.preparing;
    if (!wanted) {
      if (this.renderTimer !== null) clearInterval(this.renderTimer);
      this.renderTimer = null;
      return;
    }
    this.renderTimer ??= setInterval(() => {
      if (this.saving.asking) return;
      void this.saving.read().then((document) => {
        if (document && this.renderTimer !== null) this.saving.receive(document);
      });
    }, RENDER_WATCH_MS);
  }

  /** "Reload latest": drop the unsaved work and take the clip as it is now. */
  takeTheirs(): Promise<void> {
    return this.saving.takeTheirs(() => {
      this.past = [];
      this.future = [];
    });
  }

  /** "Keep my changes": send the unsaved work again over the latest revision. */
  keepMine(): Promise<void> {
    return this.saving.keepMine();
  }

  /** Reads the document now. */
  refresh(): Promise<void> {
    return this.saving.refresh();
  }

  /** Whether the unsaved work lands (waits while it is on its way). */
  landed(): Promise<boolean> {
    return this.saving.landed();
  }

  // --- Recovered work -------------------------------------------------------------------------

  private async offerJournal(): Promise<void> {
    const clipId = this.saving.document.clip.id;
    if (!this.journal || !clipId) return;
    const record = await this.journal.read(clipId);
    if (this.disposed || this.saving.pending || this.saving.sent) return;
    if (!offered(record, { id: clipId, editedAtMs: this.saving.document.editedAtMs })) return;
    this.recovered = record;
    this.saving.save = "recovery";
    this.publish();
  }

  /** "Take them back": the kept work goes under anything done since. */
  restoreUnsavedWork(): void {
    const record = this.recovered;
    if (!record) return;
    this.recovered = null;
    this.saving.putUnder(stripped(record.change), record.baseRevision);
  }

  discardUnsavedWork(): void {
    if (!this.recovered) return;
    this.journal?.forget(this.recovered.clipId);
    this.recovered = null;
    this.saving.save = this.saving.pending ? "unsaved" : this.saving.sent ? "saving" : "saved";
    this.publish();
  }

  // --- Selection and picture modes ------------------------------------------------------------

  select(selection: Selection): void {
    this.selection = selection;
    this.pane = null;
    if (!(selection.kind === "overlay" && selection.id === this.cropping)) this.cropping = null;
    this.publish();
  }

  toggleSelected(id: string): void {
    const ids = this.selection.kind === "none" ? [] : this.selection.kind === "overlay" ? [this.selection.id] : this.selection.ids;
    const next = ids.includes(id) ? ids.filter((i) => i !== id) : [...ids, id];
    this.select(next.length === 0 ? { kind: "none" } : next.length === 1 ? { kind: "overlay", id: next[0] } : { kind: "items", ids: next });
  }

  copy(items: unknown[]): void {
    this.clipboard = items;
    this.publish();
  }

  setReframing(on: boolean): void {
    this.reframing = on;
    this.cropping = null;
    this.pane = null;
    this.publish();
  }

  setCropping(id: string | null): void {
    this.pane = null;
    this.reframing = false;
    this.cropping = id;
    if (id !== null) this.selection = { kind: "overlay", id };
    this.publish();
  }

  setPane(pane: unknown): void {
    this.pane = pane;
    this.publish();
  }

  notePicture(url: string, size: { width: number; height: number }): void {
    if (!(size.width > 0 && size.height > 0)) return;
    const known = this.pictures[url];
    if (known && known.width === size.width && known.height === size.height) return;
    this.pictures = { ...this.pictures, [url]: { width: size.width, height: size.height } };
    this.publish();
  }

  setPreference<K extends PreferenceName>(name: K, value: Preferences[K]): void {
    writePreference(name, value);
    this.preferences = { ...this.preferences, [name]: value };
    this.publish();
  }

  /** Locks or unlocks one track of this clip, kept with the clip. */
  toggleLock(track: LaneId): void {
    this.locked = this.locked.includes(track) ? this.locked.filter((t) => t !== track) : [...this.locked, track];
    writeLocks(this.saving.document.clip.id, this.locked);
    this.publish();
  }

  // --- Following a subject (the state machine lives in following.ts beside this file) ------------------

  private readonly following = new SubjectFollowing({
    view: () => this.state.view,
    preparing: () => !!this.saving.document.preparing,
    run: (action) => this.run(action),
    platform: () => this.platform.following ?? null,
    changed: () => this.publish(),
  });

  pinSubject = (ms: number, selected: string | null = null) => this.following.pinSubject(ms, selected);
  movePin = (ms: number) => this.following.movePin(ms);
  chooseSubjects: SubjectFollowing["chooseSubjects"] = (draft, selected) => this.following.chooseSubjects(draft, selected);
  reachAround = (beforeMs: number, afterMs: number, fit: boolean) => this.following.reachAround(beforeMs, afterMs, fit);
  showFollowIndicator = (on: boolean) => this.following.showFollowIndicator(on);
  stopChoosing = () => this.following.stopChoosing();
  stretchFor = (pinMs: number) => this.following.stretchFor(pinMs);
  trackSubject = () => this.following.trackSubject();
  cancelTracking = () => this.following.cancelTracking();
  trackOf = (key: string) => this.following.trackOf(key);

  // --- Keyboard shortcuts --------------------------------------------------------------------

  /** Gives a command these chords; its own default chords remove the override. */
  setShortcut(action: string, chords: readonly string[]): void {
    this.keepShortcuts(withChords(this.shortcuts, action, chords));
  }

  /** Puts every command's chords back, or only those of the given commands. */
  resetShortcuts(actions?: readonly string[]): void {
    this.keepShortcuts(withoutOverrides(this.shortcuts, actions));
  }

  private keepShortcuts(overrides: ShortcutOverrides): void {
    this.shortcuts = overrides;
    this.bindings = mergeOverrides(overrides);
    writeShortcuts(overrides);
    this.publish();
  }

  // --- View modes ----------------------------------------------------------------------------

  setGuide(guide: Guide, shown: boolean): void {
    writeGuide(guide, shown);
    this.preferences = { ...this.preferences, guides: { ...this.preferences.guides, [guide]: shown } };
    this.publish();
  }

  setTheatre(on: boolean): void {
    if (this.theatre === on) return;
    this.theatre = on;
    this.publish();
  }

  setSoloed(lane: LaneId | null): void {
    this.soloed = lane;
    this.publish();
  }

  /** Cut mode on (remembering the drag mode it left) or off. */
  setCutting(on: boolean): void {
    this.cutFrom = on ? (this.cutFrom ?? this.preferences.trimMode) : null;
    this.publish();
  }

  // --- Lifecycle ------------------------------------------------------------------------------

  dispose(): void {
    this.saving.dispose();
    this.stopFollowing();
    this.looked++;
    this.watchRender();
    this.watchMedia();
    globalThis.removeEventListener?.("online", this.onOnline);
    globalThis.removeEventListener?.("pagehide", this.flushJournal);
    this.flushJournal();
    this.saving.settle();
  }

  /** Mounted again: a change left in flight is asked after, waiting work is sent later. */
  resume(): void {
    if (!this.disposed) return;
    globalThis.addEventListener?.("online", this.onOnline);
    globalThis.addEventListener?.("pagehide", this.flushJournal);
    this.saving.resume();
    this.watchRender();
    this.watchMedia();
  }
}
