// The clip's document as the back end holds it, and the work on its way there: the change waiting
// to be sent, the one sent, asking after it, conflicts, and waiting for the work to land.
import { isDeriving, merge, type ClipChange } from "../model/change";
import { applyChange } from "../model/overlay";
import type { EditorView } from "../model/view";
import { keptLength } from "../model/timeline/pieces";
import { isCutShort, textOf, type Applied, type EditorPlatform } from "../context/platform";
import type { SaveState } from "../context/state";
import { isEditConflict } from "../../lib/errors";

export const SEND_DELAY_MS = 1_200;
export const ASK_EVERY_MS = 1_500;
export const GIVE_UP_MS = 90_000;

export const CHANGED_ELSEWHERE = "This clip was changed somewhere else before your change reached it.";
export const NOT_PICKED_UP = "The change was sent but nothing has picked it up.";
export const LATEST_UNREADABLE =
  "The latest version of this clip could not be read just now, so nothing has changed. Try again.";

export type { SaveState } from "../context/state";

interface Sent {
  change: ClipChange;
  atMs: number;
  base: number;
}

/** What the queue tells the store it serves. */
export interface SaveHost {
  /** Something the store shows has changed. */
  changed(): void;
  /** A document was taken in (read, or landed from an edit's answer). */
  took(): void;
  /** The view already made of this document with this change, if the host keeps one. */
  laidOut?(document: EditorView, change: ClipChange): EditorView | null;
}

export const least = (...values: (number | null | undefined)[]): number | null => {
  const known = values.filter((v): v is number => typeof v === "number");
  return known.length ? Math.min(...known) : null;
};

/** The answer when it is an edit's (a host may answer nothing). */
export function appliedOf(answer: unknown): Applied | null {
  if (typeof answer !== "object" || answer === null) return null;
  const a = answer as Partial<Applied>;
  const count = (v: unknown) => v === null || (typeof v === "number" && Number.isFinite(v));
  return typeof a.needsRender === "boolean" && count(a.durationMs) && count(a.removedMs) ? (a as Applied) : null;
}

/** The document as the edit left it: the change over the base it was made on (`next`, when already made), stamped as sent. */
export function landedCopy(
  document: EditorView,
  change: ClipChange,
  sent: { atMs: number; base: number },
  applied: Applied,
  next: EditorView = applyChange(document, change),
): EditorView {
  return {
    ...next,
    editedAtMs: sent.atMs,
    revision: sent.base + 1,
    render: { ...next.render, needsRender: applied.needsRender },
  };
}

/** The files a change names. */
const filesOf = (change: ClipChange): string[] => [
  ...(change.overlays ?? []).map((o) => o.path ?? ""),
  ...(change.audio_layers ?? []).map((l) => l.path),
  ...(change.music ? [change.music.path] : []),
  ...(change.media ?? []),
];

/** The files a document holds. */
const heldBy = (view: EditorView): Set<string> =>
  new Set([
    ...view.overlays.map((o) => o.path ?? ""),
    ...view.audio.layers.map((l) => l.path),
    ...(view.audio.music ? [view.audio.music.path] : []),
    ...view.media.map((m) => m.path),
  ]);

/** A picture or sound in the copy whose address only the back end knows. */
const unaddressed = (view: EditorView): boolean =>
  view.overlays.some((o) => o.path !== null && !o.url) ||
  view.audio.layers.some((l) => !l.url) ||
  (!!view.audio.music && !view.audio.music.url);

/**
 * Whether the document holds more than the copy made from the document before: the engine derived
 * parts of it (a layout, filler taken out), the change names a file (its address, length and beats
 * are the back end's), or the answer's length or caption phrases differ from the copy's.
 */
export function behind(before: EditorView, copy: EditorView, change: ClipChange, applied: Applied): boolean {
  if (isDeriving(change)) return true;
  const held = heldBy(before);
  if (filesOf(change).some((path) => path !== "" && !held.has(path)) || unaddressed(copy)) return true;
  const kept = keptLength(copy.edit);
  if (applied.durationMs !== null && applied.durationMs !== kept) return true;
  const phrases = applied.captionPhrases;
  return typeof phrases === "number" && phrases !== copy.captions.phrases.length;
}

export class SaveQueue {
  document: EditorView;
  /** Work not yet sent. */
  pending: ClipChange | null = null;
  /** The change on its way, with when it was stamped and the revision it was made on. */
  sent: Sent | null = null;
  save: SaveState = "saved";
  failure: string | null = null;
  /** The oldest revision unsent work was made on, once a newer document has come in under it. */
  heldFrom: number | null = null;
  disposed = false;

  private reads = 0;
  private askingSince: number | null = null;
  private sendTimer: ReturnType<typeof setTimeout> | null = null;
  private askTimer: ReturnType<typeof setInterval> | null = null;
  private askReading = false;
  private waiters: ((landed: boolean) => void)[] = [];

  constructor(
    document: EditorView,
    private readonly platform: EditorPlatform,
    private readonly host: SaveHost,
  ) {
    this.document = document;
  }

  /** Whether it is asking after a sent change. */
  get asking(): boolean {
    return this.askTimer !== null;
  }

  /** Takes a change in; it is sent once edits pause. */
  queue(change: ClipChange): void {
    this.pending = this.pending ? merge(this.pending, change) : change;
    if (this.save === "conflict") {
      this.host.changed();
      return;
    }
    this.save = "unsaved";
    this.failure = null;
    this.host.changed();
    this.restartSendTimer();
  }

  /** Unsent work from before goes under the pending work, made on its own base. */
  putUnder(change: ClipChange, base: number): void {
    this.pending = this.pending ? merge(change, this.pending) : change;
    this.heldFrom = least(this.heldFrom, base);
    this.save = "unsaved";
    this.failure = null;
    this.host.changed();
    this.restartSendTimer();
  }

  // --- Sending --------------------------------------------------------------------------------

  send(): void {
    if (this.disposed || !this.pending || this.sent || this.save === "conflict") return;
    this.clearSendTimer();
    const now = Date.now();
    const base = this.heldFrom ?? this.document.revision;
    const sent: Sent = { change: this.pending, atMs: now, base };
    this.pending = null;
    this.sent = sent;
    this.save = "saving";
    this.failure = null;
    this.host.changed();
    this.platform.apply({ ...sent.change, edited_at_ms: now, base_revision: base }).then(
      (answer) => {
        if (this.disposed || this.sent !== sent) return;
        const applied = appliedOf(answer);
        if (applied) this.landFrom(sent, applied);
        else this.startAsking();
      },
      (error: unknown) => {
        if (this.disposed || this.sent !== sent) return;
        const text = textOf(error);
        if (isEditConflict(text)) this.conflict(text);
        else this.putBack(text);
      },
    );
  }

  /** The edit answered once the change was in the document: it lands now; the document is read only when the answer says it holds more. */
  private landFrom(sent: Sent, applied: Applied): void {
    if (this.document.revision !== sent.base) {
      // A newer document came in meanwhile: the copy cannot be made over it.
      this.startAsking();
      return;
    }
    const before = this.document;
    // The view the page shows already holds the change: its parts are kept, so nothing is drawn again.
    const copy = landedCopy(before, sent.change, sent, applied, this.host.laidOut?.(before, sent.change) ?? undefined);
    this.receive(copy);
    if (behind(before, copy, sent.change, applied)) void this.refresh();
  }

  restartSendTimer(): void {
    this.clearSendTimer();
    if (this.disposed) return;
    this.sendTimer = setTimeout(() => {
      this.sendTimer = null;
      this.send();
    }, SEND_DELAY_MS);
  }

  clearSendTimer(): void {
    if (this.sendTimer !== null) clearTimeout(this.sendTimer);
    this.sendTimer = null;
  }

  // --- Asking ---------------------------------------------------------------------------------

  startAsking(): void {
    this.stopAsking();
    this.askingSince = Date.now();
    void this.ask();
    this.askTimer = setInterval(() => void this.ask(), ASK_EVERY_MS);
  }

  stopAsking(): void {
    if (this.askTimer !== null) clearInterval(this.askTimer);
    this.askTimer = null;
    this.askingSince = null;
  }

  private async ask(): Promise<void> {
    // A read slower than the asking interval is waited for, not overtaken (it would never land).
    if (this.askReading) return;
    const since = this.askingSince;
    this.askReading = true;
    let document: EditorView | null;
    try {
      document = await this.read();
    } finally {
      this.askReading = false;
    }
    if (!document || since === null || this.askingSince !== since) return;
    this.receive(document);
    if (!this.sent) {
      this.stopAsking();
    } else if (this.document.render.failure) {
      const text = this.document.render.failure;
      this.stopAsking();
      if (isEditConflict(text)) this.conflict(text);
      else this.putBack(text);
    } else if (Date.now() - since > GIVE_UP_MS) {
      this.stopAsking();
      this.putBack(NOT_PICKED_UP);
    }
  }

  /** One numbered read: null when it failed (shown as failure, or its own text) or a newer read went out. */
  async read(failure?: string): Promise<EditorView | null> {
    const number = ++this.reads;
    try {
      const document = await this.platform.reload();
      return number === this.reads && !this.disposed ? document : null;
    } catch (error) {
      if (number === this.reads && !this.disposed && !isCutShort(error)) {
        this.failure = failure ?? textOf(error);
        this.host.changed();
      }
      return null;
    }
  }

  /** A read that shows no failure (the next look tries again). */
  async quietRead(): Promise<void> {
    const number = ++this.reads;
    try {
      const document = await this.platform.reload();
      if (number === this.reads && !this.disposed) this.receive(document);
    } catch {
      // The next look tries again.
    }
  }

  /** Reads the document now. */
  async refresh(): Promise<void> {
    const document = await this.read();
    if (document) this.receive(document);
  }

  // --- Receiving ------------------------------------------------------------------------------

  receive(document: EditorView): void {
    if (this.pending && !this.sent && document.revision !== this.document.revision) {
      this.heldFrom = least(this.heldFrom, this.document.revision);
    }
    this.document = document;
    const sent = this.sent;
    if (sent && document.editedAtMs === sent.atMs) {
      if (this.heldFrom !== null && this.heldFrom >= sent.base) this.heldFrom = null;
      this.sent = null;
      this.stopAsking();
      this.failure = null;
      if (this.pending) {
        this.save = "unsaved";
        this.restartSendTimer();
      } else {
        this.save = "saved";
      }
    } else if (sent && document.revision !== sent.base) {
      this.conflict(CHANGED_ELSEWHERE);
      this.host.took();
      return;
    }
    this.host.changed();
    this.host.took();
  }

  // --- Failures and conflicts -----------------------------------------------------------------

  /** The sent change goes back in front of newer work; nothing is resent by itself. */
  private takeBack(): void {
    const sent = this.sent;
    if (!sent) return;
    this.pending = this.pending ? merge(sent.change, this.pending) : sent.change;
    this.heldFrom = least(this.heldFrom, sent.base);
    this.sent = null;
  }

  // The back end runs on this machine, so a failed send is a failure with its own sentence,
  // never "no connection".
  private putBack(text: string): void {
    this.clearSendTimer();
    this.takeBack();
    this.save = "failed";
    this.failure = text;
    this.host.changed();
  }

  private conflict(text: string): void {
    this.stopAsking();
    this.clearSendTimer();
    this.takeBack();
    this.save = "conflict";
    this.failure = text;
    this.host.changed();
  }

  /** "Reload latest": drop the unsaved work and take the clip as it is now (forget is called just before). */
  async takeTheirs(forget: () => void): Promise<void> {
    const document = await this.read(LATEST_UNREADABLE);
    if (!document) return;
    this.pending = null;
    this.sent = null;
    this.heldFrom = null;
    forget();
    this.save = "saved";
    this.failure = null;
    this.receive(document);
  }

  /** "Keep my changes": send the unsaved work again over the latest revision. */
  async keepMine(): Promise<void> {
    const document = await this.read(LATEST_UNREADABLE);
    if (!document) return;
    this.document = document;
    this.heldFrom = null;
    this.save = this.pending ? "unsaved" : "saved";
    this.failure = null;
    this.host.changed();
    this.send();
  }

  // --- Landing --------------------------------------------------------------------------------

  private landing(): boolean | null {
    if (!this.pending && !this.sent) return true;
    if (this.disposed || this.save === "failed" || this.save === "offline" || this.save === "conflict") return false;
    return null;
  }

  /** Whether the unsaved work lands (waits while it is on its way). */
  landed(): Promise<boolean> {
    const now = this.landing();
    if (now !== null) return Promise.resolve(now);
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  /** Answers the waiters once the work has landed or cannot. */
  settle(): void {
    const answer = this.landing();
    if (answer === null || !this.waiters.length) return;
    const waiters = this.waiters;
    this.waiters = [];
    for (const resolve of waiters) resolve(answer);
  }

  // --- Lifecycle ------------------------------------------------------------------------------

  dispose(): void {
    this.disposed = true;
    this.clearSendTimer();
    this.stopAsking();
    this.reads++;
  }

  /** Mounted again: a change left in flight is asked after, waiting work is sent later. */
  resume(): void {
    this.disposed = false;
    if (this.sent) this.startAsking();
    else if (this.pending && this.save !== "conflict" && this.save !== "failed") this.restartSendTimer();
  }
}
