// A job state's label in the colour of its tone, pulsing while the job is in progress.
import { state_label, state_tone } from "../../lib/job_state";
import type { JobState } from "../../lib/types";
import "./shared.css";

export function StateBadge({ state }: { state: JobState }) {
  const tone = state_tone(state);
  return (
    <span className={`state-badge ${tone}`} data-tone={tone}>
      {tone === "progress" && <span className="state-dot" aria-hidden />}
      {state_label(state)}
    </span>
  );
}
