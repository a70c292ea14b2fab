// The captions over the canvas, as page text in the caption style, with the handle that moves them.
import { Fragment, useRef, useState, type CSSProperties, type KeyboardEvent, type PointerEvent } from "react";
import { caption_look, cssColour, PLACEMENT_CENTRE, wordWidth, type CaptionStyle } from "../../lib/options/looks";
import type { CaptionPhrase, CaptionWord, Captions, SafeZones } from "../model/view";
import { useEditing, useEditorState } from "../context/providers";
import { fontStack, textWidth, typefaceOf } from "../kits/typefaces/typefaces";
import { useFontsArrived } from "../kits/typefaces/fonts_arriving";
import { usePlayhead } from "../context/player";
import { mergedLook, styleOf } from "../captions/look";
import { captionPaint } from "./caption_paint";
import { arrivalAt, wordByWord } from "./caption_arrival";
import { measureIn, wrapWords } from "../kits/typefaces/wrap";
import { phraseShownAt } from "../model/timeline/captions";

export const TOO_LONG = "A word is too long to fit the frame, even smaller. It will break across two lines.";
export const HANDLE_LABEL = "Move the captions up or down";
export const HANDLE_TITLE = "Drag, or use the arrow keys, to move the captions";
export const SNAP = 0.015;
export const LOWEST_SHRINK = 0.6;
export const DEFAULT_STYLE = "bold_social";

/** The phrase shown at t, and its word lit: the one being said, else the last before t. */
export function shownAt(captions: Pick<Captions, "phrases">, t: number): { phrase: CaptionPhrase; words: CaptionWord[]; lit: number | null } | null {
  const phrase = phraseShownAt(captions.phrases, t);
  if (!phrase) return null;
  const words = phrase.words.filter((w) => !w.hidden);
  let lit: number | null = null;
  words.forEach((word, i) => {
    if (word.range.start <= t) lit = i;
  });
  return { phrase, words, lit };
}

/** Where the captions sit: the clip's own placement, else the style's, else 0.72 of the height. */
export function captionAnchor(placement: number | null, style: CaptionStyle | null): number {
  if (typeof placement === "number" && Number.isFinite(placement)) return placement;
  return style ? PLACEMENT_CENTRE[style.placement] : 0.72;
}

/** The lines a dragged anchor snaps to. */
export function snapLines(style: CaptionStyle | null, zones: Pick<SafeZones, "top" | "bottom">): number[] {
  const lower = style ? PLACEMENT_CENTRE[style.placement] : 0.72;
  return [0.5, lower, zones.top, 1 - zones.bottom];
}

/** A dragged anchor: snapped within 0.015 to a line (which is then shown), and kept between 0.05 and 0.95. */
export function dragAnchor(at: number, lines: readonly number[]): { anchor: number; guide: number | null } {
  let guide: number | null = null;
  let best = SNAP;
  for (const line of lines) {
    const off = Math.abs(at - line);
    if (off <= best) {
      best = off;
      guide = line;
    }
  }
  const anchor = Math.min(0.95, Math.max(0.05, guide ?? at));
  return { anchor, guide };
}

/** The font size that fits the longest word into the room, down to 0.6 of the style's; and whether even that is too big. */
export function fittedSize(size: number, widest: (fontSize: number) => number, room: number): { size: number; tooLong: boolean } {
  const width = widest(size);
  if (width <= room || width <= 0) return { size, tooLong: false };
  const shrink = room / width;
  if (shrink < LOWEST_SHRINK) return { size: size * LOWEST_SHRINK, tooLong: true };
  return { size: size * shrink, tooLong: false };
}

let measurer: OffscreenCanvasRenderingContext2D | null | undefined;
function measure(font: string): (text: string) => number | null {
  if (measurer === undefined) {
    try {
      measurer = typeof OffscreenCanvas === "undefined" ? null : new OffscreenCanvas(1, 1).getContext("2d");
    } catch {
      measurer = null;
    }
  }
  return (text) => {
    if (!measurer) return null;
    measurer.font = font;
    return measurer.measureText(text).width;
  };
}

interface Props {
  /** The box the frame is drawn in, CSS pixels. */
  width: number;
  height: number;
}

export function CaptionsLayer({ width, height }: Props) {
  const { store } = useEditing();
  const state = useEditorState();
  const t = usePlayhead();
  useFontsArrived();
  const view = state.view;
  const captions = view.captions;
  const [dragging, setDragging] = useState<{ anchor: number; guide: number | null } | null>(null);
  const started = useRef<number | null>(null);
  if (!captions?.enabled || height <= 0) return null;

  const style = caption_look(captions.style ?? DEFAULT_STYLE) ?? caption_look(DEFAULT_STYLE);
  const look = captions.look;
  const merged = mergedLook(styleOf(captions.style), look);
  const editable = view.capabilities.rerenderable && !state.locked.includes("captions");
  const zones = view.frame?.safeZones ?? { left: 0, right: 0, top: 0, bottom: 0 };

  const shown = shownAt(captions, t);
  // A phrase kept clear of a face sits at its own height.
  const anchor = dragging?.anchor ?? captionAnchor(shown?.phrase.placement ?? captions.placement, style);
  const uppercase = merged.uppercase;
  const weight = merged.fontWeight === "black" ? 900 : 700;
  const stack = fontStack(look.typeface);
  const tracking = look.tracking ?? 0;
  const base = merged.fontSize * height;
  const room = width * (1 - zones.left - zones.right);
  const measureWith = (fontSize: number) => {
    const measured = measure(`${weight} ${fontSize}px ${stack}`);
    return (text: string) => measured(text) ?? wordWidth(text, fontSize, weight);
  };
  const widest = (fontSize: number) =>
    Math.max(0, ...(shown?.words ?? []).map((w) => textWidth(measureWith(fontSize), w.text, uppercase, tracking, fontSize)));
  const { size, tooLong } = fittedSize(base, widest, room);

  // The lines break where the render breaks them: measured at the frame's size, between the safe sides.
  const frameHeight = view.frame?.height || height;
  const framePx = (size * frameHeight) / height;
  const measured = measureIn(`${weight} ${framePx}px ${stack}`);
  const wrapped = shown
    ? wrapWords(
        shown.words.map((w) => w.text),
        uppercase ? (text) => measured(text.toUpperCase()) : measured,
        tracking * framePx,
        (view.frame?.width || width) * (1 - zones.left - zones.right),
      )
    : null;
  const lineStarts = new Set<number>();
  if (wrapped) wrapped.reduce((at, line) => (lineStarts.add(at), at + line.length), 0);
  const arriving = shown ? arrivalAt(look.animation, t - Math.min(...shown.words.map((w) => w.range.start))) : null;
  const text = cssColour(merged.textColor);
  const paint = shown ? captionPaint(merged, size, shown.words, shown.lit) : null;
  const outline = merged.outlineColor[3] > 0 && merged.outlineWidth > 0 ? cssColour(merged.outlineColor) : null;
  const stroke = outline ? `${Math.max(1, size * merged.outlineWidth * 0.5)}px` : "0";
  const line: CSSProperties = {
    position: "absolute",
    left: width * zones.left,
    right: width * zones.right,
    top: anchor * height,
    transform:
      arriving && (arriving.drop !== 0 || arriving.scale !== 1)
        ? `translateY(-50%) translateY(${arriving.drop * height}px) scale(${arriving.scale})`
        : "translateY(-50%)",
    opacity: arriving && arriving.opacity !== 1 ? arriving.opacity : undefined,
    textAlign: "center",
    fontFamily: stack,
    fontWeight: weight,
    fontSize: size,
    lineHeight: typefaceOf(look.typeface).line,
    letterSpacing: `${tracking}em`,
    fontKerning: "none",
    whiteSpace: wrapped ? "nowrap" : undefined,
    textTransform: uppercase ? "uppercase" : undefined,
    color: text,
    WebkitTextStroke: outline ? `${stroke} ${outline}` : undefined,
    paintOrder: "stroke fill",
    textShadow: paint?.shadow ?? undefined,
    pointerEvents: "none",
  };
  const box: CSSProperties | undefined = paint?.box
    ? {
        background: paint.box.colour,
        padding: `${paint.box.padY}px ${paint.box.padX}px`,
        borderRadius: paint.box.radius,
        WebkitBoxDecorationBreak: "clone",
        boxDecorationBreak: "clone",
      }
    : undefined;

  const move = (to: number, describing = true) => {
    const placement = Math.round(to * 1000) / 1000;
    if (describing) store.run({ kind: "captionPlacement", placement }, "caption-placement");
  };
  const fromPointer = (event: PointerEvent<HTMLElement>) => {
    const frame = (event.currentTarget.parentElement as HTMLElement).getBoundingClientRect();
    return frame.height > 0 ? (event.clientY - frame.top) / frame.height : anchor;
  };
  const onPointerDown = (event: PointerEvent<HTMLElement>) => {
    if (!editable) return;
    event.currentTarget.setPointerCapture(event.pointerId);
    started.current = anchor;
    setDragging({ anchor, guide: null });
  };
  const onPointerMove = (event: PointerEvent<HTMLElement>) => {
    if (started.current === null) return;
    setDragging(dragAnchor(fromPointer(event), snapLines(style, zones)));
  };
  const onPointerUp = () => {
    const from = started.current;
    started.current = null;
    const to = dragging?.anchor;
    setDragging(null);
    if (from !== null && to !== undefined && Math.abs(to - from) > 0.001) move(to);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (!editable || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    event.preventDefault();
    event.stopPropagation();
    const step = event.key === "ArrowUp" ? -0.01 : 0.01;
    move(Math.min(0.95, Math.max(0.05, anchor + step)));
  };

  return (
    <div className="preview-captions" data-testid="preview-captions" style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
      {shown && (
        <div style={line} data-testid="preview-caption-line">
          <span style={box} data-testid="preview-caption-box">
            {shown.words.map((word, i) => {
              const look = paint!.words[i];
              const spoken: CSSProperties =
                i === shown.lit
                  ? {
                      display: "inline-block",
                      transform: look.scale !== 1 ? `scale(${look.scale})` : undefined,
                      ...(look.block
                        ? { background: look.block, padding: `0 ${paint!.blockPad}px`, margin: `0 -${paint!.blockPad}px`, borderRadius: paint!.blockRadius }
                        : {}),
                    }
                  : {};
              return (
                <Fragment key={`${word.phrase}-${word.index}`}>
                  {i > 0 ? lineStarts.has(i) ? <br /> : " " : ""}
                  <span
                    style={{ color: look.colour, visibility: wordByWord(captions.look.animation) && (shown.lit === null || i > shown.lit) ? "hidden" : undefined, ...spoken }}
                    data-lit={i === shown.lit || undefined}
                  >
                    {word.text}
                  </span>
                </Fragment>
              );
            })}
          </span>
        </div>
      )}
      {tooLong && (
        <p className="preview-caption-note" role="status">
          {TOO_LONG}
        </p>
      )}
      {dragging?.guide != null && (
        <div className="preview-caption-guide" style={{ position: "absolute", left: 0, right: 0, top: dragging.guide * height, borderTop: "1px dashed #22d3ee" }} />
      )}
      {editable && (
        <button
          type="button"
          className="preview-caption-handle"
          aria-label={HANDLE_LABEL}
          title={HANDLE_TITLE}
          style={{ position: "absolute", right: 4, top: anchor * height, transform: "translateY(-50%)", touchAction: "none", pointerEvents: "auto" }}
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
          onPointerUp={onPointerUp}
          onPointerCancel={onPointerUp}
          onKeyDown={onKeyDown}
        >
          ↕
        </button>
      )}
    </div>
  );
}
