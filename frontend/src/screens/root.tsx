// The root: reads what this edition offers, then shows the setup screen while this computer lacks
// its models and the main shell otherwise.
import { useEffect, useState } from "react";
import { desktop_capabilities, offline_setup_status } from "../lib/commands";
import { errorText } from "../lib/errors";
import { useActive } from "../lib/hooks";
import { markStartupFailed, takeDownStartup } from "../lib/startup";
import type { Capabilities } from "../lib/types";
import { useUpdateChecker } from "../lib/update_checker";
import { SetupScreen } from "./setup/setup_screen";
import { MainShell } from "./shell/main_shell";

type Shown = "setup" | "shell" | null;

export function Root() {
  const active = useActive();
  const checker = useUpdateChecker();
  const [capabilities, setCapabilities] = useState<Capabilities | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [shown, setShown] = useState<Shown>(null);

  useEffect(() => {
    desktop_capabilities().then(
      (answer) => active() && setCapabilities(answer),
      (failure) => active() && setError(errorText(failure)),
    );
  }, [active]);

  useEffect(() => {
    if (capabilities === null) return;
    offline_setup_status().then(
      (status) => active() && setShown((now) => now ?? (status.ready ? "shell" : "setup")),
      (failure) => {
        if (!active()) return;
        setError(errorText(failure));
        setShown((now) => now ?? "setup");
      },
    );
  }, [capabilities, active]);

  useEffect(() => {
    if (capabilities === null && error !== null) markStartupFailed(error);
  }, [capabilities, error]);

  useEffect(() => {
    if (shown !== null) takeDownStartup();
  }, [shown]);

  if (capabilities === null || shown === null) return null;
  return (
    <div className="root-column">
      {error && (
        <p className="root-alert" role="alert">
          {error}
        </p>
      )}
      <div className="root-content">
        {shown === "setup" ? (
          <SetupScreen checker={checker} onBrowse={() => setShown("shell")} />
        ) : (
          <MainShell capabilities={capabilities} checker={checker} />
        )}
      </div>
    </div>
  );
}
