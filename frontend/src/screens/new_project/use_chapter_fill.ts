// Clip times filled in from a link's chapters, and taken back when the link or its kind goes.
import { useRef, useState } from "react";
import type { SourceKind } from "../../lib/new_project";
import { applyFill, offerChapters, withdrawFill, type ChapterFill } from "../../lib/options/chapters";
import type { ProjectOptions } from "../../lib/options/options";
import type { LinkListing } from "../../lib/types";
import type { Opening } from "./opening";

export function useChapterFill(
  opening: Opening,
  limit: number | null,
  options: { current: () => ProjectOptions; put_options: (next: ProjectOptions) => void },
) {
  const [manual, setManual] = useState(opening.options.clip_ranges.length > 0);
  const [fill, setFill] = useState<ChapterFill | null>(null);
  const latest = useRef({ manual, fill });
  latest.current = { manual, fill };

  const put_fill = (next: ChapterFill | null) => {
    latest.current.fill = next;
    setFill(next);
  };

  const chapters_for = (k: SourceKind, l: LinkListing | null) => {
    const { manual: on, fill: had } = latest.current;
    const now = options.current();
    if (k === "link" && l && Array.isArray(l.chapters) && l.chapters.length > 0) {
      const offered = offerChapters(had, l.chapters, limit);
      const applied = applyFill(now, offered, on);
      options.put_options(applied.options);
      put_fill(applied.fill);
      return;
    }
    if (!had) return;
    const withdrawn = withdrawFill(now, had);
    options.put_options(withdrawn.options);
    put_fill(withdrawn.fill ? { ...withdrawn.fill, ranges: [], chapters: 0 } : null);
  };

  return { manual, setManual, fill, setFill, chapters_for };
}
