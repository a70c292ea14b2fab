// Asks the back end for a signed update at start and every six hours, keeps what it offers, and
// installs it or restarts into it when asked.
import { useEffect, useState, useSyncExternalStore } from "react";
import { offline_update, restart_after_update } from "./commands";
import { errorText } from "./errors";
import { toastError, toastSuccess } from "./toasts";
import type { JsonObject } from "./types";

export const CHECK_INTERVAL_MS = 21_600_000;

export type Offer =
  | { phase: "available"; version: string; notes: string | null }
  | { phase: "installing"; version: string }
  | { phase: "installed"; version: string };

/** The offer an answer of the update command makes, or null when it offers nothing. */
export function offerFrom(answer: JsonObject | null): Offer | null {
  if (!answer || answer.available !== true) return null;
  if (typeof answer.version !== "string" || answer.version === "") return null;
  const notes = typeof answer.notes === "string" ? answer.notes : null;
  return { phase: "available", version: answer.version, notes };
}

/** The version an answer says was installed, or null. */
export function installedVersion(answer: JsonObject | null): string | null {
  return answer?.installed === true && typeof answer.version === "string" && answer.version !== ""
    ? answer.version
    : null;
}

export class UpdateChecker {
  private current: Offer | null = null;
  private dismissed = false;
  private timer: ReturnType<typeof setInterval> | null = null;
  private readonly listeners = new Set<() => void>();

  /** The current offer, or null while there is none or the banner was dismissed. */
  get offer(): Offer | null {
    return this.dismissed ? null : this.current;
  }

  /** Checks now and then every six hours until stopped. */
  start(): void {
    if (this.timer !== null) return;
    void this.check();
    this.timer = setInterval(() => void this.check(), CHECK_INTERVAL_MS);
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  async check(): Promise<void> {
    let answer: JsonObject;
    try {
      answer = await offline_update(false);
    } catch {
      return;
    }
    // A late check never replaces an install in progress or done.
    if (this.current?.phase === "installing" || this.current?.phase === "installed") return;
    this.set(offerFrom(answer));
  }

  async install(): Promise<void> {
    const kept = this.current;
    if (kept?.phase !== "available") return;
    this.set({ phase: "installing", version: kept.version });
    let answer: JsonObject;
    try {
      answer = await offline_update(true);
    } catch (failure) {
      this.set(kept);
      toastError(errorText(failure));
      return;
    }
    const version = installedVersion(answer);
    if (version !== null) return this.set({ phase: "installed", version });
    const offer = offerFrom(answer);
    this.set(offer);
    if (offer === null) toastSuccess("TolvoClip is up to date.");
  }

  async restart(): Promise<void> {
    try {
      await restart_after_update();
    } catch (failure) {
      toastError(errorText(failure));
    }
  }

  /** Hides the banner until the app is started again. */
  later(): void {
    this.dismissed = true;
    this.publish();
  }

  /** An update was installed from the setup screen. */
  installedElsewhere(version: string): void {
    this.dismissed = false;
    this.set({ phase: "installed", version });
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private set(offer: Offer | null): void {
    this.current = offer;
    this.publish();
  }

  private publish(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The checker of the root: made once, checking while the root is shown. */
export function useUpdateChecker(): UpdateChecker {
  const [checker] = useState(() => new UpdateChecker());
  useEffect(() => {
    checker.start();
    return () => checker.stop();
  }, [checker]);
  return checker;
}

/** The checker's offer; the component renders again when it changes. */
export function useOffer(checker: UpdateChecker): Offer | null {
  return useSyncExternalStore(checker.subscribe, () => checker.offer);
}
