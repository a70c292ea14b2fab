// The colour theme: the stored appearance and whether it resolves to dark. The page's inline script
// applies the same rule before the first paint; this module keeps it right afterwards.
import { useSyncExternalStore } from "react";
import { tellAppearance } from "./bridge/transport";
import { readLocal, writeCookie, writeLocal } from "./storage";

export type Appearance = "light" | "dark" | "system";

export interface Theme {
  value: Appearance;
  dark: boolean;
}

const KEY = "appearance";
const COOKIE_MAX_AGE_S = 31_536_000;
const DARK_QUERY = "(prefers-color-scheme: dark)";

function parse(value: string | null): Appearance {
  return value === "dark" || value === "light" ? value : "system";
}

function systemDark(): boolean {
  try {
    return window.matchMedia(DARK_QUERY).matches;
  } catch {
    return false;
  }
}

function resolve(value: Appearance): Theme {
  return { value, dark: value === "dark" || (value === "system" && systemDark()) };
}

let current: Theme = { value: "system", dark: false };
const readers = new Set<() => void>();

function apply(theme: Theme): void {
  const root = document.documentElement;
  root.classList.toggle("dark", theme.dark);
  root.style.colorScheme = theme.dark ? "dark" : "light";
  current = theme;
  tellAppearance(theme.value);
  for (const reader of [...readers]) reader();
}

function store(value: Appearance): void {
  writeLocal(KEY, value);
  writeCookie(KEY, value, COOKIE_MAX_AGE_S);
}

let watching = false;

/** Before mounting: stores "system" when nothing is stored, applies the theme and follows the system. */
export function initialiseTheme(): void {
  if (readLocal(KEY) === null) store("system");
  apply(resolve(parse(readLocal(KEY))));
  if (watching) return;
  watching = true;
  try {
    window.matchMedia(DARK_QUERY).addEventListener("change", () => apply(resolve(current.value)));
  } catch {
    // Without the query the theme stays as applied.
  }
}

export function readTheme(): Theme {
  return current;
}

export function updateTheme(value: Appearance): void {
  store(value);
  apply(resolve(value));
}

function subscribe(reader: () => void): () => void {
  readers.add(reader);
  return () => readers.delete(reader);
}

/** The current theme; the component renders again when it changes. */
export function useTheme(): Theme {
  return useSyncExternalStore(subscribe, readTheme);
}
