// What the transcript changes in the clip: a word corrected (and the offer to correct the others
// that say the same), words found and replaced, and words or silences cut out.
import { Scissors } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import type { EditAction } from "../model/actions";
import { normalisedWord } from "../model/change";
import type { CaptionWord } from "../model/view";
import type { Vocabulary } from "../kits/refusals";
import {
  corrected,
  correctionOffer,
  leavesNothing,
  longSilences,
  offerText,
  removalsOf,
  replacements,
  takeOut,
  WHOLE_CLIP,
  wordKey,
  type CorrectionOffer,
  type TranscriptView,
} from "./words";

type Run = (action: EditAction, key?: string) => void;

/** Runs `then` once the frame being prepared has been painted, in a task of its own after the next
 *  frame begins, so that nothing waiting on that paint waits on it; answers how to call it off. */
function afterPaint(then: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") {
    const timer = setTimeout(then, 0);
    return () => clearTimeout(timer);
  }
  let timer: ReturnType<typeof setTimeout> | null = null;
  let frame = requestAnimationFrame(() => {
    frame = requestAnimationFrame(() => (timer = setTimeout(then, 0)));
  });
  return () => {
    cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
  };
}

interface CorrectionFacts {
  words: readonly CaptionWord[];
  run: Run;
  vocabulary: Vocabulary | null;
  /** Whether a word's editor may open here. */
  canOpen: boolean;
  /** Why the captions' words cannot be changed, or null. */
  refusal: string | null;
}

/**
 * The word being corrected ("phrase:word", or null) and the correction's offer. A correction is
 * run at once; the offer to correct the other times the word is said looks through every word, so
 * it is worked out once the corrected word has been painted.
 */
export function useCorrection({ words, run, vocabulary, canOpen, refusal }: CorrectionFacts) {
  const [editing, setEditing] = useState<string | null>(null);
  const [offer, setOffer] = useState<CorrectionOffer | null>(null);
  const offering = useRef<(() => void) | null>(null);
  useEffect(() => () => offering.current?.(), []);

  const open = useCallback((key: string) => (canOpen ? setEditing(key) : undefined), [canOpen]);
  const cancel = useCallback(() => setEditing(null), []);
  const commit = (word: CaptionWord, typed: string) => {
    setEditing(null);
    const text = typed.trim();
    if (refusal || !text || text === word.text) return;
    run({ kind: "correctWord", phrase: word.phrase, word: word.index, text });
    const said = words;
    offering.current?.();
    offering.current = afterPaint(() => {
      offering.current = null;
      const next = correctionOffer(said, word, text);
      setOffer(next.others.length || vocabulary ? next : null);
    });
  };
  return { editing, setEditing, open, cancel, commit, offer, setOffer };
}

/** The offer after a correction: just this one, all of them, or remember it for every transcript. */
export function OfferBar({ offer, run, vocabulary, onDone }: { offer: CorrectionOffer; run: Run; vocabulary: Vocabulary | null; onDone: () => void }) {
  const correctAll = (withMemory: boolean) => {
    run({
      kind: "batch",
      describing: "correcting a word everywhere",
      commands: offer.others.map((w) => ({ kind: "correctWord", phrase: w.phrase, word: w.index, text: corrected(w.text, offer.to) })),
    });
    if (withMemory) void vocabulary?.remember(offer.from, offer.to).catch(() => undefined);
    onDone();
  };
  return (
    <div className="transcript-offer" role="status">
      <p>{offerText(offer)}</p>
      <button type="button" onClick={onDone}>
        Just this one
      </button>
      {offer.others.length > 0 ? (
        <>
          <button type="button" onClick={() => correctAll(false)}>
            Correct all {offer.others.length + 1}
          </button>
          {vocabulary && (
            <button type="button" onClick={() => correctAll(true)}>
              Correct all, and remember
            </button>
          )}
        </>
      ) : (
        <button
          type="button"
          onClick={() => {
            void vocabulary?.remember(offer.from, offer.to).catch(() => undefined);
            onDone();
          }}
        >
          Remember it
        </button>
      )}
    </div>
  );
}

interface ReplaceProps {
  words: readonly CaptionWord[];
  search: string;
  replacement: string;
  onReplacement: (text: string) => void;
  remember: boolean;
  onRemember: (on: boolean) => void;
  run: Run;
  vocabulary: Vocabulary | null;
}

/** Replaces every word the search finds, keeping each one's punctuation. */
export function ReplaceBar({ words, search, replacement, onReplacement, remember, onRemember, run, vocabulary }: ReplaceProps) {
  const changes = replacements(words, search, replacement);
  const replaceAll = () => {
    if (!replacement || !changes.length) return;
    run({
      kind: "batch",
      describing: `replacing “${search.trim()}”`,
      commands: changes.map((c) => ({ kind: "correctWord", phrase: c.word.phrase, word: c.word.index, text: c.text })),
    });
    if (remember && vocabulary) void vocabulary.remember(normalisedWord(search.trim()), replacement.trim()).catch(() => undefined);
  };
  return (
    <div className="transcript-replace">
      <input aria-label="Replace with" value={replacement} onChange={(e) => onReplacement(e.target.value)} />
      <button type="button" disabled={!changes.length} onClick={replaceAll}>
        Replace all ({changes.length})
      </button>
      {vocabulary && (
        <label>
          <input type="checkbox" checked={remember} onChange={(e) => onRemember(e.target.checked)} /> Put it right in every transcript from now on
        </label>
      )}
    </div>
  );
}

/** Why these ranges cannot be cut, or null. */
const cutReason = (view: TranscriptView, refusal: string | null, ranges: ReturnType<typeof removalsOf>) =>
  refusal ?? (leavesNothing(view, ranges) ? WHOLE_CLIP : null);

interface CutProps {
  view: TranscriptView;
  words: readonly CaptionWord[];
  /** Words clicked to be cut ("phrase:word"). */
  ticked: ReadonlySet<string>;
  cutMode: boolean;
  deriving: boolean;
  /** Why nothing can be cut, or null. */
  refusal: string | null;
  run: Run;
  onCutMode: () => void;
  onCut: () => void;
}

/** The toolbar's cutting buttons: a mode in which clicked words are ticked, cutting them, putting every cut back. */
export function CutButtons({ view, words, ticked, cutMode, deriving, refusal, run, onCutMode, onCut }: CutProps) {
  const removals = removalsOf(view);
  const tickedRanges = ticked.size ? words.filter((w) => ticked.has(wordKey(w))).map((w) => w.sourceRange) : [];
  const cutTicked = takeOut(removals, tickedRanges);
  const tickedWhy = cutReason(view, refusal, cutTicked);
  return (
    <>
      <button type="button" aria-pressed={cutMode} disabled={!cutMode && refusal !== null} title={!cutMode ? (refusal ?? undefined) : undefined} onClick={onCutMode}>
        Select to cut
      </button>
      <button
        type="button"
        disabled={!ticked.size || deriving || tickedWhy !== null}
        title={ticked.size ? (tickedWhy ?? undefined) : undefined}
        onClick={() => {
          run({ kind: "cut", ranges: cutTicked });
          onCut();
        }}
      >
        <Scissors size={14} aria-hidden /> {ticked.size > 0 ? `Cut ${ticked.size} selected` : "Cut selected"}
      </button>
      <button type="button" disabled={!removals.length || deriving || refusal !== null} title={refusal ?? undefined} onClick={() => run({ kind: "restoreCuts" })}>
        Put back everything taken out by hand
      </button>
    </>
  );
}

/** Offers to cut every silence over two seconds, with what was cut before. */
export function SilencesButton({ view, deriving, refusal, run }: { view: TranscriptView; deriving: boolean; refusal: string | null; run: Run }) {
  const silences = longSilences(view);
  if (!silences.length) return null;
  const cutSilences = takeOut(removalsOf(view), silences);
  const why = cutReason(view, refusal, cutSilences);
  return (
    <button type="button" className="transcript-silences" disabled={deriving || why !== null} title={why ?? undefined} onClick={() => run({ kind: "cut", ranges: cutSilences })}>
      {silences.length} silent {silences.length === 1 ? "stretch" : "stretches"} over two seconds. Cut them all.
    </button>
  );
}
