// The Captions panel's word sections: key words, words highlighted wherever they are said, the
// vocabulary and the word being said.
import { useEffect, useState } from "react";
import { normalisedWord } from "../model/change";
import { phraseSaidAt } from "../model/timeline/captions";
import type { CaptionPhrase, CaptionWord, EditorView, Highlight } from "../model/view";
import type { EditorStore } from "../context/providers";
import { textOf } from "../context/platform";
import type { VocabularyEntry } from "../../lib/types";
import type { CaptionsHost } from "./host";
import { lightUp, pickKeyWords } from "./key_words";
import { hearRemembered } from "../kits/remembered";
import { putRightAction, putRightLabel, withRemembered, wordsToPutRight } from "./vocabulary";

export const DEFAULT_HIGHLIGHT = "#ffd60a";
export const WORD_COLOURS = ["#ffd60a", "#ff453a", "#30d158", "#0a84ff", "#ffffff"] as const;
export const HIGHLIGHT_MOST = 64;
export const KEY_WORDS_NOTE = "One word a caption at most: a number, a name, a word in capitals or one said louder than the rest.";
export const NO_HIGHLIGHTS =
  "None yet. Select a word in the transcript and choose “Highlight wherever it is said”, or add one here.";
export const NO_VOCABULARY =
  "Correct a word in the transcript and choose “Remember it”, and it is put right in every transcript after this one.";
export const NO_WORD_HERE = "Play, or click a word in the transcript, and it can be given a colour of its own.";

interface Section {
  view: EditorView;
  store: EditorStore;
  /** Why the captions cannot be changed now, or null. */
  held: string | null;
}

export function KeyWords({ view, store, held }: Section) {
  const [colour, setColour] = useState(view.captions.look.highlightColor ?? DEFAULT_HIGHLIGHT);
  const [status, setStatus] = useState<string | null>(null);
  const pick = () => {
    const picks = pickKeyWords(view.captions.phrases, view.waveform, view.source.spanStartMs);
    const { action, status: said } = lightUp(picks, colour);
    if (action) store.run(action);
    setStatus(said);
  };
  return (
    <section className="captions-section" aria-label="Key words">
      <h3>Key words</h3>
      <p className="muted small">{KEY_WORDS_NOTE}</p>
      <div className="captions-row">
        <label className="captions-colour">
          <input type="color" aria-label="Key word colour" value={colour} onChange={(e) => setColour(e.currentTarget.value)} />
          <span>Key word colour</span>
        </label>
        <button type="button" disabled={held !== null} title={held ?? undefined} onClick={pick}>
          Pick them for me
        </button>
      </div>
      {status && (
        <p role="status" className="small">
          {status}
        </p>
      )}
    </section>
  );
}

export function Highlights({ view, store, held }: Section) {
  const [text, setText] = useState("");
  const { highlights, look } = view.captions;
  const normal = normalisedWord(text);
  const known = highlights.some((h) => normalisedWord(h.text) === normal);
  const run = (next: Highlight[]) => store.run({ kind: "captionHighlights", highlights: next });
  const add = () => {
    if (!normal || known) return;
    run([...highlights, { text: normal, color: look.highlightColor ?? DEFAULT_HIGHLIGHT }]);
    setText("");
  };
  return (
    <section className="captions-section" aria-label="Highlighted wherever they are said">
      <h3>Highlighted wherever they are said</h3>
      {highlights.length === 0 ? (
        <p className="muted small">{NO_HIGHLIGHTS}</p>
      ) : (
        <ul className="captions-list">
          {highlights.map((h) => (
            <li key={h.text}>
              <span className="captions-swatch" style={{ background: h.color }} aria-hidden />
              <span className="captions-grow">{h.text}</span>
              <button
                type="button"
                className="icon-button"
                aria-label={`Stop highlighting ${h.text}`}
                disabled={held !== null}
                onClick={() => run(highlights.filter((other) => other !== h))}
              >
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      <form
        className="captions-row"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <input
          aria-label="A word to highlight wherever it is said"
          placeholder="A word"
          maxLength={HIGHLIGHT_MOST}
          value={text}
          disabled={held !== null}
          onChange={(e) => setText(e.currentTarget.value)}
        />
        <button type="submit" disabled={held !== null || !normal || known}>
          Highlight
        </button>
      </form>
    </section>
  );
}

export function Vocabulary({ view, store, held, vocabulary }: Section & { vocabulary: Required<CaptionsHost>["vocabulary"] }) {
  const [entries, setEntries] = useState<VocabularyEntry[] | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  useEffect(() => {
    let gone = false;
    vocabulary.list().then(
      (list) => !gone && setEntries(list),
      (error) => !gone && setFailure(textOf(error)),
    );
    const stop = hearRemembered((entry) => setEntries((list) => withRemembered(list ?? [], entry)));
    return () => {
      gone = true;
      stop();
    };
  }, [vocabulary]);
  const forget = async (entry: VocabularyEntry) => {
    try {
      await vocabulary.forget(entry.id);
      setEntries((list) => (list ?? []).filter((e) => e.id !== entry.id));
      setFailure(null);
    } catch (error) {
      setFailure(textOf(error));
    }
  };
  const fixes = wordsToPutRight(view.captions.phrases, entries ?? []);
  return (
    <section className="captions-section" aria-label="Vocabulary">
      <h3>Vocabulary</h3>
      {entries !== null && entries.length === 0 && <p className="muted small">{NO_VOCABULARY}</p>}
      {entries !== null && entries.length > 0 && (
        <ul className="captions-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <span className="captions-grow">
                {entry.heard} → {entry.meant}
              </span>
              <button type="button" className="icon-button" aria-label={`Forget the correction to ${entry.meant}`} onClick={() => void forget(entry)}>
                ×
              </button>
            </li>
          ))}
        </ul>
      )}
      {fixes.length > 0 && (
        <button type="button" disabled={held !== null} title={held ?? undefined} onClick={() => store.run(putRightAction(fixes))}>
          {putRightLabel(fixes.length)}
        </button>
      )}
      {failure && (
        <p role="alert" className="small captions-failure">
          {failure}
        </p>
      )}
    </section>
  );
}

/** The word under the playhead: the phrase holding the time, then its word holding it. */
export function wordBeingSaid(phrases: readonly CaptionPhrase[], t: number): CaptionWord | null {
  const phrase = phraseSaidAt(phrases, t);
  return phrase?.words.find((w) => w.range.start <= t && t < w.range.end) ?? null;
}

export function ColourTheWord({ store, held, word }: Omit<Section, "view"> & { word: CaptionWord | null }) {
  const [text, setText] = useState(word?.text ?? "");
  const key = word ? `${word.phrase}:${word.index}:${word.text}` : "";
  useEffect(() => setText(word?.text ?? ""), [key]);
  return (
    <section className="captions-section" aria-label="Colour the word being said">
      <h3>Colour the word being said</h3>
      {!word ? (
        <p className="muted small">{NO_WORD_HERE}</p>
      ) : (
        <>
          <p className="captions-word">“{word.text}”</p>
          <div className="captions-row">
            {WORD_COLOURS.map((color) => (
              <button
                key={color}
                type="button"
                className={`captions-dot${word.color?.toLowerCase() === color ? " active" : ""}`}
                style={{ background: color }}
                aria-label={`Colour it ${color}`}
                disabled={held !== null}
                onClick={() => store.run({ kind: "colourWord", phrase: word.phrase, word: word.index, color })}
              />
            ))}
            <button
              type="button"
              disabled={held !== null}
              onClick={() => store.run({ kind: "colourWord", phrase: word.phrase, word: word.index, color: null })}
            >
              Clear
            </button>
          </div>
          <form
            className="captions-row"
            onSubmit={(e) => {
              e.preventDefault();
              const trimmed = text.trim();
              if (trimmed) store.run({ kind: "correctWord", phrase: word.phrase, word: word.index, text: trimmed });
            }}
          >
            <input aria-label="What the word should say" value={text} disabled={held !== null} onChange={(e) => setText(e.currentTarget.value)} />
            <button type="submit" disabled={held !== null}>
              Correct
            </button>
          </form>
        </>
      )}
    </section>
  );
}
