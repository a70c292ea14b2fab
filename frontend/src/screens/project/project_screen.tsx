// One project: its source and the actions its state allows, the run while it is active, the
// clips when it is done, and the recovery card.
import { useEffect, useState } from "react";
import { ArrowLeft, Bell, BellRing, ExternalLink, Film, LoaderCircle } from "lucide-react";
import { PageBody } from "../../components/page";
import { useShellPlatform } from "../../components/frame/platform";
import { local_file_url } from "../../lib/bridge/bridge";
import { confirm_dialog, message_dialog } from "../../lib/bridge/framework";
import {
  cancel_job,
  delete_project,
  diagnostic_bundle,
  get_project,
  recovery_points,
  remove_downloaded_source,
  restore_recovery_point,
  retry_project,
  reveal_path,
  save_recovery_copy,
} from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { format_count, format_duration, format_hms, join_facts } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { isActive, project_progress } from "../../lib/job_state";
import { captionStyleChoice } from "../../lib/options/choices";
import { requestedClipCount } from "../../lib/options/options";
import { raiseToast, toastFailure } from "../../lib/toasts";
import type { JobPreviewEvent, Project, RecoveryPoint } from "../../lib/types";
import { contentType } from "../projects/project_rows";
import { ActionsMenu, type MenuAction } from "../../components/shared/actions_menu";
import { StateBadge } from "../../components/shared/state_badge";
import { Thumbnail } from "../../components/shared/thumbnail";
import { ViewSwitch, type View } from "../projects/view_switch";
import { ClipReviewList } from "./clip_review_list";
import {
  cover_url,
  deleteQuestion,
  drawingRestMs,
  elapsedHint,
  paceStart,
  headerActions,
  moreActions,
  nothing_found,
  projectActive,
  RECOVERY_KINDS,
  REMOVE_HINT,
  REMOVED_NOTE,
  siteOf,
  stageSentence,
  statusBox,
  steps,
  type SeenProgress,
} from "./project_view";
import "./project.css";

export interface ProjectScreenProps {
  project: Project;
  /** Present while the shell sees the source being fetched. */
  download: number | null | undefined;
  live: { progress: number; provisional: boolean } | undefined;
  preview: JobPreviewEvent | undefined;
  alerting: boolean;
  onAlert: (on: boolean) => void;
  onDeleted: () => void;
  onChange: (project: Project) => void;
  onEdit: (rank: number) => void;
  onBack: () => void;
}

const NO_REASON = "The engine did not say why.";

function SiteMark({ name, known }: { name: string; known: boolean }) {
  return (
    <span className={known ? "site-mark known" : "site-mark"} data-site={name.toLowerCase()} aria-hidden>
      {known ? name.charAt(0) : <Film size={12} />}
    </span>
  );
}

function ProgressRing({ value }: { value: number | null }) {
  const r = 42;
  const around = 2 * Math.PI * r;
  if (value === null) {
    return (
      <div className="ring" role="progressbar" aria-label="How far the run has got" aria-valuetext="Working">
        <svg viewBox="0 0 100 100" className="spin" aria-hidden>
          <circle cx="50" cy="50" r={r} className="ring-track" />
          <circle cx="50" cy="50" r={r} className="ring-arc" strokeDasharray={`${around / 4} ${around}`} />
        </svg>
        <LoaderCircle className="ring-middle" size={22} aria-hidden />
      </div>
    );
  }
  const percent = Math.round(Math.min(1, Math.max(0, value)) * 100);
  const arc = Math.max(0.03, percent / 100) * around;
  return (
    <div
      className="ring"
      role="progressbar"
      aria-label="How far the run has got"
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={percent}
    >
      <svg viewBox="0 0 100 100" aria-hidden>
        <circle cx="50" cy="50" r={r} className="ring-track" />
        <circle cx="50" cy="50" r={r} className="ring-arc" strokeDasharray={`${arc} ${around}`} transform="rotate(-90 50 50)" />
      </svg>
      <span className="ring-middle" data-testid="ring-percent">
        {percent}%
      </span>
    </div>
  );
}

/** The time since the run started, refreshed every second while it runs. */
function useElapsed(started: number | null | undefined, running: boolean): number | null {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (started == null || !running) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [started, running]);
  return started == null ? null : Math.max(0, now - started);
}

/** The progress the drawing's pace is measured from, and the latest, for the drawing's pace. */
function useDrawingPace(drawing: boolean, progress: number | null, now_ms: number): [SeenProgress | null, SeenProgress | null] {
  const [pace, setPace] = useState<{ first: SeenProgress; previous: SeenProgress } | null>(null);
  useEffect(() => {
    if (!drawing) setPace(null);
    else if (progress !== null)
      setPace((seen) => {
        if (seen && seen.previous.progress === progress) return seen;
        const latest = { at_ms: Date.now(), progress };
        return { first: paceStart(seen?.first ?? null, seen?.previous ?? null, latest), previous: latest };
      });
  }, [drawing, progress]);
  return [pace?.first ?? null, drawing && progress !== null ? { at_ms: now_ms, progress } : null];
}

function Figure({ label, value, hint }: { label: string; value: string; hint: string }) {
  return (
    <div className="card figure" title={hint}>
      <span className="muted small">{label}</span>
      <span className="figure-value" data-testid={`figure-${label.toLowerCase().replaceAll(" ", "-")}`}>
        {value}
      </span>
      <span className="muted small">{hint}</span>
    </div>
  );
}

function ProcessingPanel(props: ProjectScreenProps & { fetching: boolean; from: string }) {
  const { project, fetching } = props;
  const options = project.options ?? {};
  const shown_state = fetching ? "fetching" : project.job.state;
  const progress = project_progress(project.job, props.download, props.live?.progress);
  const elapsed = useElapsed(project.job.started_at_ms, true);
  // The quick pass's first look is not the clips' drawing: its pace tells nothing of the rest.
  const [first_drawn, latest_drawn] = useDrawingPace(
    shown_state === "rendering" && !props.live?.provisional,
    progress,
    (project.job.started_at_ms ?? 0) + (elapsed ?? 0),
  );
  const requested = requestedClipCount({
    clip_ranges: options.clip_ranges ?? [],
    combine_clip_ranges: options.combine_clip_ranges ?? false,
    clip_length: options.clip_length ?? "auto",
    clip_count: options.clip_count ?? 5,
  });
  const joined = (options.clip_ranges ?? []).length > 0 && options.combine_clip_ranges === true;
  const transcribed = options.transcribe !== false;
  const [view, setView] = useState<View>("grid");
  const placeholders = Math.max(1, requested);

  return (
    <section className="card processing-panel" data-testid="processing-panel">
      <div className="processing-head">
        <ProgressRing value={progress} />
        <div>
          <h2>Processing your clips</h2>
          <p className="muted" data-testid="stage-sentence">
            {stageSentence(shown_state, props.from)}
          </p>
        </div>
      </div>
      <ol className="steps" aria-label="Steps">
        {steps(shown_state, !!project.source_url).map((step) => (
          <li key={step.label} className={`step ${step.status.replace(" ", "-")}`} aria-label={`${step.label}, ${step.status}`}>
            <span className="step-dot" aria-hidden />
            <span aria-hidden>{step.label}</span>
          </li>
        ))}
      </ol>
      <div className="figures three">
        <Figure
          label={requested === 1 ? "Clip requested" : "Clips requested"}
          value={String(requested)}
          hint={
            joined
              ? "What the engine was asked for: one clip joined from the ranges you named, in the order they happen."
              : "What the engine was asked for: one per range you named, one for the whole video, otherwise the number you chose."
          }
        />
        {elapsed === null ? (
          <Figure label="Time elapsed" value="Not started" hint="Counted from when the engine starts on it." />
        ) : (
          <Figure
            label="Time elapsed"
            value={format_hms(elapsed)}
            hint={elapsedHint(drawingRestMs(first_drawn, latest_drawn))}
          />
        )}
        {transcribed ? (
          <Figure
            label="Analysis quality"
            value="High"
            hint="How accurately what is said was transcribed. Every moment, cut and caption starts from it."
          />
        ) : (
          <Figure
            label="Analysis quality"
            value="Picture & sound"
            hint="Transcription is off, so moments are chosen from what is seen and heard."
          />
        )}
      </div>
      {props.live?.provisional && (
        <p className="note">
          Taking a quick look first, so there is one clip to see before the rest are cut. Nothing leaves this machine.
        </p>
      )}
      {props.preview && (
        <div className="first-look">
          <h3>A first look at clip {props.preview.rank}</h3>
          <video src={local_file_url(props.preview.path)} controls preload="metadata" />
          <p className="muted small">
            Rough and half size, so you can see whether it found the right moment. The finished clips are still being cut.
          </p>
        </div>
      )}
      {project.clips.length === 0 && (
        <div className="generating">
          <div className="section-head">
            <div>
              <h3>Generating {format_count(placeholders, "clip")}</h3>
              <p className="muted small">We’ll notify you when your clips are ready. Feel free to keep this page open.</p>
            </div>
            <span className="show-as">
              <span className="muted small">Show as</span>
              <ViewSwitch value={view} onChange={setView} noun="clips" />
            </span>
          </div>
          <ul className={view === "grid" ? "placeholder-grid" : "placeholder-list"}>
            {Array.from({ length: placeholders }, (_, i) => (
              <li key={i} className="placeholder clip-placeholder" style={{ animationDelay: `${(i % 6) * 140}ms` }}>
                <span className="muted small">Clip {i + 1}</span>
              </li>
            ))}
          </ul>
        </div>
      )}
      <div className="pro-tip">
        <p className="small">
          <strong>Pro tip:</strong> You can safely leave this page. We’ll keep processing in the background and notify you
          when it’s done.
        </p>
        <button type="button" className="button" aria-pressed={props.alerting} onClick={() => props.onAlert(!props.alerting)}>
          {props.alerting ? <BellRing size={15} aria-hidden /> : <Bell size={15} aria-hidden />}
          {props.alerting ? "We’ll tell you when it’s ready" : "Notify me when ready"}
        </button>
      </div>
    </section>
  );
}

function RecoveryCard({ project, onChange }: { project: Project; onChange: (p: Project) => void }) {
  const active = useActive();
  const [points, setPoints] = useState<RecoveryPoint[] | null>(null);
  const [busy, setBusy] = useState(false);
  const list = () =>
    recovery_points(project.id).then(
      (got) => active() && setPoints(Array.isArray(got) ? got : []),
      () => active() && setPoints([]),
    );
  useEffect(() => {
    list();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project.id, project.job.finished_at_ms, project.name]);

  const run = (work: () => Promise<void>) => {
    setBusy(true);
    work()
      .catch(toastFailure)
      .finally(() => active() && setBusy(false));
  };
  const restore = (at: number) =>
    run(async () => {
      const restored = await restore_recovery_point(project.id, at);
      onChange(restored);
      await list();
      raiseToast("success", "Gone back to that copy. The work it replaced is kept.");
    });
  // A project that finished with clips is not offered the copies kept while they were still being
  // made (a run still going, or its end saved before its clips): going back would only lose them.
  const finished = project.job.state === "completed" && project.clips.length > 0;
  const kept = (points ?? []).filter((p) => p.kind !== "current" && !(finished && (isActive(p.job) || p.clips === 0)));

  return (
    <section className="card recovery-card" data-testid="recovery-card">
      <h2>If something is wrong</h2>
      {points !== null && kept.length === 0 ? (
        <p className="muted small">There is only one copy of this project so far. Another is kept every time it is saved.</p>
      ) : (
        <ul className="recovery-list">
          {kept.map((p) => (
            <li key={`${p.kind}-${p.at_ms}`}>
              <span>
                {join_facts([RECOVERY_KINDS[p.kind] ?? p.kind, p.name, format_count(p.clips, "clip")])} ·{" "}
                {new Date(p.at_ms).toLocaleString()}
              </span>
              <button type="button" className="button" disabled={busy} onClick={() => restore(p.at_ms)}>
                Go back to this
              </button>
            </li>
          ))}
        </ul>
      )}
      <div className="actions">
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() =>
            run(async () => raiseToast("success", `Copy saved to ${await save_recovery_copy(project.id)}`))
          }
        >
          Save a copy I can keep
        </button>
        <button
          type="button"
          className="button"
          disabled={busy}
          onClick={() => run(async () => raiseToast("success", `Report saved to ${await diagnostic_bundle()}`))}
        >
          Create a diagnostics report
        </button>
      </div>
      <p className="muted small">
        A report holds versions, what this machine is and what the jobs did. It holds nothing from your videos — no
        transcripts, no captions, no file paths.
      </p>
    </section>
  );
}

export function ProjectScreen(props: ProjectScreenProps) {
  const { project, onChange } = props;
  const platform = useShellPlatform();
  const active = useActive();
  const fetching = props.download !== undefined;
  const running = projectActive(project, fetching);
  const site = siteOf(project.source_site);
  const from = site?.name ?? project.source_url ?? "";
  const options = project.options ?? {};
  const state = project.job.state;
  const shown_state = fetching ? "fetching" : state;
  const box = running ? statusBox(state, fetching, from) : null;
  const duration = project.job.source_duration_ms ?? 0;

  const runAgain = () => {
    retry_project(project.id)
      .then(() => get_project(project.id))
      .then((again) => active() && onChange(again), toastFailure);
  };
  const removeVideo = () => {
    remove_downloaded_source(project.id).then((changed) => active() && onChange(changed), toastFailure);
  };
  const remove = async () => {
    const yes = await confirm_dialog(deleteQuestion(project), {
      title: "Delete this project",
      kind: "warning",
      okLabel: "Delete",
    }).catch(() => false);
    if (!yes) return;
    try {
      await delete_project(project.id);
      props.onDeleted();
    } catch (failure) {
      await message_dialog(errorText(failure), { title: "Delete this project", kind: "error" }).catch(() => {});
    }
  };

  const more: MenuAction[] = moreActions(project).map((action) =>
    action === "copy-link"
      ? {
          label: "Copy the link to the original",
          onSelect: () => {
            platform.copy(project.source_url ?? "").then(() => raiseToast("success", "Link copied."), toastFailure);
          },
        }
      : { label: "Show the video on this computer", onSelect: () => void reveal_path(project.source_path).catch(toastFailure) },
  );

  const failed = !running && (state === "failed" || state === "cancelled");
  const found_nothing = !running && state === "completed" && project.clips.length === 0;

  return (
    <PageBody>
      <div className="project-screen" data-screen="project" data-testid="project-screen" data-state={shown_state}>
        <button type="button" className="button ghost back" onClick={props.onBack}>
          <ArrowLeft size={15} aria-hidden /> Back to projects
        </button>
        <div className="project-top">
          <header className="project-header card">
            <Thumbnail src={cover_url(project)} durationMs={duration} />
            <div className="project-facts">
              <p className="eyebrow">Source video</p>
              <h1>{project.name}</h1>
              {site && (
                <p className="site">
                  <SiteMark name={site.name} known={site.known} /> {site.name}
                </p>
              )}
              <p className="muted small">
                {join_facts([
                  !site && project.source_filename,
                  options.preset && contentType(options.preset),
                  options.captions === false ? "no captions" : options.caption_style && captionStyleChoice(options.caption_style).label,
                ])}
              </p>
              {duration > 0 && <p className="muted small">{format_duration(duration)}</p>}
              <div className="actions">
                <StateBadge state={shown_state} />
                {project.source_url && (
                  <button type="button" className="button ghost" onClick={() => platform.openExternal(project.source_url!).catch(toastFailure)}>
                    <ExternalLink size={14} aria-hidden /> Open original
                  </button>
                )}
                {headerActions(project, fetching).map((action) => {
                  switch (action) {
                    case "stop":
                      return (
                        <button key={action} type="button" className="button" onClick={() => void cancel_job(project.id).catch(toastFailure)}>
                          Stop
                        </button>
                      );
                    case "run-again":
                    case "fetch-and-run-again":
                      return (
                        <button key={action} type="button" className="button primary" onClick={runAgain}>
                          {action === "run-again" ? "Run again" : "Fetch and run again"}
                        </button>
                      );
                    case "remove-video":
                      return (
                        <button key={action} type="button" className="button" title={REMOVE_HINT} onClick={removeVideo}>
                          Remove the video
                        </button>
                      );
                    case "delete":
                      return (
                        <button key={action} type="button" className="button danger" onClick={() => void remove()}>
                          Delete
                        </button>
                      );
                  }
                })}
                <ActionsMenu actions={more} label="More for this project" />
              </div>
            </div>
          </header>
          {box && (
            <aside className="card status-box" data-testid="status-box" aria-live="polite">
              <h2>{box.title}</h2>
              <p className="muted small">{box.text}</p>
            </aside>
          )}
        </div>
        {!running && project.source_url && project.source_removed_at_ms != null && <p className="note">{REMOVED_NOTE}</p>}
        {running && <ProcessingPanel {...props} fetching={fetching} from={from} />}
        {failed && (
          <section className={state === "failed" ? "card failure-box error" : "card failure-box"} role="status" data-testid="failure-box">
            <h2>{state === "failed" ? "Processing failed" : "Stopped"}</h2>
            <p className="keep-lines">{project.job.failure_reason || NO_REASON}</p>
          </section>
        )}
        {project.clips.length > 0 && <ClipReviewList project={project} onChange={onChange} onEdit={props.onEdit} />}
        {found_nothing && (
          <section className="card nothing-found" data-testid="nothing-found">
            {(() => {
              const text = nothing_found(project.job.nothing_found, options.preset ?? "");
              return (
                <>
                  <h2>{text.title}</h2>
                  {text.lines.map((line) => (
                    <p key={line} className="muted">
                      {line}
                    </p>
                  ))}
                </>
              );
            })()}
          </section>
        )}
        {!running && <RecoveryCard project={project} onChange={onChange} />}
      </div>
    </PageBody>
  );
}

