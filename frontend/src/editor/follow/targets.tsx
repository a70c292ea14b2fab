// "Follow a subject"'s choices below the picture: the subjects to follow (named, of a kind, each
// with its boxes) and how long to follow them around the pin.
import type { EditorView } from "../model/view";
import type { EditorStore } from "../context/providers";
import type { EditorState } from "../context/state";
import { draftName, durationText, KINDS, kindLabel, LONGEST_NAME, MOST_SUBJECTS, nextTargetId, REACH_STEP_MS, type DraftTarget } from "../model/follow/plan";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

interface TargetProps {
  draft: DraftTarget[];
  selectedId: string | null;
  /** The subject the dialog's boxes are drawn for. */
  chosenId: string | null;
  disabled: boolean;
  onChange: (next: DraftTarget[], chosen?: string | null) => void;
}

export function TargetList({ draft, selectedId, chosenId, disabled, onChange }: TargetProps) {
  const edit = (id: string, patch: Partial<DraftTarget>) => onChange(draft.map((t) => (t.id === id ? { ...t, ...patch } : t)));
  return (
    <fieldset className="follow-targets" disabled={disabled}>
      <legend>What to follow</legend>
      {draft.map((t) => {
        const name = draftName(t, draft);
        return (
          <div key={t.id} className="follow-target-row">
            <input type="radio" name="follow-target" aria-label={`Draw boxes for ${name}`} checked={chosenId === t.id} onChange={() => onChange(draft, t.id)} />
            <input
              type="text"
              placeholder="Name (optional)"
              aria-label="Name (optional)"
              maxLength={LONGEST_NAME}
              value={t.label}
              onChange={(event) => edit(t.id, { label: event.target.value.slice(0, LONGEST_NAME) })}
            />
            <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="What kind of thing it is">
              {KINDS.map((kind) => (
                <button key={kind} type="button" role="tab" aria-selected={t.kind === kind} onClick={() => edit(t.id, { kind })}>
                  {kindLabel(kind)}
                </button>
              ))}
            </div>
            <span>{t.anchors.length === 1 ? "1 box" : `${t.anchors.length} boxes`}</span>
            <button
              type="button"
              aria-label={`Stop following ${name}`}
              onClick={() => {
                const rest = draft.filter((d) => d.id !== t.id);
                onChange(rest, selectedId === t.id ? null : selectedId);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
      {draft.length < MOST_SUBJECTS ? (
        <button
          type="button"
          onClick={() => {
            const id = nextTargetId(draft);
            onChange([...draft, { id, label: "", kind: "object", anchors: [] }], id);
          }}
        >
          {draft.length ? "Add another subject" : "Add a subject"}
        </button>
      ) : (
        <p className="hint">Up to 4 subjects are followed at once.</p>
      )}
    </fieldset>
  );
}

interface ReachProps {
  follow: EditorState["subjectFollow"];
  view: EditorView;
  store: EditorStore;
  /** The most that can be followed before and after the pin. */
  reach: { beforeMs: number; afterMs: number };
  stretch: { start: number; end: number } | null;
  tracking: boolean;
}

export function ReachSection({ follow, view, store, reach, stretch, tracking }: ReachProps) {
  return (
    <section className="follow-reach" aria-label="How long to follow it">
      <h4>How long to follow it</h4>
      <button type="button" disabled={tracking} onClick={() => store.reachAround(reach.beforeMs, reach.afterMs, follow.fit)}>
        {follow.fit ? "Whole recording" : "Whole clip"}
      </button>
      {(
        [
          ["Before the pin", follow.beforeMs, reach.beforeMs, (ms: number) => store.reachAround(ms, follow.afterMs, follow.fit)],
          ["After the pin", follow.afterMs, reach.afterMs, (ms: number) => store.reachAround(follow.beforeMs, ms, follow.fit)],
        ] as const
      ).map(([text, value, most, set]) => (
        <label key={text} className="slider">
          {text} <output>{durationText(Math.min(value, most))}</output>
          <input
            type="range"
            aria-label={text}
            min={0}
            max={Math.max(REACH_STEP_MS, most)}
            step={REACH_STEP_MS}
            value={Math.min(value, Math.max(REACH_STEP_MS, most))}
            disabled={tracking || most === 0}
            onChange={(event) => set(Number(event.target.value))}
          />
        </label>
      ))}
      {stretch ? (
        <p>
          Follows {durationText(stretch.end - stretch.start)} of the recording{follow.fit ? "" : ", inside the clip"}.
        </p>
      ) : null}
      {view.sequence.length ? (
        <p className="hint">This clip is arranged on the timeline; trim it there.</p>
      ) : (
        <label className="checkbox">
          <input type="checkbox" checked={follow.fit} disabled={tracking} onChange={(event) => store.reachAround(follow.beforeMs, follow.afterMs, event.target.checked)} />
          Fit the clip to this stretch
        </label>
      )}
    </section>
  );
}
