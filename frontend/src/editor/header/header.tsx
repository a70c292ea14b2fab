// The editor's header: back, the clip's title, its score, what the editor is working out and
// the save state. The command buttons sit in the slot given by `commands`.
import { ArrowLeft, Loader2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState, SaveState } from "../context/state";

export const DERIVING = "Working out what that change means.";
export const YOUR_VIDEO = "Your video";

export const SAVE_LABELS: Readonly<Record<SaveState, string>> = {
  saved: "Saved",
  saving: "Saving…",
  unsaved: "Unsaved changes",
  recovery: "Unsaved work found",
  failed: "Save failed — retry",
  offline: "Offline — kept here",
  conflict: "Changed elsewhere",
};

export const clipName = (title: string | null, rank: number) => (title && title.trim() ? title : `Clip ${rank}`);

/** The score with two decimals, emphasised from 0.7 up. */
export function scoreBadge(score: number): { text: string; high: boolean } {
  return { text: score.toFixed(2), high: score >= 0.7 };
}

function SaveIndicator({ state, retry }: { state: EditorState; retry: () => void }) {
  const label = SAVE_LABELS[state.save];
  const title = state.failure ?? undefined;
  if (state.save === "failed" || state.save === "offline") {
    return (
      <button type="button" className="button editor-save editor-save-retry" title={title} onClick={retry}>
        {label}
      </button>
    );
  }
  return (
    <span className={`editor-save editor-save-${state.save}`} role="status" title={title}>
      {label}
    </span>
  );
}

function TitleField({ state, run }: { state: EditorState; run: (title: string | null) => void }) {
  const { title, rank } = state.view.clip;
  const [editing, setEditing] = useState<string | null>(null);
  if (editing === null) {
    return (
      <button type="button" className="editor-title" title="Rename this clip" onClick={() => setEditing(title ?? "")}>
        {clipName(title, rank)}
      </button>
    );
  }
  const leave = (text: string) => {
    setEditing(null);
    const next = text.trim() ? text : null;
    if (next !== (title ?? null)) run(next);
  };
  return (
    <input
      className="input editor-title-field"
      aria-label="Clip title"
      placeholder={`Clip ${rank}`}
      autoFocus
      value={editing}
      onChange={(event) => setEditing(event.target.value)}
      onBlur={(event) => leave(event.target.value)}
      onKeyDown={(event) => {
        if (event.key === "Enter") {
          event.preventDefault();
          event.currentTarget.blur();
        } else if (event.key === "Escape") {
          event.preventDefault();
          event.stopPropagation();
          setEditing(null);
        }
      }}
    />
  );
}

interface Props {
  /** Leaves the editor once the pending change has been sent. */
  onBack: () => void;
  /** The command buttons of the header. */
  commands?: ReactNode;
}

export function EditorHeader({ onBack, commands }: Props) {
  const { store } = useEditing();
  const state = useEditorState();
  const { view } = state;
  const { clip } = view;
  const back = () => {
    store.flush();
    onBack();
  };
  const rename = (title: string | null) =>
    store.run({ kind: "wording", title, description: clip.description, hashtags: clip.hashtags });
  const score = view.origin !== "manual_upload" && clip.scored ? scoreBadge(clip.score) : null;
  return (
    <header className="editor-header">
      <button type="button" className="button ghost" onClick={back}>
        <ArrowLeft size={16} aria-hidden /> Back
      </button>
      <TitleField key={`${clip.id}:${clip.title ?? ""}`} state={state} run={rename} />
      {view.origin === "manual_upload" ? (
        <span className="badge editor-origin">{YOUR_VIDEO}</span>
      ) : (
        score && (
          <span className={`badge editor-score${score.high ? " editor-score-high" : ""}`} title="Score">
            {score.text}
          </span>
        )
      )}
      {state.deriving && (
        <span className="editor-deriving" role="status" title={DERIVING}>
          <Loader2 className="spin" size={14} aria-hidden /> <span className="editor-deriving-text">{DERIVING}</span>
        </span>
      )}
      <span className="editor-header-gap" />
      <SaveIndicator state={state} retry={() => store.flush()} />
      {commands}
    </header>
  );
}
