import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import * as Tooltip from "@radix-ui/react-tooltip";
import { install_event_sink } from "./lib/bridge/transport";
import { mark_startup_failed } from "./lib/startup";
import { initialise_theme, useTheme } from "./lib/theme";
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
    mark_startup_failed(NO_ROOT);
    throw new Error(NO_ROOT);
  }
  install_event_sink();
  initialise_theme();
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
