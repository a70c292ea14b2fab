// Unsent edits kept in the web view's indexed database, so that work survives a crash or a closed window.
// Writes go out in the background, one transaction at a time; only the latest record of each clip is written.
import type { ClipChange } from "../model/change";

export const DATABASE = "tolvo.editor";
export const STORE = "unsaved";

export interface JournalRecord {
  clipId: string;
  change: ClipChange;
  baseRevision: number;
  /** Milliseconds since the epoch. */
  at: number;
}

/** Whether a kept record is worth offering back for this clip. */
export function offered(record: JournalRecord | null, clip: { id: string; editedAtMs: number | null }): boolean {
  return record !== null && record.clipId === clip.id && record.at > (clip.editedAtMs ?? 0);
}

function done<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function defaultFactory(): IDBFactory | null {
  try {
    return globalThis.indexedDB ?? null;
  } catch {
    return null;
  }
}

export class Journal {
  private readonly factory: IDBFactory | null;
  private database: Promise<IDBDatabase | null> | null = null;
  private broken = false;
  /** Writes not yet handed to the database: a record, or null to forget the clip. */
  private readonly pending = new Map<string, JournalRecord | null>();
  private draining: Promise<void> | null = null;
  private readonly on_pagehide = () => void this.flush();

  constructor(factory: IDBFactory | null = defaultFactory()) {
    this.factory = factory && typeof globalThis.structuredClone === "function" ? factory : null;
    globalThis.addEventListener?.("pagehide", this.on_pagehide);
  }

  /** Whether the journal works at all. */
  get kept(): boolean {
    return this.factory !== null && !this.broken;
  }

  write(record: JournalRecord): void {
    if (!this.kept) return;
    let copy: JournalRecord;
    try {
      // Taken now, so later changes to the caller's objects do not leak into the record.
      copy = structuredClone(record);
    } catch {
      return;
    }
    this.pending.set(record.clipId, copy);
    this.drain();
  }

  forget(clip_id: string): void {
    if (!this.kept) return;
    this.pending.set(clip_id, null);
    this.drain();
  }

  async read(clip_id: string): Promise<JournalRecord | null> {
    if (!this.kept) return null;
    if (this.pending.has(clip_id)) return this.pending.get(clip_id) ?? null;
    try {
      const database = await this.open();
      if (!database) return null;
      const record = await done(database.transaction(STORE, "readonly").objectStore(STORE).get(clip_id));
      return (record as JournalRecord | undefined) ?? null;
    } catch {
      return null;
    }
  }

  /** Resolves once every write made so far has reached the database (or failed). */
  flush(): Promise<void> {
    return this.draining ?? Promise.resolve();
  }

  async dispose(): Promise<void> {
    globalThis.removeEventListener?.("pagehide", this.on_pagehide);
    await this.flush();
  }

  private drain(): void {
    this.draining ??= this.run();
  }

  private async run(): Promise<void> {
    while (this.pending.size > 0) {
      const batch = [...this.pending];
      this.pending.clear();
      try {
        const database = await this.open();
        if (database) await this.commit(database, batch);
      } catch {
        // A failed write or forget is dropped; the editor carries on.
      }
    }
    // Checked and cleared in one step, so a write made after this point starts a new run.
    this.draining = null;
  }

  private commit(database: IDBDatabase, batch: [string, JournalRecord | null][]): Promise<void> {
    return new Promise((resolve, reject) => {
      const transaction = database.transaction(STORE, "readwrite");
      const store = transaction.objectStore(STORE);
      for (const [clip_id, record] of batch) {
        if (record) store.put(record);
        else store.delete(clip_id);
      }
      transaction.oncomplete = () => resolve();
      transaction.onerror = () => reject(transaction.error);
      transaction.onabort = () => reject(transaction.error);
    });
  }

  private open(): Promise<IDBDatabase | null> {
    this.database ??= new Promise<IDBDatabase | null>((resolve) => {
      const fail = () => {
        this.broken = true;
        this.pending.clear();
        resolve(null);
      };
      try {
        const request = this.factory!.open(DATABASE, 1);
        request.onupgradeneeded = () => {
          if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE, { keyPath: "clipId" });
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = fail;
      } catch {
        fail();
      }
    });
    return this.database;
  }
}
