// Queuing the project, or one per picked file; a failure keeps the files not yet made.
import { useState } from "react";
import { recordingTitle } from "../../components/shared/library_picker";
import { create_project, create_project_from_url, fetch_account_media } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { capitalised } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { fileTitle, type SourceKind } from "../../lib/new_project";
import { optionsToSend, type ProjectOptions } from "../../lib/options/options";
import type { LibraryRecording, Project } from "../../lib/types";

export const CHOOSE_FIRST = "Choose a recording first.";

export interface Submission {
  kind: SourceKind;
  url: string;
  name: string;
  borrowed: LibraryRecording | null;
  paths: string[];
  options: ProjectOptions;
  has_source: boolean;
  /** A link not found to be a video: nothing to fetch, and nothing is said. */
  unusable: boolean;
  /** The files are being checked or clip times are unfinished. */
  waiting: boolean;
  namesFor: (typed: string) => Map<string, string>;
  made: (path: string) => void;
  setError: (text: string | null) => void;
  done: (created: Project[]) => void;
}

export function useSubmit() {
  const active = useActive();
  const [submitting, setSubmitting] = useState(false);

  const submit = async (s: Submission) => {
    if (s.unusable) return;
    if (!s.has_source) {
      s.setError(CHOOSE_FIRST);
      return;
    }
    if (submitting || s.waiting) return;
    setSubmitting(true);
    s.setError(null);
    const created: Project[] = [];
    const sent = optionsToSend(s.options);
    try {
      if (s.kind === "link") {
        created.push(await create_project_from_url(s.url, s.name, sent));
      } else if (s.kind === "library" && s.borrowed) {
        const path = await fetch_account_media(s.borrowed.id, s.borrowed.name);
        created.push(await create_project(s.name.trim() || recordingTitle(s.borrowed.name), path, sent));
      } else {
        const names = s.namesFor(s.name);
        for (const path of s.paths) {
          created.push(await create_project(names.get(path) ?? fileTitle(path), path, sent));
          if (active()) s.made(path);
        }
      }
    } catch (failure) {
      if (!active()) return;
      s.setError(capitalised(errorText(failure)));
      setSubmitting(false);
      return;
    }
    if (!active()) return;
    setSubmitting(false);
    s.done(created);
  };

  return { submitting, submit };
}
