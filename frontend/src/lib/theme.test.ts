import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { initialiseTheme, readTheme, updateTheme } from "./theme";

let system_dark = false;

beforeEach(() => {
  localStorage.clear();
  document.cookie = "appearance=; max-age=0; path=/";
  document.documentElement.className = "";
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) =>
      ({
        matches: system_dark && query.includes("dark"),
        media: query,
        addEventListener() {},
        removeEventListener() {},
      }) as unknown as MediaQueryList,
  );
});
afterEach(() => {
  system_dark = false;
});

const rootIsDark = () => [document.documentElement.classList.contains("dark"), document.documentElement.style.colorScheme];

describe("starting", () => {
  it.each<[string | null, boolean, boolean]>([
    [null, true, true],
    [null, false, false],
    ["system", true, true],
    ["light", true, false],
    ["dark", false, true],
  ])("stored %j on a system that prefers dark: %s → dark %s", (stored, dark_system, dark) => {
    system_dark = dark_system;
    if (stored !== null) localStorage.setItem("appearance", stored);
    initialiseTheme();
    expect(readTheme()).toEqual({ value: stored ?? "system", dark });
    expect(rootIsDark()).toEqual([dark, dark ? "dark" : "light"]);
  });

  it("stores system with its cookie when nothing is stored", () => {
    initialiseTheme();
    expect(localStorage.getItem("appearance")).toBe("system");
    expect(document.cookie).toContain("appearance=system");
  });
});

it("an update is stored, applied and told to readers", () => {
  initialiseTheme();
  updateTheme("dark");
  expect(localStorage.getItem("appearance")).toBe("dark");
  expect(document.cookie).toContain("appearance=dark");
  expect(rootIsDark()).toEqual([true, "dark"]);
  updateTheme("light");
  expect(rootIsDark()).toEqual([false, "light"]);
});

it("a storage that throws leaves the theme working on its defaults", () => {
  vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
    throw new Error("blocked");
  });
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new Error("blocked");
  });
  system_dark = true;
  expect(() => initialiseTheme()).not.toThrow();
  expect(readTheme()).toEqual({ value: "system", dark: true });
});

it("the host is told every appearance applied, and a host that refuses does no harm", async () => {
  const told: unknown[] = [];
  const webkit = { messageHandlers: { appearance: { postMessage: (value: unknown) => (told.push(value), Promise.resolve(null)) } } };
  (window as unknown as { webkit?: unknown }).webkit = webkit;
  try {
    localStorage.setItem("appearance", "dark");
    initialiseTheme();
    updateTheme("system");
    expect(told).toEqual(["dark", "system"]);
    webkit.messageHandlers.appearance.postMessage = () => Promise.reject(new Error("refused"));
    expect(() => updateTheme("light")).not.toThrow();
    await Promise.resolve();
    expect(readTheme()).toEqual({ value: "light", dark: false });
  } finally {
    delete (window as unknown as { webkit?: unknown }).webkit;
  }
});
