// Browser storage that never throws: a blocked or full store falls back to the caller's default.

export function readLocal(key: string): string | null {
  try {
    return globalThis.localStorage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    globalThis.localStorage?.setItem(key, value);
  } catch {
    // The value is then simply not kept.
  }
}

/** Writes a cookie on the page's own path with a maximum age in seconds. */
export function writeCookie(name: string, value: string, max_age_s: number): void {
  try {
    document.cookie = `${name}=${encodeURIComponent(value)}; path=/; max-age=${max_age_s}; SameSite=Lax`;
  } catch {
    // Cookies may be blocked; nothing reads them back here.
  }
}
