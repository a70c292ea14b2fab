// What the back end knows about this computer.
import { useEffect, useState } from "react";
import { offline_setup_status } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { useActive } from "../../lib/hooks";
import type { SetupStatus } from "../../lib/types";

const GB = 1024 ** 3;

export function systemLines(status: SetupStatus): string[] {
  return [
    `${status.cpu} · ${status.logical_cpus} logical CPUs · ${(status.memory_bytes / GB).toFixed(0)} GB RAM`,
    `${status.platform} · ${status.architecture}`,
    status.graphics.length > 0 ? status.graphics.join(", ") : "CPU processing",
    status.free_disk_bytes === null
      ? "Free disk space unavailable"
      : `${(status.free_disk_bytes / GB).toFixed(1)} GB free on model volume`,
  ];
}

export function SystemBox() {
  const active = useActive();
  const [status, setStatus] = useState<SetupStatus | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    offline_setup_status().then(
      (answer) => active() && setStatus(answer),
      (failure) => active() && setError(errorText(failure)),
    );
  }, [active]);

  return (
    <section className="system-box" aria-label="System" data-testid="settings-system">
      <h2>System</h2>
      {status === null ? (
        <p className={error ? "error-text" : "muted"}>{error ?? "Reading local hardware…"}</p>
      ) : (
        <>
          {systemLines(status).map((line) => (
            <p key={line}>{line}</p>
          ))}
          <details>
            <summary>Encoder and acceleration support</summary>
            <p>
              Video encoders: {status.encoders.length > 0 ? status.encoders.join(", ") : "Unavailable"}
            </p>
            <p>
              FFmpeg acceleration support:{" "}
              {status.acceleration.length > 0 ? status.acceleration.join(", ") : "CPU only"}. Device availability
              varies; CPU encoding remains the default.
            </p>
          </details>
        </>
      )}
    </section>
  );
}
