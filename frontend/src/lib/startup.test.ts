import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { markStartupFailed, setStartupStatus, takeDownStartup } from "./startup";

const startup = () => document.getElementById("startup");

function reducedMotion(on: boolean) {
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: on && query.includes("reduced-motion"), media: query }) as MediaQueryList,
  );
}

beforeEach(() => {
  document.body.innerHTML =
    '<div id="startup"><p data-startup-status role="status">Starting up</p><p data-startup-advice hidden>Close TolvoClip and open it again.</p></div>';
});
afterEach(() => {
  vi.useRealTimers();
  document.body.innerHTML = "";
});

it("is removed once its fade ends, at the latest after 400 ms", () => {
  vi.useFakeTimers();
  reducedMotion(false);
  takeDownStartup();
  expect(startup()!.dataset.state).toBe("done");
  vi.advanceTimersByTime(399);
  expect(startup()).not.toBeNull();
  vi.advanceTimersByTime(1);
  expect(startup()).toBeNull();
});

it("goes at once under reduced motion", () => {
  reducedMotion(true);
  takeDownStartup();
  expect(startup()).toBeNull();
});

it("taking it down twice does nothing more, and a failure after that is not shown", () => {
  vi.useFakeTimers();
  reducedMotion(false);
  const element = startup()!;
  takeDownStartup();
  takeDownStartup();
  markStartupFailed("too late");
  expect(element.dataset.state).toBe("done");
  expect(element.textContent).toContain("Starting up");
});

it("marking it failed shows the text as an alert with the advice", () => {
  setStartupStatus("Reading settings");
  markStartupFailed("the window has no root element to mount into");
  const status = startup()!.querySelector("[data-startup-status]")!;
  expect(startup()!.dataset.state).toBe("failed");
  expect([status.getAttribute("role"), status.textContent]).toEqual([
    "alert",
    "the window has no root element to mount into",
  ]);
  expect(startup()!.querySelector("[data-startup-advice]")!.hasAttribute("hidden")).toBe(false);
});
