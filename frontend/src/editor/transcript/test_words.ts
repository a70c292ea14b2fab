// Small clips of words for the transcript's tests, built over a golden view.
import { subtract } from "../model/timeline/cuts";
import { goldenView } from "../model/test_views";
import type { CaptionPhrase, Range } from "../model/view";
import type { TranscriptView } from "./words";

/** One phrase per inner list of [text, recording start, recording end]; the clip plays the span less the removals. */
export function wordsView(
  said: [string, number, number][][],
  { span = { start: 0, end: 60_000 }, removals = [] as Range[], silence = [] as Range[] } = {},
): TranscriptView {
  const view = goldenView("no-audio") as TranscriptView;
  let at = 0;
  const segments = subtract(span, removals).map((source) => {
    const output = { start: at, end: at + source.end - source.start };
    at = output.end;
    return { source, output };
  });
  const phrases: CaptionPhrase[] = said.map((words, p) => {
    const list = words.map(([text, start, end], index) => ({
      text,
      phrase: p,
      index,
      range: { start: start - span.start, end: end - span.start },
      sourceRange: { start, end },
      hidden: false,
      color: null,
      shift: null,
    }));
    return { range: { start: list[0].range.start, end: list[list.length - 1].range.end }, words: list };
  });
  return {
    ...view,
    source: { ...view.source, spanStartMs: span.start, spanEndMs: span.end },
    edit: { segments, removals: removals.map((range) => ({ range, reason: "cut" })) },
    sequence: [],
    captions: { ...view.captions, phrases, boundaries: [] },
    silence,
    transcribed: true,
  };
}
