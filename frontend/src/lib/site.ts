// The account site behind "Support", "Help" and relative external links (the host the update feed
// is served from), and opening a page of it, or any web page, with the desktop's own opener.
import { open_url } from "./bridge/framework";
import { copyText } from "./clipboard";
import { breakablePath, raiseToast } from "./toasts";

export const ACCOUNT_SITE: string | null = "https://account.tolvoclip.app";

export const PAGE_NOT_OPENED = "Nothing on this computer opened the page. Open it in your browser:";
export const COPY_ADDRESS = "Copy the address";

/** The address of a page of the account site, or null when no site is known. */
export function sitePage(path: string): string | null {
  return ACCOUNT_SITE === null ? null : ACCOUNT_SITE.replace(/\/+$/, "") + path;
}

/**
 * Opens the address with the desktop's opener; where nothing answers (the back end logs why), a
 * toast gives the address and a button that copies it.
 */
export async function openPage(address: string): Promise<void> {
  try {
    await open_url(address);
  } catch {
    raiseToast("info", PAGE_NOT_OPENED, {
      description: breakablePath(address),
      action: { label: COPY_ADDRESS, onClick: () => void copyText(address) },
    });
  }
}
