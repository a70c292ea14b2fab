import { afterEach, describe, expect, it, vi } from "vitest";
import { toast } from "sonner";
import { answering, deferred, fails, ok, type Handler } from "../testing/answers";
import { fakeHost, removeHost } from "../testing/fake_host";
import { CHECK_INTERVAL_MS, UpdateChecker } from "./update_checker";

afterEach(() => {
  vi.useRealTimers();
  removeHost();
});

const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};
const OFFERED = { available: true, installed: false, notes: "Faster captions", version: "1.1.0" };
const AVAILABLE = { phase: "available", version: "1.1.0", notes: "Faster captions" };

function host(table: Record<string, Handler>) {
  const h = fakeHost(answering(table));
  return { ...h, checks: () => h.sent.filter((s) => s.cmd === "offline_update" && s.args.install === false).length };
}

async function offered(extra: Record<string, Handler> = {}) {
  const h = host({ offline_update: (args) => (args.install ? extra.install!(args) : { value: OFFERED }), ...extra });
  const checker = new UpdateChecker();
  await checker.check();
  expect(checker.offer).toEqual(AVAILABLE);
  return { host: h, checker };
}

describe("checking", () => {
  it("checks at once and then every six hours until stopped", async () => {
    vi.useFakeTimers();
    const h = host({ offline_update: ok({ available: false }) });
    const checker = new UpdateChecker();
    checker.start();
    await flush();
    expect(h.checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS - 1);
    expect(h.checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.checks()).toBe(2);
    checker.stop();
    await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
    expect(h.checks()).toBe(2);
  });

  it.each<[string, Handler, unknown]>([
    ["an offer with notes", ok(OFFERED), AVAILABLE],
    ["an offer without notes", ok({ ...OFFERED, notes: null }), { ...AVAILABLE, notes: null }],
    ["nothing newer", ok({ available: false }), null],
    ["available without a version", ok({ available: true, installed: false, notes: null, version: null }), null],
    ["the command missing", fails("Command offline_update not found"), null],
  ])("%s", async (_, handler, offer) => {
    host({ offline_update: handler });
    const error = vi.spyOn(toast, "error");
    const checker = new UpdateChecker();
    await checker.check();
    expect(checker.offer).toEqual(offer);
    expect(error).not.toHaveBeenCalled();
  });

  it("a failed check keeps the offer it had", async () => {
    let fail = false;
    host({ offline_update: () => (fail ? { error: "timed out" } : { value: OFFERED }) });
    const checker = new UpdateChecker();
    await checker.check();
    fail = true;
    await checker.check();
    expect(checker.offer).toEqual(AVAILABLE);
  });
});

describe("installing", () => {
  it("installs the offered update; a late check does not hide it", async () => {
    const install = deferred();
    const { checker } = await offered({ install: install.handler });
    const done = checker.install();
    expect(checker.offer).toEqual({ phase: "installing", version: "1.1.0" });
    await checker.check();
    expect(checker.offer).toEqual({ phase: "installing", version: "1.1.0" });
    install.answer({ ...OFFERED, installed: true });
    await done;
    expect(checker.offer).toEqual({ phase: "installed", version: "1.1.0" });
    await checker.check();
    expect(checker.offer).toEqual({ phase: "installed", version: "1.1.0" });
  });

  it("a failed install restores the offer and toasts the sentence unchanged", async () => {
    const error = vi.spyOn(toast, "error");
    const { checker } = await offered({ install: fails("Finish or cancel active work before installing an update.") });
    await checker.install();
    expect(checker.offer).toEqual(AVAILABLE);
    expect(error).toHaveBeenCalledWith("Finish or cancel active work before installing an update.", expect.anything());
  });

  it("an install that finds nothing says the app is up to date", async () => {
    const success = vi.spyOn(toast, "success");
    const { checker } = await offered({ install: ok({ available: false }) });
    await checker.install();
    expect(checker.offer).toBeNull();
    expect(success).toHaveBeenCalledWith("TolvoClip is up to date.", expect.anything());
  });

  it("does nothing unless an update is offered", async () => {
    const h = host({ offline_update: ok({ available: false }) });
    const checker = new UpdateChecker();
    await checker.install();
    expect(h.sent).toHaveLength(0);
  });

  it("a failed restart toasts its sentence and stays installed", async () => {
    const error = vi.spyOn(toast, "error");
    host({});
    const checker = new UpdateChecker();
    checker.installedElsewhere("1.1.0");
    await checker.restart();
    expect(error).toHaveBeenCalledWith("Command restart_after_update not found", expect.anything());
    expect(checker.offer).toEqual({ phase: "installed", version: "1.1.0" });
  });
});

it("later hides every phase until an install from elsewhere", async () => {
  vi.useFakeTimers();
  host({ offline_update: ok(OFFERED) });
  const checker = new UpdateChecker();
  checker.start();
  await flush();
  checker.later();
  expect(checker.offer).toBeNull();
  await vi.advanceTimersByTimeAsync(CHECK_INTERVAL_MS);
  expect(checker.offer).toBeNull();
  checker.installedElsewhere("1.1.0");
  expect(checker.offer).toEqual({ phase: "installed", version: "1.1.0" });
  checker.stop();
});
