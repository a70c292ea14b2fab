// The editor's left column: the clip's words to find, correct, replace, select and cut.
import { Loader2, Search } from "lucide-react";
import { useCallback, useDeferredValue, useEffect, useImperativeHandle, useMemo, useRef, useState, type Ref } from "react";
import type { EditAction } from "../model/actions";
import { wordSaidAt } from "../model/timeline/captions";
import { clip_length } from "../model/timeline/pieces";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { captionRefusal, cutRefusal, editableHere, vocabularyOf } from "../kits/refusals";
import { wordOffsets } from "./blocks";
import { TranscriptWords } from "./block_list";
import { CutButtons, OfferBar, ReplaceBar, SilencesButton, useCorrection } from "./editing";
import { useStableHands, type WordHands } from "./phrase";
import { SelectionBar, useWordSelection, type WordsTarget } from "./selection";
import { allWords, cuttingOf, removalsOf, wordKey, type TranscriptView } from "./words";
import "./transcript.css";

export { WORD_COMMANDS, type WordCommand, type WordsTarget } from "./selection";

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

export function TranscriptPanel({ runCommand, commandRefusal, commandLabel, handle }: Props) {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const vocabulary = vocabularyOf(usePlatform());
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
  const editable = editableHere(state);
  const cutWhy = cutRefusal(state);
  const captionWhy = captionRefusal(state);
  const run = useCallback((action: EditAction, key?: string) => store.run(action, key), [store]);

  const [search, setSearch] = useState("");
  const deferredSearch = useDeferredValue(search);
  const [replacement, setReplacement] = useState<string | null>(null);
  const [remember, setRemember] = useState(false);
  const [cutMode, setCutMode] = useState(false);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const list = useRef<HTMLDivElement>(null);
  const correction = useCorrection({ words, run, vocabulary, canOpen: editable && !captionWhy, refusal: captionWhy });
  const selecting = useWordSelection(words, offsets, list);
  const { editing, setEditing } = correction;
  const { setSelection } = selecting;
  useImperativeHandle(handle, () => ({ editWord: (phrase, word) => correction.open(`${phrase}:${word}`) }), [correction.open]);

  // Word addresses move when words are cut or split: forget what pointed at them.
  const removalsShape = useMemo(() => JSON.stringify(removalsOf(view)), [view.edit.removals]);
  const phraseShape = useMemo(() => phrases.map((p) => p.words.length).join(","), [phrases]);
  const shape = `${removalsShape}|${phraseShape}`;
  useEffect(() => {
    setTicked(new Set());
    setEditing(null);
    setSelection(null);
  }, [shape]);

  // Words that were cut out stay listed, marked, so that they can be found and put back; only the
  // drawn phrases are asked.
  const cutIndex = useMemo(
    () => cuttingOf(view).index,
    // What is cut depends on these alone, not on the words.
    [view.edit, view.sequence, view.source.spanStartMs, view.source.spanEndMs],
  );
  const playhead = usePlayhead();
  const current = useMemo(() => {
    const w = wordSaidAt(phrases, playhead);
    return w ? wordKey(w) : null;
  }, [phrases, playhead]);

  const hands = useStableHands({
    onPress: (word, event) => {
      if (event.button !== 0 || cutMode || event.altKey) return;
      selecting.press(word, event);
    },
    onEnter: selecting.enter,
    onClick: (word, event) => {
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
    onKey: (word, event) => {
      if (event.key === "F2") {
        event.preventDefault();
        correction.open(wordKey(word));
      } else selecting.key(word, event);
    },
    onOpen: correction.open,
    onCommit: correction.commit,
    onCancel: correction.cancel,
  } satisfies WordHands);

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
          disabled={captionWhy !== null}
          title={captionWhy ?? undefined}
          onClick={() => setReplacement((now) => (now === null ? "" : null))}
        >
          Replace words
        </button>
        {editable && (
          <CutButtons
            view={view}
            words={words}
            ticked={ticked}
            cutMode={cutMode}
            deriving={state.deriving}
            refusal={cutWhy}
            run={run}
            onCutMode={() => {
              setCutMode((on) => !on);
              setSelection(null);
            }}
            onCut={() => {
              setTicked(new Set());
              setEditing(null);
            }}
          />
        )}
      </div>

      {replacement !== null && captionWhy === null && (
        <ReplaceBar
          words={words}
          search={search}
          replacement={replacement}
          onReplacement={setReplacement}
          remember={remember}
          onRemember={setRemember}
          run={run}
          vocabulary={vocabulary}
        />
      )}

      {correction.offer && <OfferBar offer={correction.offer} run={run} vocabulary={vocabulary} onDone={() => correction.setOffer(null)} />}

      <SilencesButton view={view} deriving={state.deriving} refusal={cutWhy} run={run} />

      {state.deriving && (
        <p className="transcript-deriving">
          <Loader2 className="spin" size={14} aria-hidden /> Working out what that means for the timings.
        </p>
      )}

      <TranscriptWords
        phrases={phrases}
        offsets={offsets}
        boundaryAt={boundaryAt}
        search={deferredSearch}
        ticked={ticked}
        cutIndex={cutIndex}
        current={current}
        editing={editing}
        selectionFrom={selecting.from}
        selectionTo={selecting.to}
        selectionFocus={selecting.selection?.focus ?? null}
        hands={hands}
        list={list}
      />

      {editable && !cutMode && (
        <SelectionBar
          selected={selecting.selected}
          phrases={phrases}
          lengthMs={clip_length(view)}
          frameRate={view.source.frameRate}
          captionWhy={captionWhy}
          run={run}
          onClear={() => setSelection(null)}
          runCommand={runCommand}
          commandRefusal={commandRefusal}
          commandLabel={commandLabel}
        />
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
