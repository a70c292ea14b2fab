// The editor's left column: the clip's words to find, correct, replace, select and cut.
import { Loader2, Scissors, Search } from "lucide-react";
import {
  memo,
  useCallback,
  useDeferredValue,
  useEffect,
  useImperativeHandle,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type Ref,
} from "react";
import type { EditAction } from "../model/actions";
import { word_said_at } from "../model/timeline/captions";
import { clip_length } from "../model/timeline/pieces";
import { format_timecode } from "../model/timeline/time";
import { normalisedWord } from "../model/change";
import type { CaptionPhrase, CaptionWord } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { captionRefusal, cutRefusal, editableHere, vocabularyOf } from "../kits/refusals";
import { BlockHeights, blockCount, blockOf, blocksInView, FIRST_BLOCKS, PHRASES_PER_BLOCK, wordOffsets, type BlockSpan } from "./blocks";
import {
  allWords,
  corrected,
  correctionOffer,
  cuttingOf,
  cutWordsOf,
  leavesNothing,
  longSilences,
  offerText,
  phraseMatches,
  removalsOf,
  replacements,
  takeOut,
  timingSteps,
  WHOLE_CLIP,
  wordKey,
  type CorrectionOffer,
  type CutIndex,
  type TranscriptView,
} from "./words";
import "./transcript.css";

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

export interface TranscriptHandle {
  editWord(phrase: number, word: number): void;
}

interface Props {
  /** Runs a command of the editor's catalogue; the toolbar's buttons are disabled without it. */
  runCommand?: (id: string, target: WordsTarget) => void;
  /** Why a command cannot run for the target, or null. */
  commandRefusal?: (id: string, target: WordsTarget) => string | null;
  /** The command's own label for the target. */
  commandLabel?: (id: string, target: WordsTarget) => string;
  handle?: Ref<TranscriptHandle>;
}

interface WordSelection {
  anchor: number;
  focus: number;
}

/** The phrase holding the word at this place in the whole transcript. */
function phraseAt(offsets: readonly number[], flat: number): number {
  let low = 0;
  let high = offsets.length - 2;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= flat) low = mid;
    else high = mid - 1;
  }
  return Math.max(0, low);
}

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

const clockOf = (ms: number) => {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

export function TranscriptPanel({ runCommand, commandRefusal, commandLabel, handle }: Props) {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const platform = usePlatform();
  const vocabulary = vocabularyOf(platform);
  const view = state.view as TranscriptView;
  const phrases = view.captions.phrases;
  const words = useMemo(() => allWords(phrases), [phrases]);
  const offsets = useMemo(() => wordOffsets(phrases), [phrases]);
  // The first boundary kept at each phrase start.
  const boundaryAt = useMemo(() => {
    const at = new Map<number, string>();
    for (const b of view.captions.boundaries) {
      const key = Math.round(b.sourceStartMs);
      if (!at.has(key)) at.set(key, b.kind);
    }
    return at;
  }, [view.captions.boundaries]);
  const flatOf = useCallback((word: CaptionWord) => (offsets[word.phrase] ?? 0) + word.index, [offsets]);
  const frameRate = view.source.frameRate;
  const editable = editableHere(state);
  const cutWhy = cutRefusal(state);
  const captionWhy = captionRefusal(state);

  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [replacement, setReplacement] = useState<string | null>(null);
  const [remember, setRemember] = useState(false);
  const [cutMode, setCutMode] = useState(false);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [editing, setEditing] = useState<string | null>(null);
  const [selection, setSelection] = useState<WordSelection | null>(null);
  const [offer, setOffer] = useState<CorrectionOffer | null>(null);
  const offering = useRef<(() => void) | null>(null);
  useEffect(() => () => offering.current?.(), []);
  const dragging = useRef(false);
  const list = useRef<HTMLDivElement>(null);

  // Word addresses move when words are cut or split: forget what pointed at them.
  const removalsShape = useMemo(() => JSON.stringify(removalsOf(view)), [view.edit.removals]);
  const phraseShape = useMemo(() => phrases.map((p) => p.words.length).join(","), [phrases]);
  const shape = `${removalsShape}|${phraseShape}`;
  useEffect(() => {
    setTicked(new Set());
    setEditing(null);
    setSelection(null);
  }, [shape]);

  useEffect(() => {
    const up = () => (dragging.current = false);
    window.addEventListener("pointerup", up);
    return () => window.removeEventListener("pointerup", up);
  }, []);

  const run = useCallback((action: EditAction, key?: string) => store.run(action, key), [store]);

  const openEditor = useCallback(
    (key: string) => {
      if (!editable || captionWhy) return;
      setEditing(key);
    },
    [editable, captionWhy],
  );
  useImperativeHandle(handle, () => ({ editWord: (phrase, word) => openEditor(`${phrase}:${word}`) }), [openEditor]);

  const selected = useMemo(() => {
    if (!selection) return [];
    const [from, to] = [Math.min(selection.anchor, selection.focus), Math.max(selection.anchor, selection.focus)];
    return words.slice(from, to + 1);
  }, [selection, words]);

  const commit = (word: CaptionWord, typed: string) => {
    setEditing(null);
    const text = typed.trim();
    if (captionWhy || !text || text === word.text) return;
    run({ kind: "correctWord", phrase: word.phrase, word: word.index, text });
    // The offer looks through every word: it waits until the corrected word has been painted.
    const said = words;
    offering.current?.();
    offering.current = afterPaint(() => {
      offering.current = null;
      const next = correctionOffer(said, word, text);
      setOffer(next.others.length || vocabulary ? next : null);
    });
  };

  const correctAll = (withMemory: boolean) => {
    if (!offer) return;
    run({
      kind: "batch",
      describing: "correcting a word everywhere",
      commands: offer.others.map((w) => ({ kind: "correctWord", phrase: w.phrase, word: w.index, text: corrected(w.text, offer.to) })),
    });
    if (withMemory) void vocabulary?.remember(offer.from, offer.to).catch(() => undefined);
    setOffer(null);
  };

  // --- Cutting -------------------------------------------------------------------------------
  const removals = removalsOf(view);
  const tickedRanges = ticked.size ? words.filter((w) => ticked.has(wordKey(w))).map((w) => w.sourceRange) : [];
  const cutTicked = takeOut(removals, tickedRanges);
  const silences = longSilences(view);
  const cutSilences = takeOut(removals, silences);
  const cutReason = (ranges: typeof removals) => cutWhy ?? (leavesNothing(view, ranges) ? WHOLE_CLIP : null);
  const tickedWhy = cutReason(cutTicked);
  const silenceWhy = cutReason(cutSilences);

  const changes = replacement !== null ? replacements(words, search, replacement) : [];
  const replaceWhy = captionWhy;

  const replaceAll = () => {
    if (!replacement || !changes.length) return;
    run({
      kind: "batch",
      describing: `replacing “${search.trim()}”`,
      commands: changes.map((c) => ({ kind: "correctWord", phrase: c.word.phrase, word: c.word.index, text: c.text })),
    });
    if (remember && vocabulary) {
      void vocabulary.remember(normalisedWord(search.trim()), replacement.trim()).catch(() => undefined);
    }
  };

  // --- Words ---------------------------------------------------------------------------------
  // Words that were cut out stay listed, marked, so that they can be found and put back; only the
  // drawn phrases are asked.
  const cutIndex = useMemo(
    () => cuttingOf(view).index,
    // What is cut depends on these alone, not on the words.
    [view.edit, view.sequence, view.source.spanStartMs, view.source.spanEndMs],
  );
  const playhead = usePlayhead();
  const current = useMemo(() => {
    const w = word_said_at(phrases, playhead);
    return w ? wordKey(w) : null;
  }, [phrases, playhead]);

  const onPress = useCallback(
    (word: CaptionWord, event: PointerEvent) => {
      if (event.button !== 0 || cutMode || event.altKey) return;
      const n = flatOf(word);
      dragging.current = true;
      setSelection((now) => (event.shiftKey && now ? { anchor: now.anchor, focus: n } : { anchor: n, focus: n }));
    },
    [cutMode, flatOf],
  );
  const onEnter = useCallback(
    (word: CaptionWord) => {
      if (!dragging.current) return;
      const n = flatOf(word);
      setSelection((now) => (now ? { anchor: now.anchor, focus: n } : { anchor: n, focus: n }));
    },
    [flatOf],
  );
  const onClick = useCallback(
    (word: CaptionWord, event: { shiftKey: boolean; altKey: boolean }) => {
      if (editable && (cutMode || event.altKey)) {
        const key = wordKey(word);
        setTicked((now) => {
          const next = new Set(now);
          if (!next.delete(key)) next.add(key);
          return next;
        });
      } else if (!event.shiftKey) {
        player.seek(word.range.start);
      }
    },
    [editable, cutMode, player],
  );
  const onKey = useCallback(
    (word: CaptionWord, event: KeyboardEvent) => {
      const n = flatOf(word);
      if (event.key === "F2") {
        event.preventDefault();
        openEditor(wordKey(word));
      } else if (event.key === "Escape") {
        setSelection(null);
      } else if (event.shiftKey && (event.key === "ArrowRight" || event.key === "ArrowLeft")) {
        event.preventDefault();
        setSelection((now) => {
          const from = now ?? { anchor: n, focus: n };
          const focus = Math.max(0, Math.min(words.length - 1, from.focus + (event.key === "ArrowRight" ? 1 : -1)));
          list.current?.querySelector<HTMLElement>(`[data-word="${wordKey(words[focus])}"]`)?.focus();
          return { anchor: from.anchor, focus };
        });
      }
    },
    [flatOf, openEditor, words],
  );

  const hands: WordHands = { onPress, onEnter, onClick, onKey, onOpen: openEditor, onCommit: commit, onCancel: () => setEditing(null) };
  const handsRef = useRef(hands);
  handsRef.current = hands;
  const stableHands = useMemo<WordHands>(
    () => ({
      onPress: (w, e) => handsRef.current.onPress(w, e),
      onEnter: (w) => handsRef.current.onEnter(w),
      onClick: (w, e) => handsRef.current.onClick(w, e),
      onKey: (w, e) => handsRef.current.onKey(w, e),
      onOpen: (k) => handsRef.current.onOpen(k),
      onCommit: (w, t) => handsRef.current.onCommit(w, t),
      onCancel: () => handsRef.current.onCancel(),
    }),
    [],
  );

  // --- Drawing only the blocks near what is seen ----------------------------------------------
  const blocks = blockCount(phrases.length);
  // Each block's phrases, the same array while they are the same objects: a block whose words did
  // not change is not drawn again.
  const keptBlocks = useRef<CaptionPhrase[][]>([]);
  const blockPhrases = (b: number): CaptionPhrase[] => {
    const first = b * PHRASES_PER_BLOCK;
    const before = keptBlocks.current[b];
    if (before && before.length === Math.min(PHRASES_PER_BLOCK, phrases.length - first) && before.every((p, n) => p === phrases[first + n])) return before;
    return (keptBlocks.current[b] = phrases.slice(first, first + PHRASES_PER_BLOCK));
  };
  const [drawn, setDrawn] = useState<BlockSpan>({ from: 0, to: FIRST_BLOCKS - 1 });
  const heights = useRef(new BlockHeights());
  const wordsIn = (b: number) =>
    offsets[Math.min(offsets.length - 1, (b + 1) * PHRASES_PER_BLOCK)] - offsets[Math.min(offsets.length - 1, b * PHRASES_PER_BLOCK)];
  const wordsInNow = useRef(wordsIn);
  wordsInNow.current = wordsIn;
  // Reads where the blocks lie; the drawn ones leave their heights for when they stand in empty.
  const place = useCallback(() => {
    const el = list.current;
    if (!el) return;
    const placed = [...el.querySelectorAll<HTMLElement>(":scope > .transcript-block")].map((b) => {
      const box = { top: b.offsetTop, height: b.offsetHeight };
      if (b.dataset.drawn !== undefined) heights.current.note(Number(b.dataset.block), box.height, wordsInNow.current(Number(b.dataset.block)));
      return box;
    });
    const next = blocksInView(placed, el.scrollTop, el.clientHeight);
    if (next) setDrawn((now) => (now.from === next.from && now.to === next.to ? now : next));
  }, []);
  const placing = useRef<number | null>(null);
  const onScroll = useCallback(() => {
    if (placing.current !== null) return;
    placing.current = requestAnimationFrame(() => {
      placing.current = null;
      place();
    });
  }, [place]);
  useEffect(() => () => void (placing.current !== null && cancelAnimationFrame(placing.current)), []);
  const hasWords = phrases.length > 0;
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    let width = el.clientWidth;
    place();
    const observer =
      typeof ResizeObserver === "function"
        ? new ResizeObserver(() => {
            // A new width wraps every block anew.
            if (el.clientWidth !== width) heights.current.clear();
            width = el.clientWidth;
            place();
          })
        : null;
    observer?.observe(el);
    return () => observer?.disconnect();
  }, [place, hasWords, blocks]);
  // The word being corrected and the selection's moving end are drawn wherever they are.
  const pinned = new Set<number>();
  if (editing) pinned.add(blockOf(Number(editing.split(":")[0])));
  if (selection) pinned.add(blockOf(phraseAt(offsets, selection.focus)));

  if (!phrases.length) {
    return (
      <div className="transcript transcript-empty" data-editor-panel="transcript">
        {view.transcribed === false ? (
          <p>This project was made with transcription off, so there are no words here. Everything else in the editor works without them.</p>
        ) : !view.preparing ? (
          <p>This clip has no words in it. Everything else in the editor works without them.</p>
        ) : (
          <p>
            <Loader2 className="spin" size={14} aria-hidden /> The transcript is still being worked out. Nothing else is waiting on it.
          </p>
        )}
      </div>
    );
  }

  const selectionFrom = selection ? Math.min(selection.anchor, selection.focus) : -1;
  const selectionTo = selection ? Math.max(selection.anchor, selection.focus) : -1;
  const target: WordsTarget = { kind: "words", words: selected };
  const one = selected.length === 1 ? selected[0] : null;

  return (
    <div className="transcript" data-editor-panel="transcript">
      <div className="transcript-toolbar">
        <label className="transcript-search">
          <Search size={14} aria-hidden />
          <input aria-label="Search the transcript" placeholder="Find a word" value={search} onChange={(e) => setSearch(e.target.value)} />
        </label>
        <button
          type="button"
          aria-pressed={replacement !== null}
          disabled={replaceWhy !== null}
          title={replaceWhy ?? undefined}
          onClick={() => setReplacement((now) => (now === null ? "" : null))}
        >
          Replace words
        </button>
        {editable && (
          <>
            <button
              type="button"
              aria-pressed={cutMode}
              disabled={!cutMode && cutWhy !== null}
              title={!cutMode ? (cutWhy ?? undefined) : undefined}
              onClick={() => {
                setCutMode((on) => !on);
                setSelection(null);
              }}
            >
              Select to cut
            </button>
            <button
              type="button"
              disabled={!ticked.size || state.deriving || tickedWhy !== null}
              title={ticked.size ? (tickedWhy ?? undefined) : undefined}
              onClick={() => {
                run({ kind: "cut", ranges: cutTicked });
                setTicked(new Set());
                setEditing(null);
              }}
            >
              <Scissors size={14} aria-hidden /> {ticked.size > 0 ? `Cut ${ticked.size} selected` : "Cut selected"}
            </button>
            <button
              type="button"
              disabled={!removals.length || state.deriving || cutWhy !== null}
              title={cutWhy ?? undefined}
              onClick={() => run({ kind: "restoreCuts" })}
            >
              Put back everything taken out by hand
            </button>
          </>
        )}
      </div>

      {replacement !== null && replaceWhy === null && (
        <div className="transcript-replace">
          <input aria-label="Replace with" value={replacement} onChange={(e) => setReplacement(e.target.value)} />
          <button type="button" disabled={!changes.length} onClick={replaceAll}>
            Replace all ({changes.length})
          </button>
          {vocabulary && (
            <label>
              <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Put it right in every
              transcript from now on
            </label>
          )}
        </div>
      )}

      {offer && (
        <div className="transcript-offer" role="status">
          <p>{offerText(offer)}</p>
          <button type="button" onClick={() => setOffer(null)}>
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
                setOffer(null);
              }}
            >
              Remember it
            </button>
          )}
        </div>
      )}

      {silences.length > 0 && (
        <button
          type="button"
          className="transcript-silences"
          disabled={state.deriving || silenceWhy !== null}
          title={silenceWhy ?? undefined}
          onClick={() => run({ kind: "cut", ranges: cutSilences })}
        >
          {silences.length} silent {silences.length === 1 ? "stretch" : "stretches"} over two seconds. Cut them all.
        </button>
      )}

      {state.deriving && (
        <p className="transcript-deriving">
          <Loader2 className="spin" size={14} aria-hidden /> Working out what that means for the timings.
        </p>
      )}

      <div className="transcript-words" ref={list} onScroll={onScroll}>
        {Array.from({ length: blocks }, (_, b) => {
          const count = wordsIn(b);
          if (!(b >= drawn.from && b <= drawn.to) && !pinned.has(b)) {
            return <div key={b} className="transcript-block" data-block={b} style={{ height: heights.current.of(b, count) }} aria-hidden />;
          }
          const first = b * PHRASES_PER_BLOCK;
          const last = Math.min(phrases.length, first + PHRASES_PER_BLOCK) - 1;
          const inBlock = (key: string | null) => (key !== null && blockOf(Number(key.split(":")[0])) === b ? key : null);
          const touched = selectionFrom <= offsets[last + 1] - 1 && selectionTo >= offsets[first];
          return (
            <TranscriptBlock
              key={b}
              block={b}
              phrases={blockPhrases(b)}
              firstWord={touched ? offsets[first] : 0}
              selectionFrom={touched ? selectionFrom : -1}
              selectionTo={touched ? selectionTo : -1}
              boundaryAt={boundaryAt}
              search={deferredSearch}
              ticked={ticked}
              cutIndex={cutIndex}
              current={inBlock(current)}
              editing={inBlock(editing)}
              hands={stableHands}
            />
          );
        })}
      </div>

      {/* Below the words and always the same height: a selection never moves the word just pressed. */}
      {editable && !cutMode && (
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
                      c.id === "transcript.words.join" && new Set(selected.map((w) => w.phrase)).size > 1
                        ? { id: "transcript.words.merge", label: c.label }
                        : c,
                    )
                    .map((c) => {
                      const why = runCommand ? (commandRefusal?.(c.id, target) ?? null) : null;
                      const label = commandLabel?.(c.id, target) ?? c.label;
                      return (
                        <button
                          type="button"
                          key={c.id}
                          disabled={!runCommand || why !== null}
                          title={why ?? label}
                          onClick={() => runCommand?.(c.id, target)}
                        >
                          {label}
                        </button>
                      );
                    })}
                </span>
              ))}
              <button type="button" title="Clear the selection (Esc)" onClick={() => setSelection(null)}>
                Clear the selection
              </button>
            </div>
          )}
          {one && <WordTiming word={one} phrases={phrases} lengthMs={clip_length(view)} frameRate={frameRate} disabled={captionWhy !== null} run={run} />}
        </div>
      )}

      {editable && (
        <p className="transcript-footer">
          {cutMode
            ? "Click the words to take out, then cut. Clicking one again puts it back."
            : "Click a word to go to it, drag or Shift+click to select several, double-click to fix what it says."}
        </p>
      )}
    </div>
  );
}


interface WordHands {
  onPress(word: CaptionWord, event: PointerEvent): void;
  onEnter(word: CaptionWord): void;
  onClick(word: CaptionWord, event: { shiftKey: boolean; altKey: boolean }): void;
  onKey(word: CaptionWord, event: KeyboardEvent): void;
  onOpen(key: string): void;
  onCommit(word: CaptionWord, text: string): void;
  onCancel(): void;
}

interface PhraseProps {
  phrase: CaptionPhrase;
  mark: string | null;
  dimmed: boolean;
  /** "from-to" word indexes selected in this phrase. */
  selected: string | null;
  /** The ticked word indexes, joined. */
  ticked: string;
  /** The indexes of the words cut out of the clip, joined. */
  removed: string;
  current: string | null;
  editing: string | null;
  hands: WordHands;
}

const Phrase = memo(function Phrase({ phrase, mark, dimmed, selected, ticked, removed, current, editing, hands }: PhraseProps) {
  const [from, to] = selected ? selected.split("-").map(Number) : [-1, -1];
  const tickedSet = new Set(ticked ? ticked.split(",").map(Number) : []);
  const removedSet = new Set(removed ? removed.split(",").map(Number) : []);
  return (
    <span className={dimmed ? "transcript-phrase dimmed" : "transcript-phrase"}>
      {mark && <span className="transcript-mark" role="img" title={mark} aria-label={mark} />}
      {phrase.words.map((word) => {
        const key = wordKey(word);
        if (editing === key) return <WordEditor key={key} word={word} hands={hands} />;
        const classes = ["transcript-word"];
        if (tickedSet.has(word.index)) classes.push("ticked");
        if (word.hidden) classes.push("hidden");
        if (removedSet.has(word.index)) classes.push("removed");
        if (word.index >= from && word.index <= to) classes.push("selected");
        if (current === key) classes.push("current");
        return (
          <button
            type="button"
            key={key}
            data-word={key}
            data-target-kind="word"
            data-target-phrase={word.phrase}
            data-target-word={word.index}
            className={classes.join(" ")}
            aria-pressed={word.index >= from && word.index <= to}
            title={`${clockOf(word.range.start)}${word.hidden ? " · not in the captions" : ""}`}
            style={word.color ? { textDecorationColor: word.color, textDecorationLine: "underline" } : undefined}
            onPointerDown={(e) => hands.onPress(word, e)}
            onPointerEnter={() => hands.onEnter(word)}
            onClick={(e) => hands.onClick(word, e)}
            onDoubleClick={() => hands.onOpen(key)}
            onKeyDown={(e) => hands.onKey(word, e)}
          >
            {word.text}
          </button>
        );
      })}
    </span>
  );
});

function WordEditor({ word, hands }: { word: CaptionWord; hands: WordHands }) {
  const [text, setText] = useState(word.text);
  const done = useRef(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    if (commit) hands.onCommit(word, text);
    else hands.onCancel();
  };
  return (
    <input
      ref={field}
      className="transcript-editor"
      aria-label="What the word should say"
      value={text}
      size={Math.max(3, word.text.length)}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") finish(true);
        else if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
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
      <span className="transcript-time">{format_timecode(word.range.start, frameRate)}</span>
      <button type="button" disabled={disabled || !steps.later.start} onClick={() => move(s, 0)}>
        Starts a frame later
      </button>
      <span>Ends</span>
      <button type="button" disabled={disabled || !steps.earlier.end} onClick={() => move(0, -s)}>
        Ends a frame earlier
      </button>
      <span className="transcript-time">{format_timecode(word.range.end, frameRate)}</span>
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

interface BlockProps {
  block: number;
  phrases: readonly CaptionPhrase[];
  /** The place of the block's first word in the whole transcript. */
  firstWord: number;
  /** The selection's words in the whole transcript; -1 when it does not reach this block. */
  selectionFrom: number;
  selectionTo: number;
  boundaryAt: ReadonlyMap<number, string>;
  search: string;
  ticked: ReadonlySet<string>;
  cutIndex: CutIndex;
  /** The word being said and the word being corrected, when they are in this block. */
  current: string | null;
  editing: string | null;
  hands: WordHands;
}

/** One drawn block of phrases; skipped when none of what it shows changed. */
const TranscriptBlock = memo(function TranscriptBlock({
  block,
  phrases,
  firstWord,
  selectionFrom,
  selectionTo,
  boundaryAt,
  search,
  ticked,
  cutIndex,
  current,
  editing,
  hands,
}: BlockProps) {
  const first = block * PHRASES_PER_BLOCK;
  let offset = firstWord;
  return (
    <div className="transcript-block" data-block={block} data-drawn="">
      {phrases.map((phrase, n) => {
        const p = first + n;
        const from = Math.max(0, selectionFrom - offset);
        const to = Math.min(phrase.words.length - 1, selectionTo - offset);
        offset += phrase.words.length;
        const boundary = p > 0 ? boundaryAt.get(Math.round(phrase.words[0]?.sourceRange.start ?? NaN)) : undefined;
        return (
          <Phrase
            key={p}
            phrase={phrase}
            mark={p === 0 ? null : boundary === "split" ? "A caption starts here, by hand" : "A caption starts here"}
            dimmed={!phraseMatches(phrase, search)}
            selected={selectionFrom >= 0 && from <= to ? `${from}-${to}` : null}
            ticked={ticked.size ? phrase.words.filter((w) => ticked.has(wordKey(w))).map((w) => w.index).join(",") : ""}
            removed={cutWordsOf(phrase, cutIndex)}
            current={current && current.startsWith(`${p}:`) ? current : null}
            editing={editing && editing.startsWith(`${p}:`) ? editing : null}
            hands={hands}
          />
        );
      })}
    </div>
  );
});
