// The steps of "Create new project" after the source: the draft's banner, the name, the advanced
// options and the buttons that queue or cancel.
import { ChevronDown, ChevronRight } from "lucide-react";
import { ProjectOptionsForm, type ProjectOptionsFormProps } from "../../components/options/options_form";
import { NAME_LIMIT, savedWhen } from "../../lib/new_project";
import type { ChapterFill } from "../../lib/options/chapters";

const LINK_FIRST = "Paste a link to a video first.";

export function DraftBanner(props: { savedAt: number | null; onStartOver: () => void }) {
  if (props.savedAt === null) return null;
  return (
    <div className="banner draft-banner" data-testid="draft-banner">
      <p>Picked up where you left off — saved {savedWhen(props.savedAt)}.</p>
      <button type="button" className="button" onClick={props.onStartOver}>
        Start over
      </button>
    </div>
  );
}

export function NameStep(props: { name: string; onName: (name: string) => void }) {
  return (
    <section className="card new-step" aria-labelledby="name-title">
      <header className="step-header">
        <span className="step-number" aria-hidden>
          2
        </span>
        <h2 id="name-title">
          <label htmlFor="project-name">Name</label>
        </h2>
      </header>
      <input
        id="project-name"
        className="input name-input"
        required
        maxLength={NAME_LIMIT}
        placeholder="Project name"
        value={props.name}
        data-testid="project-name"
        onChange={(event) => props.onName(event.target.value.slice(0, NAME_LIMIT))}
      />
      <p className="muted small name-count">
        {props.name.length} / {NAME_LIMIT}
      </p>
    </section>
  );
}

function advancedHint(has_source: boolean, blocked: boolean, fill: ChapterFill | null): string {
  if (!has_source) return "Choose a recording first. These settings are decided against it.";
  if (blocked) return "Some clip times are unfinished. Open this to put them right.";
  if (!(fill && fill.applied !== null && fill.ranges.length > 0))
    return "Content type, captions, shapes, clip times and the rest. Every one of them already has an answer.";
  return "The clip times are filled in from the video's chapters. Open this to change them.";
}

/** "Advanced": the options form, closed until a recording is chosen and drawn once first opened. */
export function AdvancedStep(props: {
  open: boolean;
  has_source: boolean;
  blocked: boolean;
  shown: boolean;
  onToggle: () => void;
  form: ProjectOptionsFormProps;
}) {
  const open = props.open && props.has_source;
  return (
    <section className="card new-step" data-testid="advanced-section">
      <button
        type="button"
        className="step-header advanced-toggle"
        aria-expanded={open}
        disabled={!props.has_source}
        data-testid="advanced-toggle"
        onClick={props.onToggle}
      >
        <span className="step-number" aria-hidden>
          3
        </span>
        <span className="advanced-text">
          <span className="advanced-title">Advanced</span>
          <span className="muted small">{advancedHint(props.has_source, props.blocked, props.form.chapterFill ?? null)}</span>
        </span>
        {open ? <ChevronDown size={18} aria-hidden /> : <ChevronRight size={18} aria-hidden />}
      </button>
      <div hidden={!open} className="advanced-body">
        {props.shown && <ProjectOptionsForm {...props.form} />}
      </div>
    </section>
  );
}

export function SubmitActions(props: {
  error: string | null;
  label: string;
  disabled: boolean;
  has_source: boolean;
  link_unusable: boolean;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  return (
    <>
      {props.error && (
        <p className="error-text" role="alert" data-testid="new-project-error">
          {props.error}
        </p>
      )}
      <div className="actions new-actions">
        <button
          type="button"
          className="button primary"
          data-testid="submit-project"
          disabled={props.disabled}
          aria-disabled={!props.has_source || undefined}
          title={props.link_unusable ? LINK_FIRST : undefined}
          onClick={props.onSubmit}
        >
          {props.label}
        </button>
        <button type="button" className="button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </>
  );
}
