// The Framing panel: the clip's shape, its layout, framing by hand and its positions, and the guides.
import { Loader2 } from "lucide-react";
import { useState } from "react";
import { LAYOUTS, layoutInfo } from "../model/framing/layouts";
import { removeKeyframe, setKeyframePunch, setManualZoom } from "../model/framing/manual";
import { showsFiller } from "../model/framing/preview";
import { currentZoom } from "../model/framing/window";
import { clipTimeOf } from "../model/follow/views";
import { formatTimecode } from "../model/timeline/time";
import type { EditorView, ManualFraming } from "../model/view";
import { usePlayer } from "../context/player";
import type { Guide } from "../storage/settings";
import { useEditing, useEditorState } from "../context/providers";
import { CommandButton, editingRefusal, reasonOf, type CommandsLike } from "../kits/controls";
import {
  banner,
  DERIVING,
  extras,
  handStatus,
  NOTES,
  punchRoom,
  splitBoxText,
  standingNote,
  zoomRefusal,
} from "./texts";
import { VideoBelow } from "./video_below";

const GUIDE_TEXTS: [Guide, string][] = [
  ["platform", "Where feeds put their buttons"],
  ["safeAreas", "Action and title safe areas"],
  ["thirds", "Thirds grid"],
  ["grid", "Grid"],
  ["centre", "Centre lines"],
];

const SHAPE_NAMES: Record<string, string> = { "9:16": "Vertical", "4:5": "Portrait", "1:1": "Square", "16:9": "Landscape" };

const handOf = (view: EditorView): ManualFraming =>
  view.frame.manual ?? { zoom: currentZoom(view.frame, view.source), keyframes: [], automatic: view.frame.layout };

interface Props {
  commands: CommandsLike;
  /** The layouts this screen offers; every layout when absent. */
  layouts?: readonly string[];
}

export function FramingPanel({ commands, layouts = LAYOUTS.map((l) => l.id) }: Props) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const [asked, setAsked] = useState<string | null>(null);
  const { view } = state;
  const { frame } = view;
  const manual = frame.manual;
  const following = !!view.follow;
  const refusal = editingRefusal(state);
  const rate = view.source.frameRate;

  const shown = banner({
    asked,
    undoing: state.undoing,
    canUndo: state.canUndo,
    deriving: state.deriving,
    handFraming: !!manual,
    layout: frame.layout,
  });
  const cutsOwnLayout = view.sequence.some((p) => p.framing.kind === "layout");
  const chooserShown =
    !manual && !following && showsFiller(frame.layout) && (state.document.frame.layout === frame.layout || !!frame.filler);

  const hand = handOf(view);
  const zoomRefused = !view.capabilities.rerenderable ? "This clip was made on another machine, and is edited there." : zoomRefusal(view);
  const setZoom = (zoom: number) => {
    const from = store.coalescingFrom("framing-zoom") ?? state.view;
    store.run({ kind: "framing", framing: setManualZoom(handOf(from), zoom), describing: "zooming the framing" }, "framing-zoom");
  };
  const keyframes = manual ? [...manual.keyframes].sort((a, b) => a.sourceMs - b.sourceMs) : [];
  const room = punchRoom(hand.zoom);

  const chooseLayout = (id: string) => {
    if (commands.run(`framing.layout.${id}`)) setAsked(id);
  };

  return (
    <div className="framing-panel tool-panel">
      <section aria-label="Shape">
        <h3>Shape</h3>
        <p>
          {frame.aspectRatio}
          {SHAPE_NAMES[frame.aspectRatio] ? ` · ${SHAPE_NAMES[frame.aspectRatio]}` : ""}
        </p>
        <p className="hint">
          {view.capabilities.canChangeAspectRatio
            ? "Changing this re-decides the framing."
            : "Which shapes a moment is rendered in is chosen when the run is set up. Every one it was rendered in is edited on its own."}
        </p>
      </section>

      <section aria-label="Layout">
        <h3>
          Layout {state.deriving ? <Loader2 className="spin" size={14} aria-label="Working out the framing" /> : null}
        </h3>
        <div className="layout-choices">
          {layouts.map((id) => {
            const info = layoutInfo(id);
            const availability = commands.availability(`framing.layout.${id}`);
            if (availability.state === "hidden") return null;
            const reason = reasonOf(availability);
            return (
              <button
                key={id}
                type="button"
                aria-pressed={!manual && !following && frame.layout === id}
                title={reason ?? info?.hint}
                disabled={reason !== null}
                onClick={() => chooseLayout(id)}
              >
                <span className={`layout-icon layout-icon-${id}`} aria-hidden />
                {info?.label ?? id}
              </button>
            );
          })}
        </div>
        {shown ? (
          <div className="framing-banner" role="status">
            {shown.deriving ? (
              <p>
                <Loader2 className="spin" size={14} aria-hidden /> {DERIVING}
              </p>
            ) : (
              <p>{shown.text}</p>
            )}
            <button type="button" onClick={() => setAsked(null)}>
              Keep it
            </button>
            <button
              type="button"
              onClick={() => {
                store.undo();
                setAsked(null);
              }}
            >
              Put it back
            </button>
          </div>
        ) : (
          <>
            {standingNote(frame) && !manual && !following ? <p className="hint">{standingNote(frame)}</p> : null}
            <p className="hint">{following ? NOTES.following : manual ? NOTES.byHand : NOTES.engine}</p>
          </>
        )}
        {cutsOwnLayout ? <p className="hint">{NOTES.cutsKeep}</p> : null}
        {chooserShown ? <VideoBelow commands={commands} /> : null}
        {shown && !shown.deriving && shown.splitFellBack && !manual ? (
          <div className="framing-split-box" role="note">
            <p>{splitBoxText(frame.layout)}</p>
            <VideoBelow commands={commands} forSplit />
          </div>
        ) : null}
      </section>

      <section aria-label="By hand">
        <h3>By hand</h3>
        <p role="status">{handStatus(view)}</p>
        {cutsOwnLayout ? <p className="hint">{NOTES.appliesToCuts}</p> : null}
        <div className="button-row">
          <CommandButton commands={commands} id="framing.byHand">
            {state.reframing ? "Done" : "Frame by hand"}
          </CommandButton>
          <CommandButton commands={commands} id="framing.keepHere">
            Keep here
          </CommandButton>
          <CommandButton commands={commands} id="framing.restore">
            Let the engine frame it
          </CommandButton>
        </div>
        <label className="slider" title={zoomRefused ?? undefined}>
          Zoom <output>{hand.zoom.toFixed(2)}×</output>
          <input
            type="range"
            aria-label="Zoom"
            min={1}
            max={4}
            step={0.05}
            value={hand.zoom}
            disabled={zoomRefused !== null || refusal !== null}
            onChange={(event) => setZoom(Number(event.target.value))}
          />
        </label>
        {zoomRefused ? <p className="command-reason">{zoomRefused}</p> : null}
      </section>

      {manual && keyframes.length ? (
        <section aria-label="Framing positions">
          <h3>Framing positions</h3>
          <ol className="framing-positions">
            {keyframes.map((k) => {
              const index = manual.keyframes.indexOf(k);
              const at = clipTimeOf(view, k.sourceMs);
              const moment = at === null ? "Cut out" : formatTimecode(at, rate);
              return (
                <li key={k.sourceMs}>
                  <button
                    type="button"
                    disabled={at === null}
                    title={at === null ? NOTES.cutOut : "Go to this moment"}
                    onClick={() => at !== null && player.seek(at)}
                  >
                    {moment}
                  </button>
                  <span>
                    {Math.round(k.x * 100)}%, {Math.round(k.y * 100)}%
                  </span>
                  <button
                    type="button"
                    aria-label="Remove this position"
                    title="Remove this position"
                    disabled={refusal !== null}
                    onClick={() => store.run({ kind: "framing", framing: removeKeyframe(manual, index), describing: "removing a framing position" })}
                  >
                    ×
                  </button>
                  <label className="slider" title={refusal ?? ("refused" in room ? room.refused : undefined)}>
                    Punch <output>{k.punch.toFixed(2)}×</output>
                    <input
                      type="range"
                      aria-label={`Punch-in at ${moment}`}
                      min={1}
                      max={"max" in room ? room.max : 1}
                      step={0.05}
                      value={k.punch}
                      disabled={refusal !== null || "refused" in room}
                      onChange={(event) =>
                        store.run(
                          { kind: "framing", framing: setKeyframePunch(manual, index, Number(event.target.value)), describing: "punching in" },
                          `framing-punch-${k.sourceMs}`,
                        )
                      }
                    />
                  </label>
                  {refusal ?? ("refused" in room ? room.refused : null) ? (
                    <p className="command-reason">{refusal ?? ("refused" in room ? room.refused : "")}</p>
                  ) : null}
                </li>
              );
            })}
          </ol>
        </section>
      ) : null}

      <section aria-label="Guides">
        <h3>Guides</h3>
        {GUIDE_TEXTS.map(([guide, text]) => (
          <label key={guide} className="checkbox">
            <input
              type="checkbox"
              checked={!!state.preferences.guides[guide]}
              onChange={() => commands.run(`view.guides.${guide}`)}
            />
            {text}
          </label>
        ))}
        <p className="hint">{NOTES.guidance}</p>
      </section>

      {(extras(frame).subjectCoverage ?? 0) > 0 ? (
        <p className="hint">Somebody is on screen for {Math.round((extras(frame).subjectCoverage ?? 0) * 100)}% of this clip.</p>
      ) : null}
    </div>
  );
}
