import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import * as Tooltip from "@radix-ui/react-tooltip";
import { install_event_sink } from "./lib/bridge/transport";
import { initialise_theme, useTheme } from "./lib/theme";
import { ToastLayer } from "./lib/toasts";
import { Root } from "./screens/root";
import "./styles.css";

function Toasts() {
  return <ToastLayer theme={useTheme().value} />;
}

function mount(): void {
  const element = document.getElementById("root");
  if (!element) throw new Error("the window has no root element to mount into");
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
