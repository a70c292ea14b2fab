// Selecting words in the transcript: pressing, dragging and Shift+arrows, and the bar below the
// words that runs commands on the selection and moves one word's timing.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { EditAction } from "../model/actions";
import { formatTimecode } from "../model/timeline/time";
import type { CaptionPhrase, CaptionWord } from "../model/view";
import { timingSteps, wordKey } from "./words";

/** A command of the selection toolbar, run with the selected words as its target. */
export interface WordCommand {
  id: string;
  label: string;
}

export const WORD_COMMANDS: WordCommand[][] = [
  [
    { id: "transcript.word.toggleCaption", label: "Show or hide in the captions" },
    { id: "transcript.words.split", label: "Start a caption here" },
    { id: "transcript.words.join", label: "Join into one caption" },
  ],
  [
    { id: "transcript.words.highlight", label: "Highlight" },
    { id: "transcript.words.highlightEverywhere", label: "Highlight everywhere" },
    { id: "transcript.words.clearHighlight", label: "Clear the highlight" },
  ],
  [
    { id: "transcript.words.addMarker", label: "Add a marker" },
    { id: "transcript.words.addText", label: "Add as text" },
    { id: "transcript.words.setRange", label: "Use as the selection" },
    { id: "transcript.word.remove", label: "Remove from the video" },
  ],
];

export interface WordsTarget {
  kind: "words";
  words: CaptionWord[];
}

/** The selection's ends as places in the whole transcript. */
export interface WordSelection {
  anchor: number;
  focus: number;
}

/** The phrase holding the word at this place in the whole transcript. */
export function phraseAt(offsets: readonly number[], flat: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= flat) low = mid;
    else high = mid - 1;
  }
  return Math.max(0, low);
}

/**
 * The selected words: a press starts it, moving over words while pressed (or a Shift+press) moves
 * its end, Shift+arrows move it from the keyboard (with the focus), Escape clears it. `offsets` are
 * the phrases' first places in the whole transcript; `list` holds the drawn words.
 */
export function useWordSelection(words: readonly CaptionWord[], offsets: readonly number[], list: { current: HTMLElement | null }) {
  const [selection, setSelection] = useState<WordSelection | null>(null);
  const dragging = useRef(false);
  useEffect(() => {
    const up = () => (dragging.current = false);
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, []);
  const flatOf = useCallback((word: CaptionWord) => (offsets[word.phrase] ?? 0) + word.index, [offsets]);

  const press = useCallback(
    (word: CaptionWord, event: PointerEvent) => {
      const n = flatOf(word);
      dragging.current = true;
      setSelection((now) => (event.shiftKey && now ? { anchor: now.anchor, focus: n } : { anchor: n, focus: n }));
    },
    [flatOf],
  );
  const enter = useCallback(
    (word: CaptionWord) => {
      if (!dragging.current) return;
      const n = flatOf(word);
      setSelection((now) => (now ? { anchor: now.anchor, focus: n } : { anchor: n, focus: n }));
    },
    [flatOf],
  );
  /** Answers whether the key was the selection's own. */
  const key = useCallback(
    (word: CaptionWord, event: KeyboardEvent): boolean => {
      if (event.key === "Escape") {
        setSelection(null);
        return true;
      }
      if (!event.shiftKey || (event.key !== "ArrowRight" && event.key !== "ArrowLeft")) return false;
      event.preventDefault();
      const n = flatOf(word);
      setSelection((now) => {
        const from = now ?? { anchor: n, focus: n };
        const focus = Math.max(0, Math.min(words.length - 1, from.focus + (event.key === "ArrowRight" ? 1 : -1)));
        list.current?.querySelector<HTMLElement>(`[data-word="${wordKey(words[focus])}"]`)?.focus();
        return { anchor: from.anchor, focus };
      });
      return true;
    },
    [flatOf, words, list],
  );

  const from = selection ? Math.min(selection.anchor, selection.focus) : -1;
  const to = selection ? Math.max(selection.anchor, selection.focus) : -1;
  const selected = useMemo(() => (from < 0 ? [] : words.slice(from, to + 1)), [from, to, words]);
  return { selection, setSelection, selected, from, to, press, enter, key };
}

interface BarProps {
  selected: CaptionWord[];
  phrases: readonly CaptionPhrase[];
  lengthMs: number;
  frameRate: number | null;
  /** Why captions cannot be changed, or null. */
  captionWhy: string | null;
  run: (action: EditAction, key?: string) => void;
  onClear: () => void;
  runCommand?: (id: string, target: WordsTarget) => void;
  commandRefusal?: (id: string, target: WordsTarget) => string | null;
  commandLabel?: (id: string, target: WordsTarget) => string;
}

/** Below the words and always the same height: a selection never moves the word just pressed. */
export function SelectionBar({ selected, phrases, lengthMs, frameRate, captionWhy, run, onClear, runCommand, commandRefusal, commandLabel }: BarProps) {
  const target: WordsTarget = { kind: "words", words: selected };
  const one = selected.length === 1 ? selected[0] : null;
  return (
    <div className="transcript-selection">
      {!selected.length ? (
        <p className="transcript-hint">Select words to caption, highlight, mark or cut them.</p>
      ) : (
        <div role="toolbar" aria-label="What to do with the selected words">
          <span>{one ? `“${one.text}”` : `${selected.length} words`}</span>
          {WORD_COMMANDS.map((group, g) => (
            <span className="transcript-group" key={g}>
              {group
                .map((c) =>
                  c.id === "transcript.words.join" && new Set(selected.map((w) => w.phrase)).size > 1 ? { id: "transcript.words.merge", label: c.label } : c,
                )
                .map((c) => {
                  const why = runCommand ? (commandRefusal?.(c.id, target) ?? null) : null;
                  const label = commandLabel?.(c.id, target) ?? c.label;
                  return (
                    <button type="button" key={c.id} disabled={!runCommand || why !== null} title={why ?? label} onClick={() => runCommand?.(c.id, target)}>
                      {label}
                    </button>
                  );
                })}
            </span>
          ))}
          <button type="button" title="Clear the selection (Esc)" onClick={onClear}>
            Clear the selection
          </button>
        </div>
      )}
      {one && <WordTiming word={one} phrases={phrases} lengthMs={lengthMs} frameRate={frameRate} disabled={captionWhy !== null} run={run} />}
    </div>
  );
}

interface TimingProps {
  word: CaptionWord;
  phrases: readonly CaptionPhrase[];
  lengthMs: number;
  frameRate: number | null;
  disabled: boolean;
  run: (action: EditAction, key?: string) => void;
}

function WordTiming({ word, phrases, lengthMs, frameRate, disabled, run }: TimingProps) {
  const steps = timingSteps(phrases, word, lengthMs, frameRate);
  const shift = word.shift ?? { startMs: 0, endMs: 0 };
  const key = `timing:${Math.round(word.sourceRange.start)}`;
  const move = (start: number, end: number) =>
    run({ kind: "wordTiming", word, startShiftMs: shift.startMs + start, endShiftMs: shift.endMs + end }, key);
  const s = steps.step;
  return (
    <div className="transcript-timing" role="group" aria-label="When this word is shown">
      <span>Starts</span>
      <button type="button" disabled={disabled || !steps.earlier.start} onClick={() => move(-s, 0)}>
        Starts a frame earlier
      </button>
      <span className="transcript-time">{formatTimecode(word.range.start, frameRate)}</span>
      <button type="button" disabled={disabled || !steps.later.start} onClick={() => move(s, 0)}>
        Starts a frame later
      </button>
      <span>Ends</span>
      <button type="button" disabled={disabled || !steps.earlier.end} onClick={() => move(0, -s)}>
        Ends a frame earlier
      </button>
      <span className="transcript-time">{formatTimecode(word.range.end, frameRate)}</span>
      <button type="button" disabled={disabled || !steps.later.end} onClick={() => move(0, s)}>
        Ends a frame later
      </button>
      {word.shift && (word.shift.startMs !== 0 || word.shift.endMs !== 0) && (
        <button type="button" disabled={disabled} onClick={() => run({ kind: "wordTiming", word, startShiftMs: 0, endShiftMs: 0 })}>
          Reset timing
        </button>
      )}
    </div>
  );
}
