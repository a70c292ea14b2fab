// A box that scrolls inside itself ends above a line it would cut through, so what shows of it is
// whole lines, and the room it gives up goes to what follows it.
import { useLayoutEffect, type RefObject } from "react";

interface Line {
  top: number;
  bottom: number;
}

/**
 * The height (from `top`) at which a box now `height` high ends above the first line it cuts through,
 * or null when it cuts none or that would leave it lower than `least`.
 */
export function wholeLinesHeight(top: number, height: number, lines: readonly Line[], least: number): number | null {
  const end = top + height;
  const cut = lines.filter((line) => line.top < end && line.bottom > end + 0.5).map((line) => line.top);
  if (cut.length === 0) return null;
  const at = Math.floor(Math.min(...cut) - top);
  return at >= least ? at : null;
}

/**
 * Keeps the scrolling box's shown part to whole lines (the children of its children) as the room
 * round it, its groups or the groups themselves change; `least` is the lowest it may be made.
 */
export function useWholeLines(ref: RefObject<HTMLElement | null>, least: number) {
  useLayoutEffect(() => {
    const box = ref.current;
    const room = box?.parentElement;
    if (!box || !room || typeof ResizeObserver === "undefined") return;
    const fit = () => {
      box.style.maxHeight = "";
      const style = getComputedStyle(box);
      const lines = [...box.querySelectorAll(":scope > * > *")].map((e) => e.getBoundingClientRect());
      const shown = wholeLinesHeight(box.getBoundingClientRect().top + parseFloat(style.borderTopWidth), box.clientHeight, lines, least);
      if (shown === null) return;
      const sides =
        style.boxSizing === "border-box"
          ? parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth)
          : -(parseFloat(style.paddingTop) + parseFloat(style.paddingBottom));
      box.style.maxHeight = `${shown + sides}px`;
    };
    const sizes = new ResizeObserver(fit);
    const watch = () => {
      sizes.disconnect();
      sizes.observe(room);
      for (const group of box.children) sizes.observe(group);
    };
    const groups = typeof MutationObserver === "undefined" ? null : new MutationObserver(watch);
    groups?.observe(box, { childList: true });
    watch();
    return () => {
      groups?.disconnect();
      sizes.disconnect();
    };
  }, [ref, least]);
}
