// A job state's label in the colour of its tone, pulsing while the job is in progress.
import { stateLabel, stateTone } from "../../lib/job_state";
import type { JobState } from "../../lib/types";
import "./shared.css";

export function StateBadge({ state }: { state: JobState }) {
  const tone = stateTone(state);
  return (
    <span className={`state-badge ${tone}`} data-tone={tone}>
      {tone === "progress" && <span className="state-dot" aria-hidden />}
      {stateLabel(state)}
    </span>
  );
}
