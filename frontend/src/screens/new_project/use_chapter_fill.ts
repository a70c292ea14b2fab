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
  options: { current: () => ProjectOptions; putOptions: (next: ProjectOptions) => void },
) {
  const [manual, setManual] = useState(opening.options.clip_ranges.length > 0);
  const [fill, setFill] = useState<ChapterFill | null>(null);
  const latest = useRef({ manual, fill });
  latest.current = { manual, fill };

  const putFill = (next: ChapterFill | null) => {
    latest.current.fill = next;
    setFill(next);
  };

  const chaptersFor = (k: SourceKind, l: LinkListing | null) => {
    const { manual: on, fill: had } = latest.current;
    const now = options.current();
    if (k === "link" && l && Array.isArray(l.chapters) && l.chapters.length > 0) {
      const offered = offerChapters(had, l.chapters, limit);
      const applied = applyFill(now, offered, on);
      options.putOptions(applied.options);
      putFill(applied.fill);
      return;
    }
    if (!had) return;
    const withdrawn = withdrawFill(now, had);
    options.putOptions(withdrawn.options);
    putFill(withdrawn.fill ? { ...withdrawn.fill, ranges: [], chapters: 0 } : null);
  };

  return { manual, setManual, fill, setFill, chaptersFor };
}
