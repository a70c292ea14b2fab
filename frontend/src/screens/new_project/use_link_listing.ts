// The recording a pasted link was found to be: its name and content type offered to the form, its
// chapters as clip times, and the disk it would fill.
import { useEffect, useRef, useState } from "react";
import { disk_space } from "../../lib/commands";
import { useActive } from "../../lib/hooks";
import { diskWarning, NAME_LIMIT, type SourceKind } from "../../lib/new_project";
import type { Listing } from "../../lib/options/guess";
import type { LinkListing } from "../../lib/types";

export interface LinkHooks {
  name: () => string;
  setName: (name: string) => void;
  applyGuess: (listing: Listing) => string | null;
  withdrawGuess: (guessed: string | null) => void;
  chaptersFor: (kind: SourceKind, listing: LinkListing | null) => void;
}

export function useLinkListing(on: LinkHooks) {
  const active = useActive();
  const [listing, setListing] = useState<LinkListing | null>(null);
  const [linkGuess, setLinkGuess] = useState<string | null>(null);
  const [free, setFree] = useState<number | null>(null);
  const latest = useRef({ listing, linkGuess });
  latest.current = { listing, linkGuess };

  useEffect(() => {
    disk_space().then(
      (answer) => active() && setFree(typeof answer?.free_bytes === "number" ? answer.free_bytes : null),
      () => {},
    );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const linkFound = (found: LinkListing) => {
    setListing(found);
    if (on.name() === "" && typeof found.title === "string") on.setName(found.title.slice(0, NAME_LIMIT));
    const guessed = on.applyGuess({
      title: found.title ?? "",
      categories: found.categories,
      tags: found.tags,
      frame_rate: found.frame_rate,
    });
    if (guessed !== null) setLinkGuess(guessed);
    on.chaptersFor("link", found);
  };

  const linkCleared = () => {
    const gone = latest.current.listing;
    if (!gone) return;
    if (on.name() === gone.title) on.setName("");
    on.withdrawGuess(latest.current.linkGuess);
    setLinkGuess(null);
    setListing(null);
    on.chaptersFor("link", null);
  };

  return {
    listing,
    current: () => latest.current.listing,
    linkFound,
    linkCleared,
    /** The warning that the fetched video may not fit on the disk, or null. */
    warning: (kind: SourceKind) => (kind === "link" && listing ? diskWarning(listing.filesize_approx, free) : null),
  };
}
