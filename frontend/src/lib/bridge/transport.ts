// The wire between the page and the desktop host. Nothing else in the page knows how the host is
// reached, so a change of host touches only this file.
//
// Commands: window.webkit.messageHandlers.bridge.postMessage(text), the JSON text of {cmd, args},
// answers a promise of the JSON text of {ok: true, value} or {ok: false, error} (with "kind" beside
// the error for failures the page sorts). Each way is one string, parsed here and in the host, so
// that the host's script engine never builds a tree of objects per call. Events: the host calls window.__TOLVO__.emit(name, payload). Media: the host
// may set window.__TOLVO__.mediaBase to the base URL of its media server.

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface PageHook {
  emit?: (name: string, payload: unknown) => void;
  mediaBase?: unknown;
}

type HostWindow = {
  webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
  __TOLVO__?: PageHook;
};

export type Callback = (value: unknown) => void;

const NO_BRIDGE = "the command bridge is not available";
const UNREADABLE_ANSWER = "the app answered in a form the page cannot read";
const DEFAULT_MEDIA_BASE = "asset://localhost/";

function host(): HostWindow {
  return globalThis as unknown as HostWindow;
}

/** The text of a failure, whatever form it arrived in. */
export function failureText(failure: unknown): string {
  if (typeof failure === "string") return failure;
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === "object" && typeof (failure as Error).message === "string") {
    return (failure as Error).message;
  }
  return String(failure);
}

/** A host's answer: its value, or its failure's sentence and, for failures the page sorts, their kind. */
export type HostAnswer = { ok: true; value: unknown } | { ok: false; error: string; kind?: string };

/** Sends one call to the host; resolves with its answer, rejects only when no answer could be had. */
export async function sendForAnswer(cmd: string, args: Record<string, unknown>): Promise<HostAnswer> {
  const handler = host().webkit?.messageHandlers?.bridge;
  if (!handler || typeof handler.postMessage !== "function") throw NO_BRIDGE;
  let reply: unknown;
  try {
    reply = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (failure) {
    throw failureText(failure);
  }
  const answer = readAnswer(reply);
  if (answer?.ok === true) return { ok: true, value: answer.value === undefined ? null : answer.value };
  if (answer?.ok === false) {
    const kind = typeof answer.kind === "string" ? answer.kind : undefined;
    return { ok: false, error: failureText(answer.error), ...(kind === undefined ? {} : { kind }) };
  }
  throw UNREADABLE_ANSWER;
}

/** Sends one call to the host; resolves with its value, rejects with its bare error text. */
export async function send(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const answer = await sendForAnswer(cmd, args);
  if (answer.ok) return answer.value;
  throw answer.error;
}

/** The host's answer read from its JSON text; null when it is not the text of an object. */
function readAnswer(reply: unknown): { ok?: unknown; value?: unknown; error?: unknown; kind?: unknown } | null {
  if (typeof reply !== "string") return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(reply);
  } catch {
    return null;
  }
  return parsed !== null && typeof parsed === "object" ? parsed : null;
}

/**
 * Tells the host the appearance the page applies ("light", "dark" or "system"), so that the window
 * and the native controls wear it too and the next start opens in it. Without a host, nothing.
 */
export function tellAppearance(value: string): void {
  const handler = host().webkit?.messageHandlers?.appearance;
  if (!handler || typeof handler.postMessage !== "function") return;
  try {
    Promise.resolve(handler.postMessage(value)).catch(() => undefined);
  } catch {
    // The host's own surfaces then keep their look.
  }
}

/** The base that local file URLs start with: the host's media server when it named one. */
export function mediaServerBase(): string {
  const base = host().__TOLVO__?.mediaBase;
  return typeof base === "string" && base !== "" ? base : DEFAULT_MEDIA_BASE;
}

// Page-side registries of callbacks and event listeners. The host emits every event to the page;
// the page hands it to the listeners of that name.
const callbacks = new Map<number, Callback>();
const listeners = new Map<string, Map<number, number>>();
let next_id = 1;

function deliver(name: string, payload: unknown): void {
  const named = listeners.get(name);
  if (!named) return;
  for (const [event_id, callback_id] of [...named]) {
    const callback = callbacks.get(callback_id);
    if (!callback) continue;
    try {
      callback({ event: name, id: event_id, payload });
    } catch (failure) {
      console.error(`listener of ${name} failed`, failure);
    }
  }
}

/** Makes window.__TOLVO__.emit deliver to the listeners; keeps what the host put there. */
export function installEventSink(): void {
  const w = host();
  const hook = w.__TOLVO__ ?? {};
  hook.emit = deliver;
  w.__TOLVO__ = hook;
}

export function registerCallback(callback: Callback): number {
  const id = next_id++;
  callbacks.set(id, callback);
  return id;
}

export function unregisterCallback(id: number): void {
  callbacks.delete(id);
}

/** Starts delivering the event to a registered callback; answers the listener's id. */
export async function listen(event: string, handler: number): Promise<number> {
  installEventSink();
  const id = next_id++;
  let named = listeners.get(event);
  if (!named) listeners.set(event, (named = new Map()));
  named.set(id, handler);
  return id;
}

export async function unlisten(event: string, event_id: number): Promise<void> {
  const named = listeners.get(event);
  if (!named) return;
  named.delete(event_id);
  if (named.size === 0) listeners.delete(event);
}
