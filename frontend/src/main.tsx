import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import * as Tooltip from "@radix-ui/react-tooltip";
import { installEventSink } from "./lib/bridge/transport";
import { markStartupFailed } from "./lib/startup";
import { initialiseTheme, useTheme } from "./lib/theme";
import { ToastLayer } from "./lib/toasts";
import { Root } from "./screens/root";
import "./styles.css";

function Toasts() {
  return <ToastLayer theme={useTheme().value} />;
}

const NO_ROOT = "the window has no root element to mount into";

function mount(): void {
  const element = document.getElementById("root");
  if (!element) {
    // The start-up screen is all the window shows, so the failure is told there too.
    markStartupFailed(NO_ROOT);
    throw new Error(NO_ROOT);
  }
  installEventSink();
  initialiseTheme();
  createRoot(element).render(
    <StrictMode>
      <Tooltip.Provider delayDuration={0}>
        <Root />
        <Toasts />
      </Tooltip.Provider>
    </StrictMode>,
  );
}

mount();
