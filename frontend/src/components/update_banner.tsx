// The banner that offers a found update, shows its installation, and then offers a restart.
import { useEffect, useState, type ReactNode } from "react";
import { Download, Loader2, RefreshCw } from "lucide-react";
import { app_version } from "../lib/bridge/framework";
import { useActive } from "../lib/hooks";
import { useOffer, type UpdateChecker } from "../lib/update_checker";

function onWindows(): boolean {
  return typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent);
}

export function UpdateBanner({ checker, jobRunning }: { checker: UpdateChecker; jobRunning: boolean }) {
  const offer = useOffer(checker);
  const active = useActive();
  const [current, setCurrent] = useState<string | null>(null);
  const [notes, setNotes] = useState(false);

  useEffect(() => {
    app_version().then(
      (version) => active() && setCurrent(version),
      () => {},
    );
  }, [active]);

  if (offer === null) return null;

  // "Later", then the phase's own action, held while a job runs.
  const laterAnd = (label: ReactNode, testid: string, act: () => void) => (
    <>
      <button type="button" className="button" onClick={() => checker.later()}>
        Later
      </button>
      <button type="button" className="button primary" disabled={jobRunning} data-testid={testid} onClick={act}>
        {label}
      </button>
    </>
  );

  let bold: string;
  let rest: string | null;
  let actions: ReactNode = null;
  switch (offer.phase) {
    case "available":
      bold = `TolvoClip ${offer.version} is available.`;
      rest = jobRunning ? "It can be installed when your run finishes." : current ? `You have ${current}.` : null;
      actions = (
        <>
          {offer.notes && (
            <button type="button" className="button ghost" aria-expanded={notes} onClick={() => setNotes((n) => !n)}>
              What's new
            </button>
          )}
          {laterAnd(
            <>
              <Download size={15} aria-hidden /> Install update
            </>,
            "update-install",
            () => void checker.install(),
          )}
        </>
      );
      break;
    case "installing":
      bold = `Installing TolvoClip ${offer.version}…`;
      rest = onWindows()
        ? "Downloading and checking it. TolvoClip then closes and opens again to finish."
        : "Downloading and checking its signature.";
      break;
    case "installed":
      bold = `TolvoClip ${offer.version} is installed.`;
      rest = jobRunning ? "Restart once your run finishes." : "Restart before your next run.";
      actions = laterAnd(
        <>
          <RefreshCw size={15} aria-hidden /> Restart now
        </>,
        "update-restart",
        () => void checker.restart(),
      );
      break;
  }

  return (
    <section className="update-banner" aria-label="TolvoClip update" data-testid="update-banner">
      <div className="update-row">
        {offer.phase === "installing" && <Loader2 className="spin" size={16} aria-hidden />}
        <p role="status">
          <strong>{bold}</strong>
          {rest && ` ${rest}`}
        </p>
        {actions && <div className="actions">{actions}</div>}
      </div>
      {offer.phase === "available" && offer.notes && notes && <pre className="update-notes">{offer.notes}</pre>}
    </section>
  );
}
