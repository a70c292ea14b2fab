// Arrow keys across a row of tabs (an element with role "tablist"): the next or previous tab that
// can be pressed takes the focus and is chosen, wrapping round; Home and End go to the ends.
import type { KeyboardEvent } from "react";

const STEPS: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/** The index of the tab a key moves to from `from` among `count` (null when the key moves nothing). */
export function tabStep(count: number, from: number, key: string): number | null {
  if (count === 0) return null;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  const step = STEPS[key];
  if (step === undefined) return null;
  return from < 0 ? (step > 0 ? 0 : count - 1) : (from + step + count) % count;
}

/** A tab row's key handler: moves to the next tab and chooses it, as a click would. */
export function moveBetweenTabs(event: KeyboardEvent<HTMLElement>): void {
  const row = event.currentTarget;
  const tabs = [...row.querySelectorAll<HTMLElement>('[role="tab"]')].filter(
    (tab) => tab.closest('[role="tablist"]') === row && !(tab as HTMLButtonElement).disabled && tab.getAttribute("aria-disabled") !== "true",
  );
  const from = tabs.findIndex((tab) => tab === document.activeElement);
  const next = tabStep(tabs.length, from, event.key);
  if (next === null || from < 0) return;
  event.preventDefault();
  tabs[next].focus();
  if (next !== from) tabs[next].click();
}
