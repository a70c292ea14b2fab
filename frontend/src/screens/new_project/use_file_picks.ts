// The files picked on this computer: each checked as a run would take it, a refused one told where
// it was chosen, and the names they are queued under.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/errors";
import { capitalised } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { projectNames } from "../../lib/new_project";
import { positive, type Opening } from "./opening";
import { admitFiles, chooseVideos, type Admission } from "./source_section";

export interface PickHooks {
  /** A new pick was made: what the last one suggested no longer holds. */
  picked: () => void;
  /** The one file a pick left, accepted. */
  one: (admitted: Admission) => void;
  error: (text: string) => void;
}

export function useFilePicks(opening: Opening, on: PickHooks) {
  const active = useActive();
  const [paths, setPaths] = useState<string[]>(opening.paths);
  const [refusals, setRefusals] = useState<string[]>([]);
  const [checking, setChecking] = useState(false);
  const [fileMs, setFileMs] = useState<number | null>(null);
  const picks = useRef(0);
  // Names given to files at the first press, kept for the files a failure left over.
  const named = useRef<{ typed: string; names: Map<string, string> } | null>(null);

  const admittedTo = (admitted: Admission[]) => {
    const kept = admitted.filter((a) => a.refusal === null);
    setPaths(kept.map((a) => a.path));
    setRefusals(admitted.flatMap((a) => (a.refusal === null ? [] : [a.refusal])));
    setChecking(false);
    return kept;
  };

  // The draft's files are checked again as a pick is: one refused since is taken off the list.
  useEffect(() => {
    if (opening.savedAt === null || opening.paths.length === 0) return;
    setChecking(true);
    void admitFiles(opening.paths).then((admitted) => {
      if (!active() || picks.current !== 0) return;
      const kept = admittedTo(admitted);
      if (kept.length === 1) setFileMs(positive(kept[0].inspection?.duration_ms));
    });
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  const pickFiles = async () => {
    let picked: string[];
    try {
      picked = await chooseVideos(true);
    } catch (failure) {
      if (active()) on.error(capitalised(errorText(failure)));
      return;
    }
    if (!active() || picked.length === 0) return;
    const pick = ++picks.current;
    named.current = null;
    setPaths(picked);
    setRefusals([]);
    on.picked();
    setFileMs(null);
    setChecking(true);
    const admitted = await admitFiles(picked);
    if (!active() || pick !== picks.current) return;
    const kept = admittedTo(admitted);
    if (kept.length === 1) {
      on.one(kept[0]);
      setFileMs(positive(kept[0].inspection?.duration_ms));
    }
  };

  const removePath = (path: string) => {
    picks.current += 1;
    setChecking(false);
    setPaths((now) => now.filter((p) => p !== path));
  };

  /** The project names for the paths, as first given for this typed name. */
  const namesFor = (typed: string) => {
    if (named.current === null || named.current.typed !== typed) {
      const names = projectNames(typed, paths);
      named.current = { typed, names: new Map(paths.map((p, i) => [p, names[i]])) };
    }
    return named.current.names;
  };

  return {
    paths,
    refusals,
    checking,
    fileMs,
    pickFiles,
    removePath,
    namesFor,
    /** A file made into a project leaves the list. */
    made: (path: string) => setPaths((now) => now.filter((p) => p !== path)),
  };
}
