// A stand-in for the desktop host in tests: records every call and answers as told.
import { vi } from "vitest";

export interface Sent {
  cmd: string;
  args: Record<string, unknown>;
}

export type Answer = { value: unknown } | { error: unknown; kind?: string };
type Responder = (sent: Sent) => Answer | Promise<Answer>;

type HostGlobals = {
  webkit?: unknown;
  __TOLVO__?: { emit?: (name: string, payload: unknown) => void; mediaBase?: unknown };
};

/** Installs a host whose bridge answers each call through `respond` (null by default). */
export function fakeHost(respond: Responder = () => ({ value: null })) {
  const sent: Sent[] = [];
  // Like the host: the call arrives as JSON text and is answered with the JSON text of the answer.
  const postMessage = vi.fn(async (message: string) => {
    const call = JSON.parse(message) as Sent;
    sent.push(call);
    const answer = await respond(call);
    return JSON.stringify("value" in answer ? { ok: true, value: answer.value } : { ok: false, ...answer });
  });
  (globalThis as HostGlobals).webkit = { messageHandlers: { bridge: { postMessage } } };
  return {
    sent,
    postMessage,
    /** The one call sent so far. */
    only(): Sent {
      if (sent.length !== 1) throw new Error(`expected one call, got ${sent.length}`);
      return sent[0];
    },
  };
}

/** Emits an event the way the host does. */
export function hostEmit(name: string, payload: unknown): void {
  (globalThis as HostGlobals).__TOLVO__?.emit?.(name, payload);
}

export function removeHost(): void {
  delete (globalThis as HostGlobals).webkit;
  delete (globalThis as HostGlobals).__TOLVO__;
}
