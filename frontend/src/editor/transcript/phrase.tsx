// One phrase of the transcript: its words as buttons (pressed, ticked, cut, said now) and the field
// in which one of them is corrected.
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import type { CaptionPhrase, CaptionWord } from "../model/view";
import { wordKey } from "./words";

/** What the words do when pressed, entered, clicked, typed on, opened and corrected. */
export interface WordHands {
  onPress(word: CaptionWord, event: PointerEvent): void;
  onEnter(word: CaptionWord): void;
  onClick(word: CaptionWord, event: { shiftKey: boolean; altKey: boolean }): void;
  onKey(word: CaptionWord, event: KeyboardEvent): void;
  onOpen(key: string): void;
  onCommit(word: CaptionWord, text: string): void;
  onCancel(): void;
}

/** Hands that stay the same object and always reach the latest ones: the drawn words never draw again for them. */
export function useStableHands(hands: WordHands): WordHands {
  const latest = useRef(hands);
  latest.current = hands;
  return useMemo<WordHands>(
    () => ({
      onPress: (w, e) => latest.current.onPress(w, e),
      onEnter: (w) => latest.current.onEnter(w),
      onClick: (w, e) => latest.current.onClick(w, e),
      onKey: (w, e) => latest.current.onKey(w, e),
      onOpen: (k) => latest.current.onOpen(k),
      onCommit: (w, t) => latest.current.onCommit(w, t),
      onCancel: () => latest.current.onCancel(),
    }),
    [],
  );
}

const clockOf = (ms: number) => {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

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

export const Phrase = memo(function Phrase({ phrase, mark, dimmed, selected, ticked, removed, current, editing, hands }: PhraseProps) {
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
