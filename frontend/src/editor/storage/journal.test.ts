import { IDBFactory, IDBObjectStore } from "fake-indexeddb";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Journal, offered, type JournalRecord } from "./journal";

const record = (clipId: string, title: string, at = 1_000): JournalRecord => ({
  clipId,
  change: { title, base_revision: 3 },
  baseRevision: 3,
  at,
});

/** What a journal opened afresh (as after a restart) finds in the database. */
async function stored(factory: IDBFactory, clip_id: string): Promise<JournalRecord | null> {
  const again = new Journal(factory);
  const found = await again.read(clip_id);
  await again.dispose();
  return found;
}

const journals: Journal[] = [];
function journal(factory: IDBFactory | null = new IDBFactory()): Journal {
  const made = new Journal(factory);
  journals.push(made);
  return made;
}

afterEach(async () => {
  await Promise.all(journals.splice(0).map((made) => made.dispose()));
});

describe("the unsaved-work journal", () => {
  it("keeps a record across a restart, in database tolvo.editor version 1, store unsaved keyed by clip", async () => {
    const factory = new IDBFactory();
    const kept = journal(factory);
    expect(kept.kept).toBe(true);
    kept.write(record("c1", "Intro"));
    kept.write(record("c2", "Outro"));
    await kept.flush();
    expect(await stored(factory, "c1")).toEqual(record("c1", "Intro"));
    expect(await stored(factory, "c2")).toEqual(record("c2", "Outro"));
    expect(await stored(factory, "c3")).toBeNull();

    const databases = await factory.databases();
    expect(databases).toEqual([{ name: "tolvo.editor", version: 1 }]);
  });

  it("writes only the latest record of a clip while one write is under way", async () => {
    const factory = new IDBFactory();
    const put = vi.spyOn(IDBObjectStore.prototype, "put");
    const kept = journal(factory);
    for (let tick = 0; tick < 40; tick++) kept.write(record("c1", `Title ${tick}`, 1_000 + tick));
    expect(await kept.read("c1")).toEqual(record("c1", "Title 39", 1_039));
    await kept.flush();
    expect(put.mock.calls.length).toBeLessThanOrEqual(2);
    expect(await stored(factory, "c1")).toEqual(record("c1", "Title 39", 1_039));
  });

  it.each<[name: string, before: (kept: Journal) => void, after: (kept: Journal) => void, left: JournalRecord | null]>([
    ["forget after a landed write", (kept) => kept.write(record("c1", "A")), () => {}, null],
    ["forget in the same moment as the write", () => {}, () => {}, null],
    ["write again after forgetting", () => {}, (kept) => kept.write(record("c1", "B")), record("c1", "B")],
  ])("%s", async (_name, before, after, left) => {
    const factory = new IDBFactory();
    const kept = journal(factory);
    before(kept);
    await kept.flush();
    kept.write(record("c1", "A"));
    kept.forget("c1");
    after(kept);
    expect(await kept.read("c1")).toEqual(left);
    await kept.flush();
    expect(await stored(factory, "c1")).toEqual(left);
  });

  it("stores the record as it was when written, not as the caller later changes it", async () => {
    const factory = new IDBFactory();
    const kept = journal(factory);
    const mine = record("c1", "Before");
    kept.write(mine);
    mine.change.title = "After";
    expect((await kept.read("c1"))?.change.title).toBe("Before");
    await kept.flush();
    expect((await stored(factory, "c1"))?.change.title).toBe("Before");
  });

  it("drops a write that fails and still lands the next one", async () => {
    const factory = new IDBFactory();
    const kept = journal(factory);
    vi.spyOn(IDBObjectStore.prototype, "put").mockImplementationOnce(() => {
      throw new DOMException("disk full", "QuotaExceededError");
    });
    kept.write(record("c1", "Lost"));
    await kept.flush();
    expect(await kept.read("c1")).toBeNull();
    kept.write(record("c1", "Kept"));
    await kept.flush();
    expect(await stored(factory, "c1")).toEqual(record("c1", "Kept"));
  });

  it("ignores a record that cannot be cloned", async () => {
    const kept = journal();
    expect(() => kept.write({ ...record("c1", "A"), change: { title: "A", oops: () => 1 } as never })).not.toThrow();
    await kept.flush();
    expect(await kept.read("c1")).toBeNull();
  });

  it.each<[name: string, factory: () => IDBFactory | null]>([
    ["no indexed database", () => null],
    [
      "a database that cannot be opened",
      () =>
        ({
          open: () => {
            throw new DOMException("blocked", "SecurityError");
          },
        }) as unknown as IDBFactory,
    ],
    [
      "a database whose opening fails",
      () =>
        ({
          open: () => {
            const request = {} as IDBOpenDBRequest;
            setTimeout(() => request.onerror?.(new Event("error")));
            return request;
          },
        }) as unknown as IDBFactory,
    ],
  ])("is off with %s: nothing is kept and every read gives null", async (_name, factory) => {
    const kept = journal(factory());
    kept.write(record("c1", "A"));
    await kept.flush();
    kept.forget("c2");
    await kept.flush();
    expect(await kept.read("c1")).toBeNull();
    expect(await kept.read("c2")).toBeNull();
    expect(kept.kept).toBe(false);
  });

  it("is off when the web view cannot clone structured values", () => {
    vi.stubGlobal("structuredClone", undefined);
    try {
      expect(journal().kept).toBe(false);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("hands pending writes over when the page is hidden", async () => {
    const factory = new IDBFactory();
    const kept = journal(factory);
    kept.write(record("c1", "A"));
    const flush = vi.spyOn(kept, "flush");
    window.dispatchEvent(new Event("pagehide"));
    expect(flush).toHaveBeenCalledOnce();
    await flush.mock.results[0].value;
    expect(await stored(factory, "c1")).toEqual(record("c1", "A"));
  });
});

describe("offering a kept record back", () => {
  it.each<[name: string, kept: JournalRecord | null, clip: { id: string; editedAtMs: number | null }, offer: boolean]>([
    ["newer than the last saved change", record("c1", "A", 2_000), { id: "c1", editedAtMs: 1_999 }, true],
    ["as old as the last saved change", record("c1", "A", 2_000), { id: "c1", editedAtMs: 2_000 }, false],
    ["older than the last saved change", record("c1", "A", 2_000), { id: "c1", editedAtMs: 5_000 }, false],
    ["for a clip never edited", record("c1", "A", 1), { id: "c1", editedAtMs: null }, true],
    ["made at time zero for a clip never edited", record("c1", "A", 0), { id: "c1", editedAtMs: null }, false],
    ["of another clip", record("c2", "A", 2_000), { id: "c1", editedAtMs: null }, false],
    ["when nothing is kept", null, { id: "c1", editedAtMs: null }, false],
  ])("%s", (_name, kept, clip, offer) => {
    expect(offered(kept, clip)).toBe(offer);
  });
});
