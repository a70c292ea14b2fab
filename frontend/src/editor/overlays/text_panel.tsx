// The Text panel (tool "text"): adding a line or a preset at the playhead, the clip's lines, and the
// editor of the selected line (also shown by the inspector for a selected text overlay).
import { useState } from "react";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState } from "../context/state";
import { usePlayhead } from "../context/player";
import { clip_length } from "../model/timeline/pieces";
import type { Overlay, TextLook } from "../model/view";
import { cutRefusal } from "../kits/refusals";
import { TypefaceOptions } from "../kits/typefaces/typeface_options";
import { CORNER_TEXT_NOTE, DEFAULT_TEXT_LOOK, oneWeightRefusal } from "../kits/typefaces/typefaces";
import { OverlayControls } from "../kits/looks/overlay_controls";
import {
  boxColour,
  boxOpacity,
  boxRgb,
  colourFault,
  DEFAULT_BOX,
  sizeText,
  spacingText,
  TEXT_PRESETS,
  textLines,
  withPlainLine,
  withPreset,
} from "./lines";
import "./overlays.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

export const NO_LINES = "Nothing written over this clip yet. A line is added where the playhead is, and dragged into place on the canvas.";
const TEXT_LOCKED = "The Text track is locked.";

/** Why text cannot be added or changed now, or null. */
export function textRefusal(state: Pick<EditorState, "view" | "busy" | "locked">): string | null {
  return cutRefusal(state) ?? (state.locked.includes("text") ? TEXT_LOCKED : null);
}

export function TextPanel() {
  const { store } = useEditing();
  const state = useEditorState();
  const playhead = usePlayhead();
  const view = state.view;
  const refusal = textRefusal(state);
  const lines = textLines(view.overlays);
  const chosen = state.selection.kind === "overlay" ? state.selection.id : null;
  const selected = view.overlays.find((o) => o.id === chosen && o.kind === "text");

  const add = (overlays: Overlay[], describing: string) => {
    store.run({ kind: "overlays", overlays, describing });
    store.select({ kind: "overlay", id: overlays[overlays.length - 1].id });
  };

  return (
    <div className="overlays-panel" data-testid="text-panel">
      <div className="actions">
        <button
          type="button"
          className="button button-primary"
          disabled={refusal !== null}
          title={refusal ?? undefined}
          onClick={() => add(withPlainLine(view.overlays, playhead, clip_length(view)), "adding text")}
        >
          Add a line
        </button>
      </div>
      <section className="looks-group" aria-label="Start from">
        <h4>Start from</h4>
        <div className="overlays-presets">
          {TEXT_PRESETS.map((preset) => (
            <button
              key={preset.id}
              type="button"
              className="button"
              disabled={refusal !== null}
              title={refusal ?? undefined}
              onClick={() => add(withPreset(view.overlays, preset, playhead, clip_length(view)), `adding a ${preset.name.toLowerCase()}`)}
            >
              {preset.name}
            </button>
          ))}
        </div>
      </section>
      {lines.length === 0 ? (
        <p className="muted small">{NO_LINES}</p>
      ) : (
        <ul className="looks-list" aria-label="Lines">
          {lines.map((line) => (
            <li key={line.id}>
              <button
                type="button"
                className="looks-item"
                aria-pressed={line.id === selected?.id}
                onClick={() => store.select({ kind: "overlay", id: line.id })}
              >
                <span className="overlays-line-text">{String(line.text ?? "")}</span>
                <span className="muted small">{`${Math.floor(line.range.start / 1000)}s`}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      {selected && <LineEditor overlayId={selected.id} />}
    </div>
  );
}

type OutlineChoice = "auto" | "none" | "colour";
const outlineChoice = (outline: string | null): OutlineChoice => (outline === null ? "auto" : outline === "none" ? "none" : "colour");

/** The editor of one text line: wording, size, colour, look, timing and placement, and "Remove". */
export function LineEditor({ overlayId }: { overlayId: string }) {
  const { store } = useEditing();
  const state = useEditorState();
  const [wording, setWording] = useState<string | null>(null);
  const overlays = state.view.overlays;
  const line = overlays.find((o) => o.id === overlayId);
  if (!line) return null;
  const refusal = textRefusal(state);
  const disabled = refusal !== null;
  const look: TextLook = { ...DEFAULT_TEXT_LOOK, ...(line.look ?? {}) };
  const id = line.id;

  const put = (next: Overlay, describing: string, key?: string) => {
    const list = overlays.map((o) => (o.id === id ? next : o));
    if (colourFault(list)) return;
    store.run({ kind: "overlays", overlays: list, describing }, key);
  };
  const putLook = (over: Partial<TextLook>, describing: string, key?: string) => put({ ...line, look: { ...look, ...over } }, describing, key);
  const heavyRefusal = oneWeightRefusal([look.typeface]);
  const inCorner = line.placement === "corner";
  const box = look.background;

  return (
    <div className="overlays-editor" role="group" aria-label="Text line">
      {refusal && (
        <p className="muted small" role="status">
          {refusal}
        </p>
      )}
      <fieldset className="looks-group" disabled={disabled}>
        <label className="overlays-field">
          <span>What it says</span>
          <textarea
            className="input"
            rows={2}
            aria-label="What it says"
            value={wording ?? String(line.text ?? "")}
            onChange={(e) => setWording(e.currentTarget.value)}
            onBlur={() => {
              if (wording !== null && wording !== line.text) put({ ...line, text: wording }, "rewording");
              setWording(null);
            }}
          />
        </label>
        <label className="looks-range">
          <span>Size</span>
          <input
            type="range"
            aria-label="Size"
            min={2}
            max={20}
            step={1}
            value={Math.round((line.size ?? 0.06) * 100)}
            onChange={(e) => put({ ...line, size: Number(e.currentTarget.value) / 100 }, "resizing text", `text-size:${id}`)}
          />
          <output>{sizeText(line.size ?? 0.06)}</output>
        </label>
        <label className="looks-field">
          <span>Colour</span>
          <input
            type="color"
            aria-label="Colour"
            value={line.color ?? "#ffffff"}
            onChange={(e) => put({ ...line, color: e.currentTarget.value.toLowerCase() }, "colouring text", `text-colour:${id}`)}
          />
        </label>
        <label className="looks-field">
          <span>Typeface</span>
          <select
            className="input"
            aria-label="Typeface"
            value={look.typeface}
            onChange={(e) => {
              const typeface = e.currentTarget.value;
              putLook({ typeface, bold: oneWeightRefusal([typeface]) ? false : look.bold }, "changing the typeface");
            }}
          >
            <TypefaceOptions />
          </select>
        </label>
        <label className="overlays-check" title={heavyRefusal ?? undefined}>
          <input type="checkbox" checked={look.bold} disabled={heavyRefusal !== null} onChange={(e) => putLook({ bold: e.currentTarget.checked }, "setting text heavier")} />
          <span>Heavy</span>
        </label>
        <label className="overlays-check">
          <input type="checkbox" checked={look.uppercase} onChange={(e) => putLook({ uppercase: e.currentTarget.checked }, "setting text in capitals")} />
          <span>Capitals</span>
        </label>
        <div className="overlays-field">
          <span id={`align-${id}`}>Alignment</span>
          <div role="tablist" onKeyDown={moveBetweenTabs} aria-labelledby={`align-${id}`} className="overlays-tabs">
            {(
              [
                ["left", "Left"],
                ["center", "Centre"],
                ["right", "Right"],
              ] as const
            ).map(([align, label]) => (
              <button
                key={align}
                type="button"
                role="tab"
                className="button"
                aria-selected={(inCorner ? "center" : look.align) === align}
                disabled={disabled || inCorner}
                onClick={() => putLook({ align }, "aligning text")}
              >
                {label}
              </button>
            ))}
          </div>
        </div>
        {inCorner && <p className="muted small">{CORNER_TEXT_NOTE}</p>}
        <label className="looks-range">
          <span>Spacing</span>
          <input
            type="range"
            aria-label="Spacing"
            min={-0.05}
            max={0.3}
            step={0.01}
            value={look.tracking}
            onChange={(e) => putLook({ tracking: Math.round(Number(e.currentTarget.value) * 100) / 100 }, "spacing text", `text-spacing:${id}`)}
          />
          <output>{spacingText(look.tracking)}</output>
        </label>
        <label className="overlays-check">
          <input type="checkbox" checked={box !== null} onChange={(e) => putLook({ background: e.currentTarget.checked ? DEFAULT_BOX : null }, "boxing text")} />
          <span>A box behind it</span>
        </label>
        {box !== null && (
          <>
            <label className="looks-field">
              <span>Box colour</span>
              <input
                type="color"
                aria-label="Box colour"
                value={boxRgb(box)}
                onChange={(e) => putLook({ background: boxColour(e.currentTarget.value, boxOpacity(box)) }, "colouring the box", `text-box:${id}`)}
              />
            </label>
            <label className="looks-range">
              <span>Box opacity</span>
              <input
                type="range"
                aria-label="Box opacity"
                min={10}
                max={100}
                step={1}
                value={Math.round(boxOpacity(box) * 100)}
                    onChange={(e) => putLook({ background: boxColour(box, Number(e.currentTarget.value) / 100) }, "fading the box", `text-box:${id}`)}
              />
              <output>{`${Math.round(boxOpacity(box) * 100)}%`}</output>
            </label>
          </>
        )}
        <div className="overlays-field" role="radiogroup" aria-label="Outline">
          <span>Outline</span>
          <div className="overlays-tabs">
            {(
              [
                ["auto", "Automatic"],
                ["none", "None"],
                ["colour", "A colour"],
              ] as const
            ).map(([choice, label]) => (
              <label key={choice} className="overlays-check">
                <input
                  type="radio"
                  name={`outline-${id}`}
                  checked={outlineChoice(look.outline) === choice}
                  onChange={() => putLook({ outline: choice === "auto" ? null : choice === "none" ? "none" : "#000000" }, "outlining text")}
                />
                <span>{label}</span>
              </label>
            ))}
          </div>
        </div>
        {outlineChoice(look.outline) === "colour" && (
          <label className="looks-field">
            <span>Outline colour</span>
            <input
              type="color"
              aria-label="Outline colour"
              value={look.outline ?? "#000000"}
              onChange={(e) => putLook({ outline: e.currentTarget.value.toLowerCase() }, "outlining text", `text-outline:${id}`)}
            />
          </label>
        )}
        <label className="overlays-check">
          <input type="checkbox" checked={look.shadow} onChange={(e) => putLook({ shadow: e.currentTarget.checked }, "shadowing text")} />
          <span>A soft shadow beneath it</span>
        </label>
      </fieldset>
      <OverlayControls overlayId={id} />
      <div className="actions">
        <button
          type="button"
          className="button"
          disabled={disabled}
          onClick={() => {
            store.run({ kind: "overlays", overlays: overlays.filter((o) => o.id !== id), describing: "removing text" });
            store.select({ kind: "none" });
          }}
        >
          Remove
        </button>
      </div>
    </div>
  );
}
