// Screen lifecycle helpers: drop late answers, hold event subscriptions while shown.
import { useCallback, useEffect, useRef } from "react";
import { subscribe_event, type BridgeEvent } from "./bridge/bridge";
import type { EventName } from "./events";

/** A function that tells whether the screen is still shown; answers arriving after it has gone are dropped. */
export function useActive(): () => boolean {
  const active = useRef(false);
  useEffect(() => {
    active.current = true;
    return () => {
      active.current = false;
    };
  }, []);
  return useCallback(() => active.current, []);
}

/**
 * Listens to an event while the screen is shown. The latest handler is called; a failed
 * subscription goes to onFailure when given, and a failure to unsubscribe is ignored.
 */
export function useEvent<P>(
  name: EventName,
  handler: (payload: P) => void,
  onFailure?: (failure: unknown) => void,
): void {
  const latest = useRef({ handler, onFailure });
  latest.current = { handler, onFailure };
  useEffect(() => {
    let gone = false;
    const subscription = subscribe_event<P>(name, (event: BridgeEvent<P>) => {
      if (!gone) latest.current.handler(event.payload);
    });
    subscription.catch((failure) => {
      if (!gone) latest.current.onFailure?.(failure);
    });
    return () => {
      gone = true;
      subscription.then((unsubscribe) => unsubscribe()).catch(() => {});
    };
  }, [name]);
}
