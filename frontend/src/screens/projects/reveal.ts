// Long lists are drawn a screenful at a time: more is added when a sentinel after the last drawn
// item scrolls into view.
import { useCallback, useEffect, useRef, useState } from "react";

export const SCREENFUL = 12;

/** How many items to draw, and a ref for the sentinel placed after them while more are left. */
export function useRevealed(total: number, step = SCREENFUL) {
  const [shown, setShown] = useState(step);
  const observer = useRef<IntersectionObserver | null>(null);
  const more = shown < total;
  const sentinel = useCallback(
    (node: HTMLElement | null) => {
      observer.current?.disconnect();
      observer.current = null;
      if (!node || !more || typeof IntersectionObserver === "undefined") return;
      observer.current = new IntersectionObserver((entries) => {
        if (entries.some((e) => e.isIntersecting)) setShown((n) => n + step);
      });
      observer.current.observe(node);
    },
    // Watched afresh after every growth, so a sentinel still in view adds the next screenful too.
    [more, step, shown],
  );
  useEffect(() => () => observer.current?.disconnect(), []);
  return { count: Math.min(shown, total), more, sentinel };
}
