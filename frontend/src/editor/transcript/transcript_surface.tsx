// The transcript as the editor's frame shows it: its commands run through the editor's catalogue,
// and it answers the frame's "editWord" handle.
import { useCallback, useRef } from "react";
import { useCommandState } from "../commands/provider";
import { reasonOf, type CommandTarget } from "../commands/types";
import { useProvideHandle } from "../context/handles";
import { TranscriptPanel, type TranscriptHandle, type WordsTarget } from "./transcript_panel";

/** The selected words as the catalogue names them: one word, or the first and last of several. */
export function wordsTarget({ words }: WordsTarget): CommandTarget {
  const ref = (n: number) => ({ phrase: words[n].phrase, word: words[n].index });
  if (!words.length) return { kind: "none" };
  return words.length === 1 ? { kind: "word", word: ref(0) } : { kind: "words", from: ref(0), to: ref(words.length - 1) };
}

export function TranscriptColumn() {
  const runner = useCommandState();
  const panel = useRef<TranscriptHandle>(null);
  const editWord = useCallback((phrase: number, word: number) => panel.current?.editWord(phrase, word), []);
  useProvideHandle("editWord", editWord);
  return (
    <TranscriptPanel
      handle={panel}
      runCommand={(id, target) => runner.run(id, wordsTarget(target))}
      commandLabel={(id, target) => runner.label(id, wordsTarget(target))}
      commandRefusal={(id, target) => {
        const availability = runner.availability(id, wordsTarget(target));
        return availability.state === "available" ? null : (reasonOf(availability) ?? "Not available here.");
      }}
    />
  );
}
