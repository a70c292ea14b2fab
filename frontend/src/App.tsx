// The root of the window: reads what this edition offers, then shows it.
import { useEffect, useState } from "react";
import { PageBody, PageHeader, ErrorState, ListLoading } from "./components/page";
import { app_version } from "./lib/bridge/framework";
import { desktop_capabilities } from "./lib/commands";
import { error_text } from "./lib/errors";
import { join_facts } from "./lib/format";
import { useActive } from "./lib/hooks";
import type { Capabilities } from "./lib/types";

type Load = { kind: "loading" } | { kind: "failed"; text: string } | { kind: "ready"; capabilities: Capabilities };

export function App() {
  const active = useActive();
  const [load, setLoad] = useState<Load>({ kind: "loading" });
  const [version, setVersion] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    setLoad({ kind: "loading" });
    desktop_capabilities().then(
      (capabilities) => active() && setLoad({ kind: "ready", capabilities }),
      (failure) => active() && setLoad({ kind: "failed", text: error_text(failure) }),
    );
  }, [active, attempt]);

  useEffect(() => {
    app_version().then(
      (v) => active() && setVersion(v),
      () => {},
    );
  }, [active]);

  return (
    <PageBody narrow>
      <PageHeader
        title="TolvoClip"
        description={join_facts([
          load.kind === "ready" && load.capabilities.edition === "offline" && "Offline Edition",
          version && `Version ${version}`,
        ])}
      />
      {load.kind === "loading" && <ListLoading rows={2} />}
      {load.kind === "failed" && <ErrorState description={load.text} retry={() => setAttempt((n) => n + 1)} />}
    </PageBody>
  );
}
