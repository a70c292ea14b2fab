// The unfinished form kept in local storage: written once it differs from how it opened, removed
// while it is empty, and forgotten for good once the project is queued or the screen cancelled.
import { useEffect, useRef, type MutableRefObject } from "react";
import { forgetDraft, isEmptyDraft, sameJson, writeDraft, type Draft } from "../../lib/new_project";
import type { ProjectOptions } from "../../lib/options/options";
import type { Opening } from "./opening";

export interface DraftBase {
  /** The options as they stood once the default kit landed, or null. */
  rebased: () => ProjectOptions | null;
  /** Whether the default kit is still being copied in. */
  copyingDefault: () => boolean;
}

export function useDraft(key: string, opening: Opening, draft: Draft, base: DraftBase, differed: MutableRefObject<boolean>) {
  const forgotten = useRef(false);
  const opened: Draft = {
    from: opening.from,
    url: opening.url,
    borrowed: opening.borrowed,
    source_paths: opening.paths,
    name: opening.name,
    options: base.rebased() ?? opening.options,
  };
  useEffect(() => {
    if (forgotten.current) return;
    if (base.copyingDefault() && !differed.current) return;
    if (!differed.current) {
      if (sameJson(draft, opened)) return;
      differed.current = true;
    }
    if (isEmptyDraft(draft, base.rebased() ?? opening.initial)) forgetDraft(key);
    else writeDraft(key, draft);
  }, [draft.from, draft.url, draft.borrowed, draft.source_paths, draft.name, draft.options]); // eslint-disable-line react-hooks/exhaustive-deps

  return () => {
    forgotten.current = true;
    forgetDraft(key);
  };
}
