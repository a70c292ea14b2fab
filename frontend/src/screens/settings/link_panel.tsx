// "Fetching from a link": where the downloader borrows sign-in cookies from.
import { useEffect, useState } from "react";
import { FileText, Loader2 } from "lucide-react";
import { SettingRow, SettingsSection } from "../../components/page";
import { pickOne } from "../../lib/bridge/framework";
import { download_settings, set_cookie_browser, set_cookies_file } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { capitalised } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import type { JsonObject } from "../../lib/types";
import { SteadyButton, SteadySelect } from "../../components/steady_button";

/**
 * The browsers whose cookies the downloader can read on this system: the back end also knows Safari
 * (not on Linux) and Whale (which this downloader refuses).
 */
export const BROWSERS = ["brave", "chrome", "chromium", "edge", "firefox", "opera", "vivaldi"];

const BROWSER_NAMES: Record<string, string> = {
  brave: "Brave",
  chrome: "Google Chrome",
  chromium: "Chromium",
  edge: "Microsoft Edge",
  firefox: "Firefox",
  opera: "Opera",
  vivaldi: "Vivaldi",
};

/** A browser as its makers write its name; one this list lacks, capitalised. */
export const browserName = (id: string): string => BROWSER_NAMES[id] ?? capitalised(id);

export interface CookieSettings {
  cookies_from_browser: string | null;
  cookies_file: string | null;
}

const NONE = "none";
const FILE = "file";

function readSettings(answer: JsonObject | null): CookieSettings {
  const text = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);
  return { cookies_from_browser: text(answer?.cookies_from_browser), cookies_file: text(answer?.cookies_file) };
}

/** The select's value: a file when one is set or being chosen, else the browser, else none. */
export function cookieChoice(settings: CookieSettings | null, choosing: boolean): string {
  if (choosing || settings?.cookies_file) return FILE;
  return settings?.cookies_from_browser ?? NONE;
}

export function cookieLine(settings: CookieSettings | null, choosing: boolean): string {
  if (settings?.cookies_file) return "Every fetch is made as whoever was signed in when the cookies file was exported.";
  if (choosing) return "Nothing changes until a file is chosen.";
  const browser = settings?.cookies_from_browser;
  if (!browser) return "Links from sites that ask for a sign-in will be refused. Everything else still works.";
  return `Every fetch is made as whoever is signed in to ${browserName(browser)} on this machine.`;
}

export function LinkDownloadPanel() {
  const active = useActive();
  const [settings, setSettings] = useState<CookieSettings | null>(null);
  const [choosing, setChoosing] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    download_settings().then(
      (answer) => active() && setSettings(readSettings(answer)),
      () => {},
    );
  }, [active]);

  const run = async (change: () => Promise<JsonObject>) => {
    setBusy(true);
    setError(null);
    try {
      const answer = await change();
      if (!active()) return;
      setSettings(readSettings(answer));
      setChoosing(false);
    } catch (failure) {
      if (active()) setError(errorText(failure));
    } finally {
      if (active()) setBusy(false);
    }
  };

  const choose = (value: string) => {
    setError(null);
    if (value === FILE) return setChoosing(true);
    setChoosing(false);
    void run(() => set_cookie_browser(value === NONE ? null : value));
  };

  const pickFile = async () => {
    const path = await pickOne({
      directory: false,
      title: "Choose a cookies file",
      filters: [{ name: "Cookies file", extensions: ["txt"] }],
    }).catch((failure) => {
      if (active()) setError(errorText(failure));
      return null;
    });
    if (path !== null) await run(() => set_cookies_file(path));
  };

  const value = cookieChoice(settings, choosing);
  const has_file = Boolean(settings?.cookies_file);
  return (
    <SettingsSection
      title="Fetching from a link"
      description="Some sites — YouTube among them — will not serve a video to a downloader nobody is signed in as. Pick a browser you are signed in to those sites in, or a cookies file exported from one, and the downloader will sign in with its cookies."
    >
      <div data-testid="link-download-panel">
        <SettingRow
          layout="stacked"
          label="Borrow cookies from"
          controlId="cookie-source"
          control={
            <>
              <SteadySelect
                id="cookie-source"
                className="select"
                value={value}
                unavailable={busy}
                data-testid="cookie-source"
                onChange={(event) => choose(event.target.value)}
              >
                <option value={NONE}>Nobody signed in</option>
                {BROWSERS.map((browser) => (
                  <option key={browser} value={browser}>
                    {browserName(browser)}
                  </option>
                ))}
                <option value={FILE}>A cookies file</option>
              </SteadySelect>
              <p className="muted small" data-testid="cookie-line">
                {cookieLine(settings, choosing)}
              </p>
            </>
          }
        />
        {value === FILE && (
          <div className="cookie-file">
            <div className="cookie-file-row">
              <FileText size={18} aria-hidden />
              <p>{has_file ? "Signed in with the cookies file you chose" : "No cookies file chosen yet"}</p>
              <SteadyButton className="button" unavailable={busy} onClick={() => void pickFile()}>
                {busy && <Loader2 className="spin" size={15} aria-hidden />}
                {has_file ? "Choose a new file" : "Choose cookies file"}
              </SteadyButton>
            </div>
            <div className="cookie-help">
              <h3>Exporting a cookies file</h3>
              <p>
                Picking your browser above is simpler. A file helps when TolvoClip can’t read the browser’s own cookies,
                for instance when the browser keeps them locked in the desktop’s keyring:
              </p>
              <ol>
                <li>
                  Add a cookies.txt exporter to Firefox or Chromium, such as “cookies.txt” from Firefox Add-ons. Let it
                  run in private windows.
                </li>
                <li>Open a private window and sign in to the site there.</li>
                <li>
                  In the same tab, go to the site’s robots.txt page (for YouTube, https://www.youtube.com/robots.txt). Open
                  the extension and export the cookies for this site, keeping the Netscape format.
                </li>
                <li>Close the private window, so the browser never uses those cookies again and the site does not replace them.</li>
                <li>Choose the exported file here. TolvoClip keeps its own copy, so you can then delete the one you exported.</li>
              </ol>
              <p className="muted">
                Exported cookies stop working after a while. When a link is refused again, export a new file and choose
                it here.
              </p>
            </div>
          </div>
        )}
        {error && (
          <p className="error-text" role="alert" data-testid="cookie-error">
            {error}
          </p>
        )}
      </div>
    </SettingsSection>
  );
}
