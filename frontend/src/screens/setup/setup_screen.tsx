// The setup screen: prepares this computer by installing the speech and vision models, with live
// progress, and offers the latest signed update.
import { useEffect, useRef, useState } from "react";
import { ArrowRight, Check, CircleCheck, Download, FolderOpen, LifeBuoy, Loader2 } from "lucide-react";
import { BrandMark } from "../../components/brand";
import { app_version } from "../../lib/bridge/framework";
import { offline_install_models, offline_setup_status, offline_update } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive, useEvent } from "../../lib/hooks";
import { openPage, sitePage } from "../../lib/site";
import type { ModelDownloadEvent, SetupStatus } from "../../lib/types";
import { installedVersion, offerFrom, type UpdateChecker } from "../../lib/update_checker";
import { stepBar, stepButton, stepLine, type SetupCommand, type StepState } from "./model_step";
import { SteadyButton } from "../../components/steady_button";
import { EVENTS } from "../../lib/events";

export const UPDATE_QUESTION = "Download and install the latest signed update? Finish active work first.";

/** The note of the update row for an answer of the update command. */
export function updateNoteText(answer: Record<string, unknown>): string {
  const version = installedVersion(answer);
  if (version !== null) return `Version ${version} installed. Restart TolvoClip to use the update.`;
  const offer = offerFrom(answer);
  if (offer !== null) return `Version ${offer.version} is available.`;
  return "Your installed version is up to date.";
}

const STEP_PARTS = ["Core models", "Visual models", "Verification", "Local processing"];

export function SetupScreen({ checker, onBrowse }: { checker: UpdateChecker; onBrowse: () => void }) {
  const active = useActive();
  const [status, setStatus] = useState<SetupStatus | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const [running, setRunning] = useState<SetupCommand | null>(null);
  const [progress, setProgress] = useState<ModelDownloadEvent | null>(null);
  const [modelNote, setModelNote] = useState<string | null>(null);
  const [updateNote, setUpdateNote] = useState<string | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const busy = useRef<SetupCommand | null>(null);

  useEvent<ModelDownloadEvent>(
    EVENTS.offlineDownload,
    (payload) => setProgress(payload),
    (failure) => setModelNote(errorText(failure)),
  );

  /** Runs one action at a time; one asked for while another runs is ignored. */
  const act = async (command: SetupCommand, body: () => Promise<void>) => {
    if (busy.current !== null) return;
    busy.current = command;
    setRunning(command);
    const note = command === "offline_update" ? setUpdateNote : setModelNote;
    note(null);
    if (command === "offline_install_models") setProgress(null);
    try {
      await body();
    } catch (failure) {
      if (active()) note(errorText(failure));
    } finally {
      busy.current = null;
      if (active()) setRunning(null);
    }
  };

  const readStatus = () =>
    act("offline_setup_status", async () => {
      try {
        const answer = await offline_setup_status();
        if (!active()) return;
        setStatus(answer);
        setUnreadable(false);
      } catch (failure) {
        if (active()) setUnreadable(true);
        throw failure;
      }
    });

  const install = () =>
    act("offline_install_models", async () => {
      await offline_install_models();
      const answer = await offline_setup_status();
      if (!active()) return;
      setStatus(answer);
      setProgress(null);
    });

  const update = () => {
    if (busy.current !== null || !window.confirm(UPDATE_QUESTION)) return;
    void act("offline_update", async () => {
      const answer = await offline_update(true);
      const installed = installedVersion(answer);
      if (installed !== null) checker.installedElsewhere(installed);
      if (active()) setUpdateNote(updateNoteText(answer));
    });
  };

  useEffect(() => {
    void readStatus();
    app_version().then(
      (v) => active() && setVersion(v),
      () => {},
    );
    // Runs once, when the screen is shown.
  }, []);

  const state: StepState = { status, unreadable, running, progress };
  const button = stepButton(state);
  const bar = stepBar(state);
  const line = stepLine(state);
  const ready = status?.ready === true;
  const help = sitePage("/support");

  return (
    <div className="setup" data-testid="setup-screen">
      <aside className="setup-brand">
        <div className="setup-brand-row">
          <BrandMark size={26} />
          <span className="brand-name">TolvoClip</span>
          <span className="badge">Offline Edition</span>
        </div>
        <div className="lockup" aria-hidden>
          <BrandMark size={84} />
          <div>
            <p className="lockup-name">
              Tolvo<em>Clip</em>
            </p>
            <p className="lockup-edition">Offline Edition</p>
          </div>
        </div>
        <p className="setup-description">
          Professional video editing and
          <br className="wide-only" /> automatic clipping — on your desktop, anywhere, anytime.
        </p>
      </aside>
      <main className="setup-main">
        <div className="setup-toolbar">
          <button type="button" className="button ghost" data-testid="setup-browse" onClick={onBrowse}>
            <FolderOpen size={15} aria-hidden /> Browse projects
          </button>
          <button
            type="button"
            className="button ghost"
            disabled={help === null}
            onClick={() => help && void openPage(help)}
          >
            <LifeBuoy size={15} aria-hidden /> Need help?
          </button>
        </div>
        <div className="setup-body">
          <p className="eyebrow">GET STARTED</p>
          <h1>Set up TolvoClip on this computer</h1>
          <p className="muted setup-intro">
            Everything runs here, on this computer. Before the first project, TolvoClip downloads its transcription and
            visual models once and checks every file.
          </p>
          <section className="setup-step card" aria-labelledby="model-step-title">
            <div className="step-main">
              <span className="step-number" aria-hidden>
                1
              </span>
              <div className="step-text">
                <h2 id="model-step-title">Prepare this computer</h2>
                <p className="muted">Download and verify the transcription and visual models.</p>
                <SteadyButton
                  className="button primary"
                  unavailable={!button.enabled}
                  data-testid="setup-install"
                  onClick={() => void (unreadable ? readStatus() : install())}
                >
                  {button.look === "spinner" && <Loader2 className="spin" size={15} aria-hidden />}
                  {button.look === "check" && <CircleCheck size={15} aria-hidden />}
                  {button.text}
                </SteadyButton>
                {/* Always there, so the centred content does not move when the bar comes and goes. */}
                <div className="step-progress" aria-hidden={bar ? undefined : true}>
                  {bar && (
                    <div
                      className={bar.fraction === null ? "bar indeterminate" : "bar"}
                      role="progressbar"
                      aria-label={bar.label}
                      aria-valuemin={0}
                      aria-valuemax={100}
                      aria-valuenow={bar.fraction === null ? undefined : Math.round(bar.fraction * 100)}
                      data-testid="setup-progress"
                    >
                      <div className="bar-fill" style={bar.fraction === null ? undefined : { width: `${bar.fraction * 100}%` }} />
                    </div>
                  )}
                  {bar && line && (
                    <p className="muted small" data-testid="setup-progress-text">
                      {line}
                    </p>
                  )}
                </div>
              </div>
            </div>
            <ul className="step-parts" aria-label="Components">
              {STEP_PARTS.map((part, index) => (
                <li key={part} className={ready ? "done" : undefined}>
                  <span className="tick" aria-hidden>
                    {ready && <Check size={13} />}
                  </span>
                  {ready && index === STEP_PARTS.length - 1 ? "Ready to use" : part}
                </li>
              ))}
            </ul>
            {modelNote && (
              <p className="note" role="status" data-testid="setup-note">
                {modelNote}
              </p>
            )}
            {ready && (
              <button type="button" className="button primary setup-continue" data-testid="setup-continue" onClick={onBrowse}>
                Continue <ArrowRight size={15} aria-hidden />
              </button>
            )}
          </section>
          <div className="update-row-setup">
            <SteadyButton
              className="button"
              unavailable={running !== null}
              data-testid="setup-update"
              onClick={update}
            >
              {running === "offline_update" ? (
                <>
                  <Loader2 className="spin" size={15} aria-hidden /> Checking for updates…
                </>
              ) : (
                <>
                  <Download size={15} aria-hidden /> Install latest update
                </>
              )}
            </SteadyButton>
            {updateNote && (
              <p className="note" role="status" data-testid="setup-update-note">
                {updateNote}
              </p>
            )}
          </div>
        </div>
        {version && <p className="setup-footer muted small">Version {version}</p>}
      </main>
    </div>
  );
}
