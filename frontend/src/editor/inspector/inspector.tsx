// Tool "inspector" ("Properties"): shows and changes what is selected, or describes the clip.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { LayerControls } from "../audio/audio_panel";
import { LAYER_BUTTONS } from "../audio/layers";
import { CommandButton } from "../commands/button";
import { editingHeld, kindOfId, lockSentence, selectedIds } from "../commands/context";
import { useCommandState } from "../commands/provider";
import { reasonOf, type CommandTarget } from "../commands/types";
import { laneOfOverlay, OverlayControls } from "../kits/looks/overlay_controls";
import { categoryLabel, hasState, markerTitle } from "../markers/markers";
import { CUT_LAYOUTS, layoutLabel } from "../model/framing/layouts";
import { movePhraseTo } from "../model/timeline/captions";
import { clip_length, piecesOf, type SequenceClip } from "../model/timeline/pieces";
import { formatTimecode, parseTimecode } from "../model/timeline/time";
import type { EditorView, Marker, Overlay, SoundLayer } from "../model/view";
import { LineEditor } from "../overlays/text_panel";
import { usePlayhead } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState } from "../context/state";
import { SelectedCutBar } from "../timeline/cut_bar";
import { DEFAULT_TEXT_LOOK } from "../kits/typefaces/typefaces";
import { MarkerNotes } from "./marker_notes";
import { agreed, lockedNote, moveRefusalText, severalHeading } from "./summary";
import "../markers/markers.css";
import "./inspector.css";

export const NOTHING_SELECTED =
  "Select a clip, a caption, a line of text, footage or a marker on the timeline or the canvas to change it here. Shift-click to select several.";

const seconds = (ms: number) => `${(Math.max(0, ms) / 1000).toFixed(1)} s`;
const fileName = (path: string | null): string | null => (path ? (path.split(/[\\/]/).pop() ?? null) || null : null);

function Facts({ rows }: { rows: [string, ReactNode][] }) {
  return (
    <dl>
      {rows.map(([term, value]) => (
        <div key={term} style={{ display: "contents" }}>
          <dt>{term}</dt>
          <dd>{value}</dd>
        </div>
      ))}
    </dl>
  );
}

export function InspectorPanel() {
  const state = useEditorState();
  const view = state.view;
  const clips = useMemo(() => piecesOf(view), [view]);
  const chosen = selectedIds(state)
    .map((id) => ({ id, kind: kindOfId(view, clips, id) }))
    .filter((c): c is { id: string; kind: NonNullable<typeof c.kind> } => c.kind !== null);
  const phrases = chosen.filter((c) => c.kind === "phrase");
  const things = chosen.filter((c) => c.kind !== "phrase");

  let body: ReactNode;
  if (things.length === 0) {
    if (phrases.length === 1) body = <CaptionView key={phrases[0].id} index={Number(phrases[0].id.slice(7))} />;
    else if (phrases.length > 1)
      body = (
        <>
          <h3>{phrases.length} captions</h3>
          <p className="muted">Select one to type when it starts.</p>
        </>
      );
    else body = <ThisClip view={view} />;
  } else if (things.length === 1) {
    const { id, kind } = things[0];
    if (kind === "clip") body = <PieceView piece={clips.find((c) => c.id === id)!} pieces={clips} />;
    else if (kind === "overlay") body = <OverlayView overlay={view.overlays.find((o) => o.id === id)!} />;
    else if (kind === "layer") body = <LayerView layer={view.audio.layers.find((l) => l.id === id)!} />;
    else body = <MarkerView marker={view.markers.find((m) => m.id === id)!} />;
  } else {
    body = <SeveralView ids={things.map((t) => t.id)} clips={clips} />;
  }
  return <div className="editor-side-panel inspector-panel" data-testid="inspector-panel">{body}</div>;
}

function ThisClip({ view }: { view: EditorView }) {
  const on = view.overlays.length;
  return (
    <>
      <h3>This clip</h3>
      <Facts
        rows={[
          ["Runs", formatTimecode(clip_length(view), view.source.frameRate)],
          ["Shape", view.frame.aspectRatio],
          ["Framing", view.frame.manual ? "Set by hand" : layoutLabel(view.frame.layout)],
          ["Captions", view.captions.enabled ? "On" : "Off"],
          ["On top", on === 0 ? "Nothing" : `${on} ${on === 1 ? "thing" : "things"}`],
        ]}
      />
      <p className="muted">{NOTHING_SELECTED}</p>
    </>
  );
}

function captionsRefusal(state: EditorState): string | null {
  const held = editingHeld(state);
  if (held) return reasonOf(held);
  return state.locked.includes("captions") ? lockSentence(["captions"]) : null;
}

function CaptionView({ index }: { index: number }) {
  const state = useEditorState();
  const { store } = useEditing();
  const view = state.view;
  const frameRate = view.source.frameRate;
  const phrase = view.captions.phrases[index];
  const start = phrase?.words[0]?.range.start ?? phrase?.range.start ?? 0;
  const end = phrase?.words.at(-1)?.range.end ?? phrase?.range.end ?? 0;
  const [typed, setTyped] = useState(formatTimecode(start, frameRate));
  const [why, setWhy] = useState<string | null>(null);
  useEffect(() => setTyped(formatTimecode(start, frameRate)), [start, frameRate]);
  if (!phrase) return null;
  const refusal = captionsRefusal(state);

  const apply = () => {
    const at = parseTimecode(typed, frameRate);
    setTyped(formatTimecode(start, frameRate));
    if (at === null) return;
    const moved = movePhraseTo(view.captions.phrases, index, at, clip_length(view), frameRate);
    if (!Array.isArray(moved)) {
      setWhy(moveRefusalText(moved, frameRate));
      return;
    }
    setWhy(null);
    if (moved.length) store.run({ kind: "batch", describing: "moving a caption", commands: moved });
  };

  return (
    <>
      <h3>Caption</h3>
      <p className="note">{phrase.words.map((w) => w.text).join(" ")}</p>
      <label>
        Starts
        <input
          value={typed}
          disabled={refusal !== null}
          title={refusal ?? undefined}
          onChange={(event) => setTyped(event.target.value)}
          onBlur={apply}
          onKeyDown={(event) => {
            if (event.key === "Enter") apply();
          }}
        />
      </label>
      {why && (
        <p role="status" className="wrong">
          {why}
        </p>
      )}
      <Facts
        rows={[
          ["Ends", formatTimecode(end, frameRate)],
          ["Lasts", seconds(end - start)],
        ]}
      />
    </>
  );
}

function PieceView({ piece, pieces }: { piece: SequenceClip; pieces: SequenceClip[] }) {
  const runner = useCommandState();
  const view = useEditorState().view;
  const frameRate = view.source.frameRate;
  const target: CommandTarget = { kind: "clip", id: piece.id };
  return (
    <>
      <h3>Clip</h3>
      <Facts
        rows={[
          ["From the recording", formatTimecode(piece.sourceStartMs, frameRate)],
          ["To", formatTimecode(piece.sourceEndMs, frameRate)],
          ["Plays at", `${piece.speed}×`],
          ["Lasts", seconds(piece.timelineEndMs - piece.timelineStartMs)],
        ]}
      />
      <SelectedCutBar
        piece={piece}
        pieces={pieces}
        runCommand={(id, t) => runner.run(id, (t as CommandTarget | undefined) ?? target)}
        commandRefusal={(id, t) => {
          const availability = runner.availability(id, (t as CommandTarget | undefined) ?? target);
          return availability.state === "available" ? null : (reasonOf(availability) ?? "Not available here.");
        }}
      />
      <div className="buttons">
        <CommandButton id="timeline.clip.split" target={target} />
        <CommandButton id="edit.duplicate" target={target} />
        <CommandButton id="edit.delete" target={target} />
      </div>
    </>
  );
}

function OverlayView({ overlay }: { overlay: Overlay }) {
  if (overlay.kind === "text")
    return (
      <>
        <h3>Text</h3>
        <LineEditor overlayId={overlay.id} />
      </>
    );
  const video = overlay.kind === "video";
  const name = fileName(overlay.path) ?? (video ? "Footage" : "Picture");
  return (
    <>
      <h3>
        {video ? "B-roll" : "Image"} · {name}
      </h3>
      <OverlayControls overlayId={overlay.id} />
    </>
  );
}

const layerLane = (kind: string) => (kind === "voiceover" ? "voiceover" : kind === "music" ? "music" : "sfx");

function LayerView({ layer }: { layer: SoundLayer }) {
  const state = useEditorState();
  const { store } = useEditing();
  const playhead = usePlayhead();
  const view = state.view;
  const lane = layerLane(layer.kind);
  const kind = LAYER_BUTTONS[layer.kind as keyof typeof LAYER_BUTTONS] ?? LAYER_BUTTONS.effect;
  const layers = view.audio.layers;
  return (
    <>
      <h3>
        {kind} · {fileName(layer.path) ?? "Sound"}
      </h3>
      <LayerControls
        view={view}
        layer={layer}
        playhead={playhead}
        lock={state.locked.includes(lane) ? lockSentence([lane]) : null}
        change={(next, describing, key) =>
          store.run({ kind: "audioLayers", layers: layers.map((l) => (l.id === next.id ? next : l)), describing }, key)
        }
        remove={() => {
          store.run({ kind: "audioLayers", layers: layers.filter((l) => l.id !== layer.id), describing: "taking sound off" });
          store.select({ kind: "none" });
        }}
      />
    </>
  );
}

function MarkerView({ marker }: { marker: Marker }) {
  const view = useEditorState().view;
  const frameRate = view.source.frameRate;
  const target: CommandTarget = { kind: "marker", id: marker.id };
  const rows: [string, ReactNode][] = [
    ["Name", marker.name.trim() || "Unnamed"],
    ["For", categoryLabel(marker.category)],
    ["At", formatTimecode(marker.atMs, frameRate)],
  ];
  if (marker.durationMs > 0) rows.push(["Lasts", seconds(marker.durationMs)]);
  if (hasState(marker)) rows.push(["State", marker.resolved ? "Resolved" : "Open"]);
  return (
    <>
      <h3 title={markerTitle(marker)}>Marker</h3>
      <Facts rows={rows} />
      {marker.description.trim() && <p className="note">{marker.description}</p>}
      <div className="buttons">
        <CommandButton id="marker.edit" target={target} />
        <CommandButton id="marker.resolve" target={target} />
        <CommandButton id="edit.delete" target={target} />
      </div>
      <MarkerNotes marker={marker} />
    </>
  );
}

const FRAMING_BUTTONS = [
  ["auto", "Automatic"],
  ["fit", "Fit"],
  ["fill", "Fill"],
] as const;

function SeveralView({ ids, clips }: { ids: string[]; clips: SequenceClip[] }) {
  const state = useEditorState();
  const { store } = useEditing();
  const runner = useCommandState();
  const view = state.view;
  const chosen = new Set(ids);
  const pieces = clips.filter((c) => chosen.has(c.id));
  const overlays = view.overlays.filter((o) => chosen.has(o.id));
  const free = overlays.filter((o) => !state.locked.includes(laneOfOverlay(o.kind)));
  const texts = free.filter((o) => o.kind === "text");
  const held = !view.capabilities.rerenderable;
  const target: CommandTarget = { kind: "items", ids };
  const pieceTarget: CommandTarget = { kind: "items", ids: pieces.map((p) => p.id) };

  const setFree = (change: (o: Overlay) => Overlay, describing: string, key?: string) => {
    const ours = new Set(free.map((o) => o.id));
    store.run({ kind: "overlays", overlays: view.overlays.map((o) => (ours.has(o.id) ? change(o) : o)), describing }, key);
  };
  const setTexts = (change: (o: Overlay) => Overlay, describing: string, key?: string) =>
    setFree((o) => (o.kind === "text" ? change(o) : o), describing, key);
  const lookOf = (o: Overlay) => ({ ...DEFAULT_TEXT_LOOK, ...(o.look ?? {}) });

  const opacity = agreed(free.map((o) => Math.round(o.opacity * 100)));
  const size = agreed(texts.map((o) => Math.round((o.size ?? 0.06) * 100)));
  const colour = agreed(texts.map((o) => (o.color ?? "#ffffff").toLowerCase()));
  const pressed = (values: boolean[]) => (values.every(Boolean) ? true : values.some(Boolean) ? "mixed" : false);
  const heavy = pressed(texts.map((o) => lookOf(o).bold));
  const capitals = pressed(texts.map((o) => lookOf(o).uppercase));
  const lockedCount = overlays.length - free.length;
  const recordingPieces = pieces.filter((p) => p.media === null);

  return (
    <>
      <h3>
        {severalHeading({
          clips: pieces.length,
          overlayKinds: overlays.map((o) => o.kind),
          layers: view.audio.layers.filter((l) => chosen.has(l.id)).length,
          markers: view.markers.filter((m) => chosen.has(m.id)).length,
        })}
      </h3>
      {lockedCount > 0 && <p className="muted">{lockedNote(lockedCount)}</p>}
      {free.length > 0 && (
        <label>
          Opacity {opacity === null ? "Mixed" : `${opacity}%`}
          <input
            type="range"
            min={0}
            max={100}
            step={1}
            disabled={held}
            value={opacity ?? 100}
            onChange={(event) => setFree((o) => ({ ...o, opacity: Number(event.target.value) / 100 }), "fading overlays", "several-opacity")}
          />
        </label>
      )}
      {texts.length > 0 && (
        <>
          <label>
            Text size {size === null ? "Mixed" : `${size}%`}
            <input
              type="range"
              min={2}
              max={20}
              step={1}
              disabled={held}
              value={size ?? 6}
              onChange={(event) => setTexts((o) => ({ ...o, size: Number(event.target.value) / 100 }), "resizing text", "several-size")}
            />
          </label>
          <label>
            Text colour {colour === null ? "Mixed" : ""}
            <input
              type="color"
              disabled={held}
              value={colour ?? "#ffffff"}
              onChange={(event) => setTexts((o) => ({ ...o, color: event.target.value }), "colouring text", "several-colour")}
            />
          </label>
          <div className="buttons">
            <button
              type="button"
              className="button"
              aria-pressed={heavy}
              disabled={held}
              onClick={() => setTexts((o) => ({ ...o, look: { ...lookOf(o), bold: heavy !== true } }), "setting text heavier")}
            >
              Heavy
            </button>
            <button
              type="button"
              className="button"
              aria-pressed={capitals}
              disabled={held}
              onClick={() => setTexts((o) => ({ ...o, look: { ...lookOf(o), uppercase: capitals !== true } }), "setting text in capitals")}
            >
              Capitals
            </button>
          </div>
        </>
      )}
      {pieces.length > 1 && (
        <>
          <h3>Framing</h3>
          <div className="buttons">
            {FRAMING_BUTTONS.map(([id, label]) => {
              const availability = runner.availability(`timeline.clip.framing.${id}`, pieceTarget);
              const reason = reasonOf(availability);
              return (
                <button
                  key={id}
                  type="button"
                  className="button"
                  aria-pressed={runner.checked(`timeline.clip.framing.${id}`, pieceTarget) ?? undefined}
                  disabled={held || availability.state !== "available"}
                  title={reason ? `${label} framing for the selected clips: ${reason}` : `${label} framing for the selected clips`}
                  onClick={() => runner.run(`timeline.clip.framing.${id}`, pieceTarget)}
                >
                  {label}
                </button>
              );
            })}
          </div>
          {recordingPieces.length > 0 && (
            <label>
              Layout for the selected clips
              <select
                value=""
                disabled={held}
                onChange={(event) => event.target.value && runner.run(`timeline.clip.layout.${event.target.value}`, pieceTarget)}
              >
                <option value="">A layout for each…</option>
                {CUT_LAYOUTS.map((layout) => (
                  <option
                    key={layout}
                    value={layout}
                    disabled={runner.availability(`timeline.clip.layout.${layout}`, pieceTarget).state !== "available"}
                  >
                    {runner.label(`timeline.clip.layout.${layout}`, pieceTarget)}
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      )}
      <div className="buttons">
        <CommandButton id="overlay.centerHorizontally" target={target} />
        <CommandButton id="edit.duplicate" target={target} />
        <CommandButton id="edit.delete" target={target} />
      </div>
    </>
  );
}
