// The selected-cut bar: how one piece arrives, its speed, its colour and its framing.
import { useRef, type ReactNode } from "react";
import { CUT_LAYOUTS, layoutInfo } from "../model/framing/layouts";
import { NEW_TRANSITION_MS, type SequenceClip } from "../model/timeline/pieces";
import { setPieceColour, setPieceFraming, setPieceSpeed, setPieceTransition } from "../model/timeline/edits";
import type { ColourGrade, PieceFraming } from "../model/view";
import { useEditing } from "../context/providers";
import { speedChoices } from "./range";
import { moveBetweenTabs } from "../../components/shared/tab_keys";
import { useWholeLines } from "./whole_lines";

export const TAB_TRANSITIONS = ["cut", "crossfade", "dip_to_black"] as const;
export const MORE_TRANSITIONS = ["wipe_left", "wipe_right", "slide_left", "slide_right", "slide_up", "circle_open", "zoom_in", "pixelize"] as const;
const LABELS: Record<string, string> = {
  cut: "Cut",
  crossfade: "Dissolve",
  dip_to_black: "To black",
  wipe_left: "Wipe left",
  wipe_right: "Wipe right",
  slide_left: "Slide left",
  slide_right: "Slide right",
  slide_up: "Slide up",
  circle_open: "Circle",
  zoom_in: "Zoom",
  pixelize: "Pixelate",
};
export const transitionName = (kind: string) => LABELS[kind] ?? kind.replace(/_/g, " ");

export const LOOKS = [
  { id: "none", label: "None" },
  { id: "warm", label: "Warm" },
  { id: "cool", label: "Cool" },
  { id: "mono", label: "Mono" },
  { id: "vivid", label: "Vivid" },
  { id: "film", label: "Film" },
];

/** Layouts a cut can show a video below in. */
const WITH_VIDEO_BELOW = new Set(["split_screen", "action_over_frame"]);

interface Props {
  piece: SequenceClip;
  pieces: readonly SequenceClip[];
  /** Runs a command of the catalogue for the piece; without it the bar edits the piece itself. */
  runCommand?: (id: string, target?: unknown) => void;
  commandRefusal?: (id: string, target?: unknown) => string | null;
  videoBelow?: (piece: SequenceClip) => ReactNode;
}

const signed = (n: number, digits: number) => `${n > 0 ? "+" : n < 0 ? "−" : ""}${Math.abs(n).toFixed(digits)}`;

export function SelectedCutBar({ piece, pieces, runCommand, commandRefusal, videoBelow }: Props) {
  const { store } = useEditing();
  const bar = useRef<HTMLDivElement>(null);
  // Never lower than its one row.
  useWholeLines(bar, 34);
  const target = { kind: "clip", id: piece.id };
  const why = (id: string) => commandRefusal?.(id, target) ?? null;
  const first = pieces[0]?.id === piece.id;
  const kind = piece.transition?.kind ?? "cut";
  const recording = piece.media === null;

  const sequence = (clips: SequenceClip[], describing: string, key?: string) => store.run({ kind: "sequence", clips, describing }, key);
  const setTransition = (next: string) => {
    if (next === kind) return;
    const transition = next === "cut" ? null : { kind: next, ms: piece.transition?.ms ?? NEW_TRANSITION_MS };
    if (runCommand) return runCommand(`timeline.clip.transition.${next}`, target);
    sequence(setPieceTransition(pieces, piece.id, transition), transition ? "adding a transition" : "removing a transition");
  };
  const setLength = (ms: number) =>
    sequence(setPieceTransition(pieces, piece.id, { kind: piece.transition?.kind ?? "crossfade", ms }), "adding a transition");
  const setSpeed = (speed: number) => {
    if (speed === piece.speed) return;
    if (runCommand) return runCommand(`timeline.clip.speed.${speed}`, target);
    sequence(setPieceSpeed(pieces, piece.id, speed), "changing a clip’s speed");
  };
  const setColour = (colour: ColourGrade) => sequence(setPieceColour(pieces, piece.id, colour), "grading a clip", `grading-${piece.id}`);
  const setLook = (look: string) => {
    if ((piece.colour.look ?? "none") === look) return;
    if (runCommand) return runCommand(`timeline.clip.look.${look}`, target);
    setColour({ ...piece.colour, look: look === "none" ? null : look });
  };
  const setFraming = (framing: PieceFraming) => sequence(setPieceFraming(pieces, piece.id, framing), "reframing a clip");
  const chooseFraming = (next: string) => {
    if (next === "layout") {
      if (runCommand) return runCommand("timeline.clip.layout.active_speaker", target);
      return setFraming({ kind: "layout", layout: "active_speaker", frame: null });
    }
    if (runCommand) return runCommand(`timeline.clip.framing.${next}`, target);
    setFraming(next === "fill" ? { kind: "fill", x: 0.5, y: 0.5 } : ({ kind: next } as PieceFraming));
  };
  const chooseLayout = (layout: string) => {
    if (runCommand) return runCommand(`timeline.clip.layout.${layout}`, target);
    setFraming({ kind: "layout", layout, frame: null });
  };

  const transitionWhy = why("timeline.clip.transition.crossfade");
  const speedWhy = why("timeline.clip.speed.1");
  const colourWhy = why("timeline.clip.look.none");
  const framingWhy = why("timeline.clip.framing.auto");
  const layoutWhy = why("timeline.clip.layout.active_speaker");
  const framings = [
    { id: "auto", label: recording ? "Tracked" : "Automatic" },
    ...(recording ? [{ id: "layout", label: "Layout" }] : []),
    { id: "fit", label: "Fit" },
    { id: "fill", label: "Fill" },
  ];
  const layout = piece.framing.kind === "layout" ? piece.framing.layout : null;
  const layouts = layout && !(CUT_LAYOUTS as readonly string[]).includes(layout) ? [...CUT_LAYOUTS, layout] : [...CUT_LAYOUTS];
  const colourSlider = (field: "exposure" | "contrast" | "saturation" | "warmth", label: string, min: number, max: number, step: number, read: (n: number) => string) => (
    <label key={field}>
      {label}
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={piece.colour[field]}
        disabled={colourWhy !== null}
        title={colourWhy ?? undefined}
        aria-valuetext={read(piece.colour[field])}
        onChange={(e) => setColour({ ...piece.colour, [field]: Number(e.target.value) })}
      />
      <output>{read(piece.colour[field])}</output>
    </label>
  );

  return (
    <div className="edtl-cut-bar" role="group" aria-label="Selected clip" ref={bar}>
      <div className="edtl-cut-group">
        <strong>Arrives</strong>
        {first ? (
          <span>First on the timeline</span>
        ) : (
          <>
            <span role="tablist" onKeyDown={moveBetweenTabs} aria-label="How this clip arrives">
              {[...TAB_TRANSITIONS, ...((TAB_TRANSITIONS as readonly string[]).includes(kind) ? [] : [kind])].map((k) => (
                <button
                  type="button"
                  role="tab"
                  key={k}
                  aria-selected={k === kind}
                  disabled={transitionWhy !== null}
                  title={transitionWhy ?? undefined}
                  onClick={() => setTransition(k)}
                >
                  {transitionName(k)}
                </button>
              ))}
            </span>
            <select aria-label="Another transition" value="" disabled={transitionWhy !== null} onChange={(e) => e.target.value && setTransition(e.target.value)}>
              <option value="">More…</option>
              {MORE_TRANSITIONS.filter((k) => k !== kind).map((k) => (
                <option key={k} value={k}>
                  {transitionName(k)}
                </option>
              ))}
            </select>
            {piece.transition && (
              <label>
                Transition length
                <input
                  type="range"
                  min={100}
                  max={2000}
                  step={100}
                  value={piece.transition.ms}
                  disabled={transitionWhy !== null}
                  aria-valuetext={`${(piece.transition.ms / 1000).toFixed(1)}s`}
                  onChange={(e) => setLength(Number(e.target.value))}
                />
                <output>{(piece.transition.ms / 1000).toFixed(1)}s</output>
              </label>
            )}
          </>
        )}
      </div>
      <div className="edtl-cut-group">
        <strong>Speed</strong>
        <select aria-label="Speed of this clip" value={String(piece.speed)} disabled={speedWhy !== null} title={speedWhy ?? undefined} onChange={(e) => setSpeed(Number(e.target.value))}>
          {speedChoices(piece.speed).map((s) => (
            <option key={s} value={String(s)}>
              {s}×
            </option>
          ))}
        </select>
      </div>
      <div className="edtl-cut-group">
        <strong>Colour</strong>
        <select aria-label="Look for this clip" value={piece.colour.look ?? "none"} disabled={colourWhy !== null} title={colourWhy ?? undefined} onChange={(e) => setLook(e.target.value)}>
          {LOOKS.map((l) => (
            <option key={l.id} value={l.id}>
              {l.label}
            </option>
          ))}
        </select>
        {colourSlider("exposure", "Exposure", -2, 2, 0.1, (n) => signed(n, 1))}
        {colourSlider("contrast", "Contrast", 0.5, 1.5, 0.05, (n) => n.toFixed(2))}
        {colourSlider("saturation", "Saturation", 0, 2, 0.05, (n) => n.toFixed(2))}
        {colourSlider("warmth", "Warmth", -1, 1, 0.05, (n) => signed(n, 2))}
        <span className="transcript-hint">The preview’s colour is close; Preview exactly shows it as it renders.</span>
      </div>
      <div className="edtl-cut-group">
        <strong>Framing</strong>
        <span role="tablist" onKeyDown={moveBetweenTabs} aria-label="How this clip is framed">
          {framings.map((f) => (
            <button
              type="button"
              role="tab"
              key={f.id}
              aria-selected={piece.framing.kind === f.id}
              disabled={(f.id === "layout" ? layoutWhy : framingWhy) !== null}
              title={(f.id === "layout" ? layoutWhy : framingWhy) ?? undefined}
              onClick={() => piece.framing.kind !== f.id && chooseFraming(f.id)}
            >
              {f.label}
            </button>
          ))}
        </span>
        {layout && (
          <select aria-label="Layout for this clip" value={layout} disabled={layoutWhy !== null} onChange={(e) => chooseLayout(e.target.value)}>
            {layouts.map((l) => (
              <option key={l} value={l} title={layoutInfo(l)?.hint}>
                {layoutInfo(l)?.label ?? l}
              </option>
            ))}
          </select>
        )}
        {layout && WITH_VIDEO_BELOW.has(layout) && videoBelow?.(piece)}
        {piece.framing.kind === "fill" &&
          (["x", "y"] as const).map((axis) => (
            <label key={axis}>
              {axis === "x" ? "Horizontal framing" : "Vertical framing"}
              <input
                type="range"
                min={0}
                max={1}
                step={0.05}
                value={piece.framing.kind === "fill" ? piece.framing[axis] : 0.5}
                disabled={framingWhy !== null}
                onChange={(e) => {
                  const was = piece.framing.kind === "fill" ? piece.framing : { x: 0.5, y: 0.5 };
                  setFraming({ kind: "fill", x: was.x, y: was.y, [axis]: Number(e.target.value) });
                }}
              />
            </label>
          ))}
      </div>
    </div>
  );
}
