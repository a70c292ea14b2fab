// How each caption arrives, the same steps the render draws: over a few hundred ms from its first
// word it fades in, grows, slides up or bounces; "word_by_word" shows each word as it is said.

export interface ArrivalState {
  opacity: number;
  scale: number;
  /** How far below its place the line is, of the frame's height. */
  drop: number;
}

interface Step extends ArrivalState {
  at: number;
}

const ARRIVALS: Record<string, { ms: number; steps: Step[] }> = {
  fade_in: { ms: 200, steps: [{ at: 0, opacity: 0, scale: 1, drop: 0 }, { at: 1, opacity: 1, scale: 1, drop: 0 }] },
  pop_in: { ms: 200, steps: [{ at: 0, opacity: 1, scale: 0.6, drop: 0 }, { at: 1, opacity: 1, scale: 1, drop: 0 }] },
  slide_up: { ms: 250, steps: [{ at: 0, opacity: 0, scale: 1, drop: 0.04 }, { at: 1, opacity: 1, scale: 1, drop: 0 }] },
  bounce: {
    ms: 300,
    steps: [
      { at: 0, opacity: 1, scale: 0.6, drop: 0 },
      { at: 0.6, opacity: 1, scale: 1.1, drop: 0 },
      { at: 1, opacity: 1, scale: 1, drop: 0 },
    ],
  },
};

export const SETTLED: ArrivalState = { opacity: 1, scale: 1, drop: 0 };

/** The caption's state `sinceMs` after its first word; settled for a kind that just appears. */
export function arrivalAt(kind: string | null | undefined, sinceMs: number): ArrivalState {
  const arrival = kind ? ARRIVALS[kind] : undefined;
  if (!arrival) return SETTLED;
  const share = Math.min(1, Math.max(0, sinceMs / arrival.ms));
  for (let i = 1; i < arrival.steps.length; i++) {
    const l = arrival.steps[i - 1];
    const r = arrival.steps[i];
    if (share > r.at) continue;
    const f = r.at > l.at ? (share - l.at) / (r.at - l.at) : 1;
    return { opacity: l.opacity + (r.opacity - l.opacity) * f, scale: l.scale + (r.scale - l.scale) * f, drop: l.drop + (r.drop - l.drop) * f };
  }
  return SETTLED;
}

/** Whether the words still to come are kept unseen. */
export const wordByWord = (kind: string | null | undefined): boolean => kind === "word_by_word";
