// The transcript as the editor's frame shows it, answering the frame's "editWord" handle.
import { useCallback, useRef } from "react";
import { useProvideHandle } from "../frame/handles";
import { TranscriptPanel, type TranscriptHandle } from "./transcript_panel";

export function TranscriptColumn() {
  const panel = useRef<TranscriptHandle>(null);
  const editWord = useCallback((phrase: number, word: number) => panel.current?.editWord(phrase, word), []);
  useProvideHandle("editWord", editWord);
  return <TranscriptPanel handle={panel} />;
}
