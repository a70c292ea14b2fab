import { afterEach, describe, expect, it, vi } from "vitest";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import { call_command, local_file_url, subscribe_event, type BridgeEvent } from "./bridge";
import { installEventSink } from "./transport";
import { EVENTS } from "../events";

afterEach(removeHost);

function hostReplying(postMessage: (message: unknown) => Promise<unknown>) {
  (globalThis as { webkit?: unknown }).webkit = { messageHandlers: { bridge: { postMessage } } };
}

describe("call_command", () => {
  it("sends the name and an empty object when the command takes no arguments", async () => {
    const host = fakeHost(() => ({ value: 7 }));
    await expect(call_command("job_queue")).resolves.toBe(7);
    await call_command("get_project", { id: "a" });
    expect(host.sent).toEqual([
      { cmd: "job_queue", args: {} },
      { cmd: "get_project", args: { id: "a" } },
    ]);
  });

  it("posts each call as one JSON text", async () => {
    const posted: unknown[] = [];
    hostReplying(async (message) => (posted.push(message), '{"ok":true}'));
    await call_command("get_project", { id: "a", gone: undefined });
    expect(posted).toEqual(['{"cmd":"get_project","args":{"id":"a"}}']);
  });

  it("rejects with the bare text for arguments that have no JSON form", async () => {
    hostReplying(async () => '{"ok":true}');
    await expect(call_command("x", { size: 1n })).rejects.toMatch(/BigInt/);
  });

  it.each([
    ["a value", async () => '{"ok":true,"value":{"running":null,"waiting":[]}}', { running: null, waiting: [] }],
    ["a null value", async () => '{"ok":true,"value":null}', null],
    ["no value at all", async () => '{"ok":true}', null],
    ["text that is itself JSON", async () => '{"ok":true,"value":"{\\"a\\":1}"}', '{"a":1}'],
  ])("resolves with %s", async (_, postMessage, expected) => {
    hostReplying(postMessage);
    await expect(call_command("x")).resolves.toEqual(expected);
  });

  // The page shows the rejected value as text, so it must be the bare sentence, not an Error.
  it.each([
    ["a refusal", async () => '{"ok":false,"error":"That job is not running."}', "That job is not running."],
    ["a refusal that is no text", async () => '{"ok":false,"error":42}', "42"],
    ["a rejected reply with an Error", () => Promise.reject(new Error("Command nope not found")), "Command nope not found"],
    ["a rejected reply with text", () => Promise.reject("handler gone"), "handler gone"],
    ["a reply that is not JSON", async () => "yes", "the app answered in a form the page cannot read"],
    ["a reply of JSON that is no object", async () => "7", "the app answered in a form the page cannot read"],
    ["a reply that is an object, not its text", async () => ({ ok: true, value: 1 }), "the app answered in a form the page cannot read"],
    ["a reply without ok", async () => '{"value":1}', "the app answered in a form the page cannot read"],
    ["a throwing handler", () => { throw new TypeError("boom"); }, "boom"],
  ])("rejects with the bare text for %s", async (_, postMessage, text) => {
    hostReplying(postMessage as () => Promise<unknown>);
    const failure = await call_command("x").catch((e: unknown) => e);
    expect(failure).toBe(text);
  });

  it("rejects with a sentence when there is no host", async () => {
    removeHost();
    await expect(call_command("x")).rejects.toBe("the command bridge is not available");
  });
});

describe("local_file_url", () => {
  it.each([
    ["/home/me/clip.mp4", "asset://localhost//home/me/clip.mp4"],
    ["/home/me/my clip (1).mp4", "asset://localhost//home/me/my%20clip%20%281%29.mp4"],
    ["/home/me/café.png", "asset://localhost//home/me/caf%C3%A9.png"],
    ["/tmp/100%#?&.mp4", "asset://localhost//tmp/100%25%23%3F%26.mp4"],
    ["/a/b-c_d.e~f", "asset://localhost//a/b-c_d.e~f"],
  ])("encodes %s", (path, url) => {
    expect(local_file_url(path)).toBe(url);
  });

  it.each([
    ["a media server the host named", "http://127.0.0.1:4242/s3cret/", "http://127.0.0.1:4242/s3cret//v/a%20b.mp4"],
    ["an empty base", "", "asset://localhost//v/a%20b.mp4"],
    ["a base that is no text", 5, "asset://localhost//v/a%20b.mp4"],
  ])("starts from %s", (_, mediaBase, url) => {
    (globalThis as { __TOLVO__?: unknown }).__TOLVO__ = { mediaBase };
    expect(local_file_url("/v/a b.mp4")).toBe(url);
  });

  it("uses another scheme when asked", () => {
    expect(local_file_url("/v/a.mp4", "thumb")).toBe("thumb://localhost//v/a.mp4");
  });
});

describe("subscribe_event", () => {
  it("delivers payloads of its own event until unsubscribed", async () => {
    const seen: BridgeEvent[] = [];
    const unsubscribe = await subscribe_event(EVENTS.jobProgress, (e) => seen.push(e));
    hostEmit(EVENTS.jobProgress, { project_id: "p", progress: 0.5 });
    hostEmit(EVENTS.jobFinished, { id: "p" });
    await unsubscribe();
    hostEmit(EVENTS.jobProgress, { project_id: "p", progress: 0.6 });
    await unsubscribe();
    expect(seen).toHaveLength(1);
    expect(seen[0]).toMatchObject({ event: EVENTS.jobProgress, payload: { project_id: "p", progress: 0.5 } });
  });

  it("keeps other listeners going when one throws or leaves", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const a = vi.fn(() => {
      throw new Error("listener fault");
    });
    const b = vi.fn();
    const stop_a = await subscribe_event(EVENTS.queueChanged, a);
    const stop_b = await subscribe_event(EVENTS.queueChanged, b);
    hostEmit(EVENTS.queueChanged, { running: null, waiting: [] });
    await stop_a();
    hostEmit(EVENTS.queueChanged, { running: "x", waiting: [] });
    await stop_b();
    expect(a).toHaveBeenCalledTimes(1);
    expect(b.mock.calls.map(([e]) => e.payload.running)).toEqual([null, "x"]);
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("keeps what the host put on the page hook", async () => {
    (globalThis as { __TOLVO__?: unknown }).__TOLVO__ = { mediaBase: "http://127.0.0.1:1/k/" };
    installEventSink();
    const stop = await subscribe_event(EVENTS.offlineDownload, () => {});
    expect(local_file_url("/a")).toBe("http://127.0.0.1:1/k//a");
    await stop();
  });
});
