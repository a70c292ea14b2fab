// The clip cards of the project options form: how many clips, the clip times named by hand, and the shapes.
import type { ReactNode } from "react";
import type { Choice } from "../../lib/options/choices";
import type { FormValues } from "../../lib/options/form";
import type { ClipRange } from "../../lib/options/options";
import type { TimeRow } from "../../lib/options/times";
import { ClipTimesEditor, CombinedSummary } from "./clip_times_editor";
import { OptionCard, SwitchCard } from "./pickers";

type Change = (patch: Partial<FormValues>) => void;

export function ClipCountCard({
  ids,
  limit,
  shown,
  fixed,
  problem,
  note,
  whole,
  onTyped,
}: {
  ids: string;
  limit: number | null;
  /** The count as shown: the typed one, or the one the other options fix. */
  shown: string;
  fixed: boolean;
  problem: string | null;
  note: ReactNode;
  /** One clip of the whole recording. */
  whole: boolean;
  onTyped: (text: string) => void;
}) {
  return (
    <OptionCard title={<label htmlFor={`${ids}-count`}>Clips to produce</label>} hint="How many clips should TolvoClip make?">
      <input
        id={`${ids}-count`}
        className="input number"
        type="number"
        min={1}
        max={limit ?? undefined}
        step={1}
        value={shown}
        disabled={fixed}
        aria-invalid={problem !== null}
        aria-describedby={`${ids}-count-note`}
        data-testid="options-clip-count"
        onChange={(e) => onTyped(e.target.value)}
      />
      {problem && (
        <p className="small error-text" role="alert" data-testid="options-clip-count-error">
          {problem}
        </p>
      )}
      <p className="muted small" id={`${ids}-count-note`}>
        {note}
      </p>
      {whole && (
        <p className="muted small">
          One clip: the whole recording from beginning to end, uncut. The pace, the number of clips and anything you
          asked to find have nothing to act on and are left alone.
        </p>
      )}
    </OptionCard>
  );
}

export function ManualTimesCard(p: {
  on: boolean;
  onTurn: (on: boolean) => void;
  fillText: string | null;
  rows: TimeRow[];
  onRowsChange: (rows: TimeRow[]) => void;
  ranges: ClipRange[];
  limit: number | null;
  durationMs: number | null;
  combined: boolean;
  width?: number;
  change: Change;
}) {
  return (
    <SwitchCard
      label="Set the clip times myself"
      hint="Name the exact start and end of every clip, and TolvoClip cuts those rather than looking for moments."
      checked={p.on}
      onChange={p.onTurn}
      testid="options-manual-times"
    >
      {p.on && (
        <div className="manual-times">
          {p.fillText && (
            <p className="muted small" data-testid="options-fill-note">
              {p.fillText}
            </p>
          )}
          <ClipTimesEditor
            rows={p.rows}
            onRowsChange={p.onRowsChange}
            limit={p.limit}
            durationMs={p.durationMs}
            combined={p.combined}
            width={p.width}
          />
          <SwitchCard
            inset
            label="Combine all time ranges into one clip"
            hint="Join all selected video segments into a single clip in chronological order, automatically removing the unwanted footage between them."
            checked={p.combined}
            onChange={(on) => p.change({ combine_clip_ranges: on })}
            testid="options-combine"
          >
            {p.combined && <CombinedSummary ranges={p.ranges} durationMs={p.durationMs} />}
          </SwitchCard>
          <div className="option-note-box">
            <h4>Cut exactly as written</h4>
            <p className="muted small">
              {p.combined
                ? "The ends are not moved onto a nearby pause and nothing else is trimmed out. "
                : "In this order — the ends are not moved onto a nearby pause and nothing is trimmed out of the middle. "}
              That is why the clip length, the pace, the number of clips and anything to look for are greyed out:
              nothing reads them now.
            </p>
          </div>
        </div>
      )}
    </SwitchCard>
  );
}

export function ShapesCard({ shapes, chosen, change }: { shapes: Choice[]; chosen: string[]; change: Change }) {
  return (
    <OptionCard title="Shapes" hint="Each clip is rendered in every shape you pick.">
      <div className="choice-grid" role="group" aria-label="Shapes" data-testid="options-shapes">
        {shapes.map((shape) => {
          const on = chosen.includes(shape.value);
          return (
            <label key={shape.value} className={`choice-card${on ? " chosen" : ""}`}>
              <input
                type="checkbox"
                className="choice-input"
                checked={on}
                data-testid={`options-shape-${shape.value}`}
                onChange={() => {
                  if (on && chosen.length === 1) return;
                  const next = shapes
                    .map((s) => s.value)
                    .filter((v) => (v === shape.value ? !on : chosen.includes(v)));
                  change({ aspect_ratios: next });
                }}
              />
              <span className="choice-label">
                {shape.label} <span className="muted">{shape.value}</span>
              </span>
              <span className="choice-hint muted small">{shape.hint}</span>
            </label>
          );
        })}
      </div>
    </OptionCard>
  );
}
