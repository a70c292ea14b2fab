import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { install_event_sink } from "./lib/bridge/transport";
import { ToastLayer } from "./lib/toasts";
import "./styles.css";

const element = document.getElementById("root");
if (!element) throw new Error("the window has no root element to mount into");
install_event_sink();
createRoot(element).render(
  <StrictMode>
    <App />
    <ToastLayer />
  </StrictMode>,
);
