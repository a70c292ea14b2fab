// The header's command buttons: Undo, Redo, "Preview exactly", Render and "Export Selected Clip",
// with their progress and failure lines.
import { Redo2, Undo2 } from "lucide-react";
import { useEditorState } from "../context/providers";
import { CommandButton } from "./button";
import { useCommandState } from "./provider";
import { reasonOf } from "./types";
import "./commands.css";

/** A fraction as a whole percentage, 0..100, with "%". */
export const percent = (fraction: number): string => `${Math.min(100, Math.max(0, Math.round(fraction * 100)))}%`;

function Progress({ fraction, label }: { fraction: number; label: string }) {
  return <progress className="command-progress" aria-label={label} max={1} value={Math.min(1, Math.max(0, fraction))} />;
}

export function RenderButton() {
  const runner = useCommandState();
  const state = useEditorState();
  const availability = runner.availability("project.render");
  if (availability.state === "hidden") return null;
  const rendering = state.busy === "rendering" || state.document.render.working;
  const fraction = rendering ? state.renderProgress : null;
  const text = rendering ? (fraction !== null ? `Rendering ${percent(fraction)}` : "Rendering…") : state.needsRender ? "Render" : "Rendered";
  return (
    <button
      type="button"
      className={state.needsRender && !rendering ? "button primary command-button" : "button command-button"}
      data-command="project.render"
      disabled={availability.state !== "available"}
      title={reasonOf(availability) ?? runner.label("project.render")}
      onClick={() => runner.run("project.render")}
    >
      {text}
      {fraction !== null && <Progress fraction={fraction} label="How far the render has got" />}
    </button>
  );
}

export function ExportButton() {
  const runner = useCommandState();
  const state = useEditorState();
  const availability = runner.availability("project.exportSelection");
  if (availability.state === "hidden") return null;
  const exporting = state.busy === "exporting";
  const fraction = exporting ? state.exportProgress : null;
  const text = exporting ? (fraction !== null ? `Exporting ${percent(fraction)}` : "Exporting…") : "Export Selected Clip";
  return (
    <button
      type="button"
      className="button command-button"
      data-command="project.exportSelection"
      disabled={availability.state !== "available"}
      title={reasonOf(availability) ?? "Export Selected Clip"}
      onClick={() => runner.run("project.exportSelection")}
    >
      {text}
      {fraction !== null && <Progress fraction={fraction} label="How far the export has got" />}
    </button>
  );
}

/** The header's command buttons, in header order. */
export function HeaderCommands() {
  return (
    <>
      <CommandButton id="project.undo" className="icon-button">
        <Undo2 size={16} aria-hidden />
      </CommandButton>
      <CommandButton id="project.redo" className="icon-button">
        <Redo2 size={16} aria-hidden />
      </CommandButton>
      <CommandButton id="project.preview" />
      <RenderButton />
      <ExportButton />
    </>
  );
}

/** Render and export failures, shown below the header. */
export function HeaderFailures() {
  const state = useEditorState();
  return (
    <>
      {state.renderFailure && (
        <span className="command-failure" role="alert">
          {state.renderFailure}
        </span>
      )}
      {state.exportFailure && (
        <span className="command-failure" role="alert">
          {state.exportFailure}
        </span>
      )}
    </>
  );
}
