// Local settings: what this computer has, the processing folders and performance profile, and where
// link downloads borrow sign-in cookies from.
import { useEffect, useState } from "react";
import { FolderOpen, Loader2 } from "lucide-react";
import { PageBody, PageHeader, SettingRow, SettingsSection } from "../../components/page";
import { pickOne } from "../../lib/bridge/framework";
import { offline_save_settings, offline_settings } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { capitalised } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import type { JsonObject } from "../../lib/types";
import { LinkDownloadPanel } from "./link_panel";
import { SystemBox } from "./system_box";
import { SteadyButton } from "../../components/steady_button";

export const FOLDERS = ["workspace", "projects", "cache", "temp", "exports"] as const;
export const PROFILES = ["eco", "balanced", "performance", "custom"] as const;

export const SAVED = "Saved.";
export const SAVED_FOLDERS = "Saved. Restart TolvoClip to use the new folders.";

/** What a save says: a restart is asked for only when a folder changed. */
export function savedText(before: JsonObject, after: JsonObject): string {
  return FOLDERS.some((key) => before[key] !== after[key]) ? SAVED_FOLDERS : SAVED;
}

/** What the screen says of a projects move that waits for the next start, or null when none does. */
export function moveNote(stored: JsonObject | null): string | null {
  const from = stored?.previous_projects;
  if (typeof from !== "string" || from === "") return null;
  return `Projects are being moved from ${from} to ${String(stored?.projects ?? "")}. Until TolvoClip restarts, they stay in ${from}.`;
}

/** The processor threads of this computer, as the page is told them (at least 1). */
export const machineThreads = (): number => Math.max(1, Math.floor(navigator.hardwareConcurrency || 1));

/** The thread count a field's text stands for: at least 1, at most the machine's threads. */
export function threadCount(text: string, threads: number): number {
  return Math.min(threads, Math.max(1, Math.floor(Number(text)) || 0));
}

type Result = { ok: boolean; text: string } | null;

export function SettingsScreen() {
  const active = useActive();
  const [settings, setSettings] = useState<JsonObject | null>(null);
  // As last loaded or saved: what a save is compared with.
  const [kept, setKept] = useState<JsonObject | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [threadsText, setThreadsText] = useState("");
  const [saving, setSaving] = useState(false);
  const [result, setResult] = useState<Result>(null);

  useEffect(() => {
    offline_settings().then(
      (answer) => {
        if (!active()) return;
        setSettings(answer);
        setKept(answer);
        setThreadsText(String(answer.custom_threads ?? 1));
      },
      (failure) => active() && setLoadError(errorText(failure)),
    );
  }, [active]);

  if (settings === null) {
    return (
      <PageBody narrow>
        <div data-testid="settings-screen" data-state={loadError ? "failed" : "loading"}>
          {loadError ? (
            <p className="error-text" role="alert">
              {loadError}
            </p>
          ) : (
            <p className="muted">Loading local settings…</p>
          )}
        </div>
      </PageBody>
    );
  }

  const change = (key: string, value: unknown) => setSettings((now) => (now ? { ...now, [key]: value } : now));

  const chooseFolder = async (key: string) => {
    const path = await pickOne({ directory: true, title: `Choose ${key} directory` }).catch((failure) => {
      if (active()) setResult({ ok: false, text: errorText(failure) });
      return null;
    });
    if (active() && path !== null) change(key, path);
  };

  const save = async () => {
    setSaving(true);
    setResult(null);
    try {
      await offline_save_settings(settings);
      if (!active()) return;
      setResult({ ok: true, text: savedText(kept ?? settings, settings) });
      setKept(settings);
    } catch (failure) {
      if (active()) setResult({ ok: false, text: errorText(failure) });
    } finally {
      if (active()) setSaving(false);
    }
  };

  const profile = String(settings.profile ?? "");
  return (
    <PageBody narrow>
      <div className="settings" data-testid="settings-screen" data-state="ready">
        <PageHeader title="Local settings" />
        <SystemBox />
        <SettingsSection title="Processing">
          <p className="muted">
            Directory changes apply after restart. Existing media references are preserved. TolvoClip runs one job at a
            time in every profile.
          </p>
          {FOLDERS.map((key) => (
            <div className="folder-row" key={key} data-testid={`settings-folder-${key}`}>
              <div className="folder-text">
                <h3>{capitalised(key)}</h3>
                <p className="path" data-testid={`settings-path-${key}`}>
                  {String(settings[key] ?? "")}
                </p>
                {key === "projects" && moveNote(kept) && (
                  <p className="muted" role="status" data-testid="settings-projects-move">
                    {moveNote(kept)}
                  </p>
                )}
              </div>
              <button type="button" className="button" onClick={() => void chooseFolder(key)}>
                <FolderOpen size={15} aria-hidden /> Choose
              </button>
            </div>
          ))}
          <SettingRow
            label="Performance profile"
            controlId="settings-profile"
            control={
              <select
                id="settings-profile"
                className="select"
                data-testid="settings-profile"
                value={profile}
                onChange={(event) => change("profile", event.target.value)}
              >
                {!PROFILES.includes(profile as (typeof PROFILES)[number]) && <option value={profile}>{profile}</option>}
                {PROFILES.map((name) => (
                  <option key={name} value={name}>
                    {capitalised(name)}
                  </option>
                ))}
              </select>
            }
          />
          {profile === "custom" && (
            <SettingRow
              label="CPU threads"
              controlId="settings-threads"
              control={
                <input
                  id="settings-threads"
                  className="input number"
                  type="number"
                  min={1}
                  max={machineThreads()}
                  data-testid="settings-threads"
                  value={threadsText}
                  onChange={(event) => {
                    setThreadsText(event.target.value);
                    change("custom_threads", threadCount(event.target.value, machineThreads()));
                  }}
                  onBlur={() => setThreadsText(String(settings.custom_threads))}
                />
              }
            />
          )}
          <p className="muted small">
            Eco uses a quarter of available CPU threads; Balanced uses half; Performance uses all. The existing CPU
            encoder remains available. Saved media and models are never automatically deleted.
          </p>
          <div className="save-row">
            <SteadyButton
              className="button primary"
              unavailable={saving}
              data-testid="settings-save"
              onClick={() => void save()}
            >
              {saving && <Loader2 className="spin" size={15} aria-hidden />}
              Save settings
            </SteadyButton>
            {result && (
              <p
                className={result.ok ? "result-line" : "result-line error-text"}
                role={result.ok ? "status" : "alert"}
                data-testid="settings-result"
              >
                {result.text}
              </p>
            )}
          </div>
        </SettingsSection>
        <LinkDownloadPanel />
      </div>
    </PageBody>
  );
}
