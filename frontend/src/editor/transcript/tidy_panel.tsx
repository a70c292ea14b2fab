// Tool "tidy": filler words and long pauses, to take out or put back.
import { useMemo, useState } from "react";
import { formatTimecode } from "../model/timeline/time";
import type { Range } from "../model/view";
import { usePlayer } from "../context/player";
import { readFillers, writeFillers } from "../storage/settings";
import { useEditing, useEditorState } from "../context/providers";
import { cutRefusal } from "../kits/refusals";
import {
  allWords,
  BREATH_DEFAULT_MS,
  cuttingOf,
  fillerEntries,
  leavesNothing,
  PAUSE_DEFAULT_MS,
  pauseEntries,
  putBack,
  removalsOf,
  takeOut,
  WHOLE_CLIP,
  type TidyEntry,
} from "./words";
import "./transcript.css";

export const ARRANGED =
  "This clip has been arranged on the timeline, and the timeline is what cuts it. Trim the pieces there instead.";

export function TidyPanel() {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const view = state.view;
  const [fillers, setFillers] = useState(readFillers);
  const [threshold, setThreshold] = useState(PAUSE_DEFAULT_MS);
  const [breath, setBreath] = useState(BREATH_DEFAULT_MS);
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());

  const words = useMemo(() => allWords(view.captions.phrases), [view.captions.phrases]);
  const cutting = useMemo(() => cuttingOf(view), [view]);
  const fillerList = useMemo(() => fillerEntries(words, fillers, cutting), [words, fillers, cutting]);
  const pauseList = useMemo(() => pauseEntries(words, threshold, breath, cutting), [words, threshold, breath, cutting]);

  const why = cutRefusal(state);
  const arranged = view.sequence.length > 0;
  const can = view.capabilities.rerenderable && !arranged && why === null;
  const removals = removalsOf(view);
  const every = [...fillerList, ...pauseList];
  const shownFillers = fillerList.filter((e) => e.playsAt !== null);
  const shownPauses = pauseList.filter((e) => e.playsAt !== null);
  const chosen = every.filter((e) => e.playsAt !== null && ticked.has(e.id));
  const open = [...shownFillers, ...shownPauses];
  const cut = every.filter((e) => e.playsAt === null);

  const sources = (entries: TidyEntry[]): Range[] => entries.map((e) => e.source);
  const refusal = (entries: TidyEntry[]) => (leavesNothing(view, takeOut(removals, sources(entries))) ? WHOLE_CLIP : null);
  const finish = (ranges: Range[]) => {
    store.run(ranges.length ? { kind: "cut", ranges } : { kind: "restoreCuts" });
    setTicked(new Set());
  };
  const tickAll = (entries: TidyEntry[], on: boolean) =>
    setTicked((now) => {
      const next = new Set(now);
      for (const e of entries) {
        if (on) next.add(e.id);
        else next.delete(e.id);
      }
      return next;
    });

  const list = (title: string, entries: TidyEntry[], none: string) => (
    <section className="tidy-list" aria-label={title}>
      <header>
        <h3>
          {title} ({entries.length})
        </h3>
        <button type="button" disabled={!entries.length} onClick={() => tickAll(entries, true)}>
          All
        </button>
        <button type="button" disabled={!entries.length} onClick={() => tickAll(entries, false)}>
          None
        </button>
      </header>
      {!entries.length ? (
        <p className="transcript-hint">{none}</p>
      ) : (
        <ul>
          {entries.map((e) => (
            <li key={e.id}>
              <input
                type="checkbox"
                aria-label={`Take out ${e.said}`}
                checked={ticked.has(e.id)}
                onChange={(event) => tickAll([e], event.target.checked)}
              />
              <button type="button" onClick={() => e.playsAt !== null && player.seek(e.playsAt)}>
                {e.said} <span className="transcript-time">{e.playsAt === null ? "cut" : formatTimecode(e.playsAt, view.source.frameRate)}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );

  const removeWhy = refusal(chosen);
  const allWhy = refusal(open);

  return (
    <div className="tidy" data-editor-panel="tidy">
      {why !== null ? <p role="status">{why}</p> : arranged ? <p role="status">{ARRANGED}</p> : null}
      <label className="tidy-field">
        Words to look for
        <input
          value={fillers}
          onChange={(e) => {
            setFillers(e.target.value);
            writeFillers(e.target.value);
          }}
        />
        <span className="transcript-hint">Separated by commas, and kept on this machine.</span>
      </label>
      {list("Filler words", shownFillers, "None of those words are in this clip.")}
      <label className="tidy-field">
        Pauses longer than
        <input
          type="range"
          min={200}
          max={3000}
          step={100}
          value={threshold}
          aria-valuetext={`${(threshold / 1000).toFixed(1)}s`}
          onChange={(e) => setThreshold(Number(e.target.value))}
        />
        <output>{(threshold / 1000).toFixed(1)}s</output>
      </label>
      <label className="tidy-field">
        Shorten them to
        <input
          type="range"
          min={0}
          max={1000}
          step={50}
          value={breath}
          aria-valuetext={`${(breath / 1000).toFixed(2)}s`}
          onChange={(e) => setBreath(Number(e.target.value))}
        />
        <output>{(breath / 1000).toFixed(2)}s</output>
      </label>
      <p className="transcript-hint">A breath is left at the start of every pause. Nothing is taken out until you say so.</p>
      {list("Pauses", shownPauses, "No pause is longer than that.")}
      <div className="tidy-actions">
        <button
          type="button"
          disabled={!can || !chosen.length || removeWhy !== null}
          title={removeWhy ?? undefined}
          onClick={() => finish(takeOut(removals, sources(chosen)))}
        >
          {chosen.length ? `Remove ${chosen.length}` : "Remove ticked"}
        </button>
        <button
          type="button"
          disabled={!can || !open.length || allWhy !== null}
          title={allWhy ?? undefined}
          onClick={() => finish(takeOut(removals, sources(open)))}
        >
          Remove all ({open.length})
        </button>
        <button type="button" disabled={!can || !cut.length} onClick={() => finish(putBack(removals, sources(cut)))}>
          Put back ({cut.length})
        </button>
      </div>
    </div>
  );
}
