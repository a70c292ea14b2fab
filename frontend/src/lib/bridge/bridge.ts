// The page's three bridge helpers and event subscription. Every command and framework call goes
// through call_command; every local file the page shows goes through local_file_url.
import type { EventName } from "../events";
import {
  type HostAnswer,
  listen,
  mediaServerBase,
  registerCallback,
  send,
  sendForAnswer,
  unlisten,
  unregisterCallback,
} from "./transport";

export type { HostAnswer };

export type CommandArgs = Record<string, unknown>;

/** What an event handler receives. */
export interface BridgeEvent<P = unknown> {
  event: string;
  id: number;
  payload: P;
}

/** Sends a command with its arguments (an empty object when it takes none). */
export function call_command<T = unknown>(name: string, args: CommandArgs = {}): Promise<T> {
  return send(name, args) as Promise<T>;
}

/**
 * Sends a command and resolves with the host's answer, a failure too (its sentence and kind);
 * rejects only when the host could not be asked.
 */
export function call_command_answer(name: string, args: CommandArgs = {}): Promise<HostAnswer> {
  return sendForAnswer(name, args);
}

/** Registers a page function with the bridge and answers its id. */
export { registerCallback };

// Bytes kept as they are in a file URL's path; every other byte of the UTF-8 text is %XX.
const KEPT = /^[A-Za-z0-9\-._~/]$/;

function encodePath(path: string): string {
  let out = "";
  for (const byte of new TextEncoder().encode(path)) {
    const char = String.fromCharCode(byte);
    out += byte < 0x80 && KEPT.test(char) ? char : "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return out;
}

/** A local file path as a URL that the web view may load. */
export function local_file_url(path: string, scheme = "asset"): string {
  const base = scheme === "asset" ? mediaServerBase() : `${scheme}://localhost/`;
  return base + encodePath(path);
}

/**
 * Subscribes to a named event; answers a function that ends the subscription. After that
 * function has run the handler receives nothing more; running it again does nothing.
 */
export async function subscribe_event<P = unknown>(
  name: EventName,
  handler: (event: BridgeEvent<P>) => void,
): Promise<() => Promise<void>> {
  let live = true;
  const callback = registerCallback((value) => {
    if (live) handler(value as BridgeEvent<P>);
  });
  let event_id: number;
  try {
    event_id = await listen(name, callback);
  } catch (failure) {
    unregisterCallback(callback);
    throw failure;
  }
  return async () => {
    if (!live) return;
    live = false;
    unregisterCallback(callback);
    await unlisten(name, event_id);
  };
}
