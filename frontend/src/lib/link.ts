// Reading a typed or pasted video link: tidying it, and naming the site a listing came from.
import { format_clock, join_facts } from "./format";
import type { LinkListing } from "./types";

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
// Labels without blanks or dots, joined by dots, the last of at least two letters.
const HOST = /^([^.\s]+\.)+[a-z]{2,}$/i;

/** The link to check, or null when the text can't be a link to a video. */
export function tidyLink(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const link = SCHEME.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (!HOST.test(url.hostname)) return null;
  if (url.pathname === "/" && url.search === "") return null;
  return link;
}

const SITES: Record<string, string> = {
  dailymotion: "Dailymotion",
  dropbox: "Dropbox",
  facebook: "Facebook",
  generic: "Direct link",
  googledrive: "Google Drive",
  instagram: "Instagram",
  loom: "Loom",
  rumble: "Rumble",
  tiktok: "TikTok",
  twitch: "Twitch",
  twitter: "X",
  vimeo: "Vimeo",
  youtube: "YouTube",
};

/** The site's name for a listing's source; an unknown source is shown as given. */
export function siteName(source: string): string {
  return SITES[source.toLowerCase().replace(/[:_-]/g, "")] ?? source;
}

/** "Direct link · 1:00 · 12 chapters": the site, the length and, from two on, the chapter count. */
export function listingFacts(listing: LinkListing): string {
  const chapters = Array.isArray(listing.chapters) ? listing.chapters.length : 0;
  return join_facts([
    siteName(String(listing.source ?? "")),
    typeof listing.duration_ms === "number" && listing.duration_ms > 0 && format_clock(listing.duration_ms),
    chapters >= 2 && `${chapters} chapters`,
  ]);
}
