// The source section both project screens share: where the recording comes from, the file panel
// and the list of picked files.
import type { ReactNode } from "react";
import { FileVideo, FolderOpen, HardDrive, Link2, Library, ShieldCheck, Sparkles, Upload, X } from "lucide-react";
import { open_dialog } from "../../lib/bridge/framework";
import { inspect_source } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { fileTitle, type SourceKind } from "../../lib/new_project";
import type { JsonObject, SourceInspection } from "../../lib/types";
import "./new_project.css";
import { PointRow, type Point } from "../../components/shared/point_row";

export const DIALOG_TITLE = "Choose a recording";
export const VIDEO_FILTER = { name: "Video", extensions: ["mp4", "mov", "m4v", "webm", "mkv"] };

/** The native open dialog for videos: the paths chosen, none when cancelled. */
export async function chooseVideos(multiple: boolean): Promise<string[]> {
  const picked = await open_dialog({ multiple, title: DIALOG_TITLE, filters: [VIDEO_FILTER] });
  const paths = Array.isArray(picked) ? picked : picked === null ? [] : [picked];
  return paths.filter((p): p is string => typeof p === "string" && p !== "");
}

const inspection = (answer: unknown): SourceInspection | null => {
  if (typeof answer !== "object" || answer === null) return null;
  const a = answer as JsonObject;
  return {
    duration_ms: typeof a.duration_ms === "number" ? a.duration_ms : null,
    frame_rate: typeof a.frame_rate === "number" ? a.frame_rate : null,
    refused: typeof a.refused === "string" && a.refused !== "" ? a.refused : null,
  };
};

/** A picked file as a run would take it: what the engine read, or the sentence refusing it. */
export interface Admission {
  path: string;
  inspection: SourceInspection | null;
  /** "Couldn't add {title}. {why}" when the file can't become a project's source. */
  refusal: string | null;
}

/** Every path checked with `inspect_source` at once, as `create_project` checks it: a file the engine
 * refuses, or that could not be looked at, is refused with its sentence. */
export function admitFiles(paths: string[]): Promise<Admission[]> {
  const refusal = (path: string, why: string) => `Couldn't add ${fileTitle(path)}. ${why}`;
  return Promise.all(
    paths.map((path) =>
      inspect_source(path).then(
        (answer) => {
          const read = inspection(answer);
          return { path, inspection: read, refusal: read?.refused ? refusal(path, read.refused) : null };
        },
        (failure) => ({ path, inspection: null, refusal: refusal(path, errorText(failure)) }),
      ),
    ),
  );
}

/** The refusals of the files picked, shown where they were chosen. */
export function Refusals(props: { lines: string[] }) {
  if (props.lines.length === 0) return null;
  return (
    <p className="error-text small" role="alert" data-testid="refusals">
      {props.lines.join(" ")}
    </p>
  );
}

const KINDS: [SourceKind, string, string, typeof Upload][] = [
  ["file", "Import a file", "From this computer", Upload],
  ["link", "Import from link", "YouTube, Vimeo, etc.", Link2],
  ["library", "Import from media", "Your existing assets", Library],
];

export function SourceCard(props: { description: ReactNode; kind: SourceKind; onKind: (kind: SourceKind) => void; children: ReactNode }) {
  return (
    <section className="card new-step" aria-labelledby="source-title" data-testid="source-section">
      <header className="step-header">
        <span className="step-number" aria-hidden>
          1
        </span>
        <div>
          <h2 id="source-title">Source</h2>
          <p className="muted small">{props.description}</p>
        </div>
      </header>
      <div className="source-kinds" role="radiogroup" aria-label="Where the recording comes from">
        {KINDS.map(([value, label, hint, Icon]) => (
          <button
            key={value}
            type="button"
            role="radio"
            aria-checked={props.kind === value}
            className={`source-kind${props.kind === value ? " chosen" : ""}`}
            data-testid={`source-${value}`}
            onClick={() => props.onKind(value)}
          >
            <Icon size={18} aria-hidden />
            <span className="source-kind-label">{label}</span>
            <span className="muted small">{hint}</span>
          </button>
        ))}
      </div>
      {props.children}
    </section>
  );
}

const FILE_POINTS: Point[] = [
  ["Wide format support", "MP4, MOV, WebM, MKV", FileVideo],
  ["Easy to get started", "Choose a file to begin", Sparkles],
  ["Your own workspace", "Files stay in your library", HardDrive],
  ["Original recording", "Your source stays intact", ShieldCheck],
];

export function FilePanel(props: { several: boolean; onChoose: () => void; children?: ReactNode }) {
  return (
    <div className="file-panel" data-testid="file-panel">
      <div className="file-drop">
        <FolderOpen size={28} aria-hidden className="file-drop-icon" />
        <h3>
          Choose your <span className="accent-text">video file</span>
        </h3>
        <p className="muted small">Choose a video on this computer to get started.</p>
        <button type="button" className="button primary" data-testid="choose-file" onClick={props.onChoose}>
          Choose a file
        </button>
        <p className="muted small">
          Supports MP4, MOV, WebM or MKV.
          {props.several && (
            <>
              <br />
              Choose several to process them all with these settings.
            </>
          )}
        </p>
      </div>
      {props.children}
      <PointRow points={FILE_POINTS} />
    </div>
  );
}

export function PickedFiles(props: { paths: string[]; onRemove: (path: string) => void }) {
  if (props.paths.length === 0) return null;
  return (
    <ul className="picked-files" data-testid="picked-files">
      {props.paths.map((path) => {
        const name = path.split(/[\\/]/).filter(Boolean).pop() ?? path;
        return (
          <li key={path}>
            <FileVideo size={14} aria-hidden />
            <span className="picked-name" title={path}>
              {name}
            </span>
            <button
              type="button"
              className="icon-button picked-remove"
              aria-label={`Take ${name} off the list`}
              onClick={() => props.onRemove(path)}
            >
              <X size={14} aria-hidden />
            </button>
          </li>
        );
      })}
    </ul>
  );
}
