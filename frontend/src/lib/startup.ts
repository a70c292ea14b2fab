// The start-up element written into the page itself: the first thing the window shows, taken down
// once the root knows what to show, or marked failed when the app could not start.

const LONGEST_FADE_MS = 400;

function startup(): HTMLElement | null {
  return document.getElementById("startup");
}

function reducedMotion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

export function setStartupStatus(text: string): void {
  const status = startup()?.querySelector<HTMLElement>("[data-startup-status]");
  if (status) status.textContent = text;
}

/** Shows why the app could not start, with the advice to start it again. */
export function markStartupFailed(text: string): void {
  const element = startup();
  if (!element || element.dataset.state === "done") return;
  element.dataset.state = "failed";
  const status = element.querySelector<HTMLElement>("[data-startup-status]");
  if (status) {
    status.setAttribute("role", "alert");
    status.textContent = text;
  }
  element.querySelector<HTMLElement>("[data-startup-advice]")?.removeAttribute("hidden");
}

/** Fades the start-up element out and removes it; taking it down twice does nothing. */
export function takeDownStartup(): void {
  const element = startup();
  if (!element || element.dataset.state === "done") return;
  element.dataset.state = "done";
  if (reducedMotion()) {
    element.remove();
    return;
  }
  const remove = () => element.remove();
  element.addEventListener("transitionend", remove, { once: true });
  window.setTimeout(remove, LONGEST_FADE_MS);
}
