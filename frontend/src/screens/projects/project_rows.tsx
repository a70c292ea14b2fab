// A project as a list row or a grid card, on the Dashboard and the project list.
import { format_ago, format_count, format_duration, format_percent, join_facts } from "../../lib/format";
import { isTerminal, type ProjectRow } from "../../lib/job_state";
import { PRESETS } from "../../lib/options/choices";
import { StateBadge } from "../../components/shared/state_badge";
import { Thumbnail } from "../../components/shared/thumbnail";

export const contentType = (preset: string): string => PRESETS.find((p) => p.value === preset)?.label ?? preset;

const clipFigure = (count: number) => (count === 0 ? "No clips" : format_count(count, "clip"));

function ProgressBar({ row }: { row: ProjectRow }) {
  const percent = Math.round(Math.min(1, Math.max(0, row.progress)) * 100);
  return (
    <div
      className="progress-bar thin"
      role="progressbar"
      aria-label={`Processing ${row.name}`}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <span style={{ width: `${percent}%` }} />
    </div>
  );
}

export function ProjectListRow({ row, onOpen }: { row: ProjectRow; onOpen: (id: string) => void }) {
  const running = !isTerminal(row.state);
  return (
    <li className="project-row" data-testid="project-row" data-id={row.id}>
      {/* Named by what it shows: its name first, then its facts and state. */}
      <button type="button" className="row-open" onClick={() => onOpen(row.id)}>
        <Thumbnail src={row.cover_url} durationMs={row.duration_ms} />
        <span className="row-text">
          <span className="row-name">{row.name}</span>
          <span className="muted small">
            {join_facts([
              row.source_site,
              contentType(row.preset),
              row.duration_ms ? format_duration(row.duration_ms) : null,
              format_ago(row.created_at_ms),
            ])}
          </span>
          {running && <ProgressBar row={row} />}
        </span>
        <span className="row-end">
          <StateBadge state={row.state} />
          <span className="muted small">{running ? format_percent(row.progress) : clipFigure(row.clips_count)}</span>
        </span>
      </button>
    </li>
  );
}

export function ProjectGridCard({ row, onOpen }: { row: ProjectRow; onOpen: (id: string) => void }) {
  return (
    <li className="project-card card" data-testid="project-card" data-id={row.id}>
      <button type="button" className="card-open" onClick={() => onOpen(row.id)} aria-label={row.name}>
        <Thumbnail src={row.cover_url} durationMs={row.duration_ms} />
        <span className="card-head">
          <span className="row-name two-lines">{row.name}</span>
          <StateBadge state={row.state} />
        </span>
        <span className="muted small">
          {join_facts([contentType(row.preset), clipFigure(row.clips_count), format_ago(row.created_at_ms)])}
        </span>
        {!isTerminal(row.state) && <ProgressBar row={row} />}
      </button>
    </li>
  );
}
