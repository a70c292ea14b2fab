// "New clip project": one whole recording made into a single clip, in one shape, to edit by hand.
import { useEffect, useId, useRef, useState } from "react";
import { LinkPanel } from "../../components/link/link_panel";
import { StyleChip } from "../../components/options/caption_preview";
import { Switch } from "../../components/options/pickers";
import { LibraryPicker, recordingTitle } from "../../components/shared/library_picker";
import { check_link, create_project, create_project_from_url, disk_space, fetch_account_media } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive } from "../../lib/hooks";
import { diskWarning, fileTitle, NAME_LIMIT, type SourceKind } from "../../lib/new_project";
import { optionChoices, SHAPES } from "../../lib/options/choices";
import { NEUTRAL_OVERRIDE } from "../../lib/options/looks";
import { editRecordingOptions } from "../../lib/options/options";
import type { JsonObject, LibraryRecording, LinkListing, Project } from "../../lib/types";
import { CHOOSE_FIRST } from "./use_submit";
import { admitFiles, chooseVideos, FilePanel, PickedFiles, Refusals, SourceCard } from "./source_section";
import "../../components/options/options.css";
import "./new_project.css";

const STYLES = optionChoices().captionStyles;

export function NewClipProjectScreen(props: { onCreated: (projects: Project[]) => void; onCancel: () => void }) {
  const active = useActive();
  const ids = useId();
  const [kind, setKind] = useState<SourceKind>("file");
  const [visited, setVisited] = useState<SourceKind[]>(["file"]);
  const [path, setPath] = useState<string | null>(null);
  const [refusals, setRefusals] = useState<string[]>([]);
  const [checking, setChecking] = useState(false);
  const picks = useRef(0);
  const [url, setUrl] = useState("");
  const [listing, setListing] = useState<LinkListing | null>(null);
  const [borrowed, setBorrowed] = useState<LibraryRecording | null>(null);
  const [name, setName] = useState("");
  const [free, setFree] = useState<number | null>(null);
  const [shape, setShape] = useState("9:16");
  const [style, setStyle] = useState("spotlight");
  const [transcribe, setTranscribe] = useState(true);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef({ name, listing });
  latest.current = { name, listing };

  useEffect(() => {
    disk_space().then(
      (answer) => active() && setFree(typeof answer?.free_bytes === "number" ? answer.free_bytes : null),
      () => {},
    );
  }, [active]);

  const switchKind = (next: SourceKind) => {
    setKind(next);
    setVisited((seen) => (seen.includes(next) ? seen : [...seen, next]));
  };

  const pickFile = async () => {
    let picked: string[];
    try {
      picked = await chooseVideos(false);
    } catch (failure) {
      if (active()) setError(errorText(failure));
      return;
    }
    if (!active() || picked.length === 0) return;
    // Checked as the project would check it: a refused file is not taken.
    const pick = ++picks.current;
    setPath(null);
    setRefusals([]);
    setChecking(true);
    const [admitted] = await admitFiles([picked[0]]);
    if (!active() || pick !== picks.current) return;
    setChecking(false);
    if (admitted.refusal !== null) {
      setRefusals([admitted.refusal]);
      return;
    }
    setPath(picked[0]);
    if (latest.current.name === "") setName(fileTitle(picked[0]).slice(0, NAME_LIMIT));
  };

  const has_source = kind === "file" ? path !== null : kind === "link" ? listing !== null : borrowed !== null;
  const warning = kind === "link" && listing ? diskWarning(listing.filesize_approx, free) : null;
  const placeholder =
    (path && fileTitle(path)) ||
    (borrowed && recordingTitle(borrowed.name)) ||
    (listing && typeof listing.title === "string" && listing.title) ||
    "Episode 14";

  const submit = async () => {
    if (!has_source) {
      setError(CHOOSE_FIRST);
      return;
    }
    if (submitting || checking) return;
    setSubmitting(true);
    setError(null);
    const options = editRecordingOptions({ caption_style: style, aspect_ratio: shape, transcribe }) as unknown as JsonObject;
    try {
      let project: Project;
      if (kind === "link") project = await create_project_from_url(url, name, options);
      else if (kind === "library" && borrowed) {
        const local = await fetch_account_media(borrowed.id, borrowed.name);
        project = await create_project(name.trim() || recordingTitle(borrowed.name), local, options);
      } else project = await create_project(name.trim() || fileTitle(path!), path!, options);
      if (!active()) return;
      setSubmitting(false);
      props.onCreated([project]);
    } catch (failure) {
      if (!active()) return;
      setError(errorText(failure));
      setSubmitting(false);
    }
  };

  return (
    <div className="new-project page-body narrow" data-screen="new_project" data-testid="new-clip-project-screen">
      <button type="button" className="button ghost back-button" onClick={props.onCancel}>
        Cancel
      </button>
      <header className="page-header">
        <div className="page-header-text">
          <h1>New clip project</h1>
          <p className="muted">Choose a video on this computer and edit the whole of it. No clips are cut unless you ask for them.</p>
        </div>
      </header>

      <SourceCard description="Add your video file to get started." kind={kind} onKind={switchKind}>
        {visited.includes("file") && (
          <div hidden={kind !== "file"}>
            <FilePanel several={false} onChoose={() => void pickFile()}>
              <PickedFiles paths={path ? [path] : []} onRemove={() => setPath(null)} />
              {checking && <p className="muted small">Checking the file…</p>}
            </FilePanel>
            <Refusals lines={refusals} />
          </div>
        )}
        {visited.includes("link") && (
          <div hidden={kind !== "link"}>
            <LinkPanel
              text={url}
              onTextChange={setUrl}
              check={(link) => check_link(link, "form")}
              onFound={(found) => {
                setListing(found);
                if (latest.current.name === "" && typeof found.title === "string") setName(found.title.slice(0, NAME_LIMIT));
              }}
              onCleared={() => setListing(null)}
            />
          </div>
        )}
        {visited.includes("library") && (
          <div hidden={kind !== "library"}>
            <LibraryPicker
              chosenId={borrowed?.id ?? null}
              onChoose={(recording) => {
                setBorrowed(recording);
                if (recording && latest.current.name === "") setName(recordingTitle(recording.name).slice(0, NAME_LIMIT));
              }}
            />
          </div>
        )}
      </SourceCard>

      {warning && (
        <p className="banner warning-line" role="alert" data-testid="disk-warning">
          {warning}
        </p>
      )}

      <section className="card new-step">
        <h2 className="step-title">
          <label htmlFor={`${ids}-name`}>Name</label>
        </h2>
        <input
          id={`${ids}-name`}
          className="input name-input"
          maxLength={NAME_LIMIT}
          placeholder={placeholder}
          value={name}
          data-testid="project-name"
          onChange={(event) => setName(event.target.value.slice(0, NAME_LIMIT))}
        />
      </section>

      <section className="card new-step" aria-labelledby={`${ids}-shape`}>
        <div>
          <h2 className="step-title" id={`${ids}-shape`}>
            Shape
          </h2>
          <p className="muted small">A shape is a render of its own — changing it later means running the project again</p>
        </div>
        <div className="choice-grid" role="radiogroup" aria-labelledby={`${ids}-shape`} data-testid="clip-shapes">
          {SHAPES.map((s) => (
            <label key={s.value} className={`choice-card${shape === s.value ? " chosen" : ""}`}>
              <input
                type="radio"
                className="choice-input"
                name={`${ids}-shapes`}
                value={s.value}
                checked={shape === s.value}
                data-testid={`clip-shape-${s.value}`}
                onChange={() => setShape(s.value)}
              />
              <span className="choice-label">
                {s.label} <span className="muted">{s.value}</span>
              </span>
              <span className="choice-hint muted small">{s.hint}</span>
            </label>
          ))}
        </div>
      </section>

      <section className="card new-step">
        <div className="switch-row">
          <div>
            <h2 className="step-title" id={`${ids}-transcribe`}>
              Transcribe the speech
            </h2>
            <p className="muted small" id={`${ids}-transcribe-hint`}>
              Off makes the run faster. The editor then opens with no captions or transcript, because there are no words to
              draw them from.
            </p>
          </div>
          <Switch
            checked={transcribe}
            onChange={setTranscribe}
            disabled={submitting}
            labelledBy={`${ids}-transcribe`}
            describedBy={`${ids}-transcribe-hint`}
            testid="clip-transcribe"
          />
        </div>
      </section>

      <section className="card new-step caption-card">
        <h2 className="step-title">
          <label htmlFor={`${ids}-style`}>Caption template</label>
        </h2>
        <fieldset className="caption-controls" disabled={!transcribe}>
          <select
            id={`${ids}-style`}
            className="select"
            value={style}
            data-testid="clip-caption-style"
            onChange={(event) => setStyle(event.target.value)}
          >
            {STYLES.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label} — {s.hint}
              </option>
            ))}
          </select>
          <div className="style-strip" role="radiogroup" aria-label="Caption styles">
            {STYLES.map((s) => (
              <label key={s.value} className={`style-chip-choice${style === s.value ? " chosen" : ""}`} title={s.label}>
                <input
                  type="radio"
                  className="choice-input"
                  name={`${ids}-chips`}
                  value={s.value}
                  checked={style === s.value}
                  aria-label={s.label}
                  onChange={() => setStyle(s.value)}
                />
                <StyleChip style={s.value} override={NEUTRAL_OVERRIDE} />
              </label>
            ))}
          </div>
        </fieldset>
        <p className="muted small" data-testid="clip-caption-note">
          {transcribe
            ? "Changed in the editor whenever you like, and turned off there too."
            : "Transcription is off, so there are no captions to style. The template is kept for when it is turned back on."}
        </p>
      </section>

      <p className="muted" data-testid="clip-run-note">
        {transcribe
          ? "The video is transcribed and analysed before the editor can offer captions and framing. The editor opens straight away — the recording plays while the rest is worked out."
          : "The video is analysed but not transcribed, so the editor opens with no captions or transcript. It opens straight away — the recording plays while the rest is worked out."}
      </p>

      {error && (
        <p className="error-text" role="alert" data-testid="new-project-error">
          {error}
        </p>
      )}
      <div className="actions new-actions">
        <button
          type="button"
          className="button primary"
          data-testid="submit-project"
          disabled={submitting || checking || !has_source}
          onClick={() => void submit()}
        >
          Open the editor
        </button>
        <button type="button" className="button" onClick={props.onCancel}>
          Cancel
        </button>
      </div>
    </div>
  );
}
