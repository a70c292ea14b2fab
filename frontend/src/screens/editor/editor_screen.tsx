// The whole-window screen for one clip: reads its document and a playable address for its
// recording, then hands both, with the platform, to the editor.
import { Loader2 } from "lucide-react";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { clip_spec, opening_project, project_opened, project_source } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { copyText } from "../../lib/clipboard";
import { breakablePath, notify, raiseToast } from "../../lib/toasts";
import { markDocument, measureSpec } from "../../editor/marks";
import type { EditorView } from "../../editor/model/view";
import { createEditorPlatform, resolveSource, probePlayable, type DesktopEditorPlatform, type Probe } from "./platform";

export const SAVED_IN = "The clip is saved, in this folder:";

export const OPENING = "Opening the clip…";

export interface OpenedClip {
  document: EditorView;
  platform: DesktopEditorPlatform;
}

interface Props {
  projectId: string;
  rank: number;
  onClose: () => void;
  /** Draws the open clip. */
  children: (opened: OpenedClip) => ReactNode;
  probe?: Probe;
}

interface Loaded {
  document: EditorView | null;
  failure: string | null;
  source: { url: string; unplayable: boolean };
}

const NOTHING_YET: Loaded = { document: null, failure: null, source: { url: "", unplayable: false } };
const quietly = (sent: Promise<unknown>) => void sent.catch(() => undefined);

export function EditorScreen({ projectId, rank, onClose, children, probe = probePlayable }: Props) {
  const [loaded, setLoaded] = useState<Loaded>(NOTHING_YET);

  useEffect(() => {
    let live = true;
    setLoaded(NOTHING_YET);
    // Leaves the trouble-opening marker until the clip has opened.
    quietly(opening_project(projectId));
    const spec = measureSpec(() => clip_spec(projectId, rank));
    const height = spec.then((document) => (document as unknown as EditorView).source?.height ?? null).catch(() => null);
    Promise.all([spec, Promise.all([project_source(projectId), height]).then(([found, tall]) => resolveSource(found, probe, tall))]).then(
      ([document, source]) => {
        if (!live) return;
        markDocument();
        setLoaded({ document: document as unknown as EditorView, failure: null, source });
        quietly(project_opened());
      },
      (failure: unknown) => {
        if (live) setLoaded((now) => ({ ...now, failure: errorText(failure) }));
      },
    );
    return () => {
      live = false;
    };
  }, [projectId, rank, probe]);

  const { source } = loaded;
  const platform = useMemo(
    () =>
      createEditorPlatform({
        projectId,
        rank,
        source,
        onDocument: (document) => setLoaded((now) => ({ ...now, document })),
        notice: (text) => notify("warning", text),
        savedIn: (folder) =>
          raiseToast("info", SAVED_IN, { description: breakablePath(folder), action: { label: "Copy the path", onClick: () => void copyText(folder) } }),
        onClose,
      }),
    [projectId, rank, source, onClose],
  );

  if (loaded.document === null) {
    return (
      <div className="editor-window editor-opening" data-testid="editor-opening">
        {loaded.failure === null ? (
          <p role="status">
            <Loader2 className="spin" size={16} aria-hidden /> {OPENING}
          </p>
        ) : (
          <p role="alert">{loaded.failure}</p>
        )}
      </div>
    );
  }
  return <>{children({ document: loaded.document, platform })}</>;
}
