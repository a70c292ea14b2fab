// The account site behind "Support", "Help" and relative external links. This edition has no
// account, so no site is known and those links have no page to open.
export const ACCOUNT_SITE: string | null = null;

/** The address of a page of the account site, or null when no site is known. */
export function site_page(path: string): string | null {
  return ACCOUNT_SITE === null ? null : ACCOUNT_SITE.replace(/\/+$/, "") + path;
}
