// The canvas area: the preview's two decks and the video below (hidden elements), the canvas the
// frame is painted on, the note when a source is missing, and the layers laid over the picture.
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { afterNextPaint } from "../marks";
import { fitInside, stageSplit } from "../framing/stage_layout";
import { fillerShown, fillerTime } from "../model/framing/preview";
import { frameAspect } from "../model/framing/window";
import type { ColourGrade } from "../model/timeline/pieces";
import { previewScale, type CanvasZoom, type PreviewQuality } from "../storage/settings";
import { useEditorState, usePlatform } from "../context/providers";
import { usePlayer } from "../context/player";
import { previewAudioGraph } from "../audio/graph";
import { canvasCanFilter } from "../kits/looks/grade";
import { paint, type Picture, type Surface } from "./paint";
import type { PreviewPlayer } from "./player";
import "./preview.css";

export const MISSING_FOOTAGE = "This footage is not here to play.";
export const RECORDING_UNPLAYABLE = "The recording this clip was cut from is in a format this window cannot play.";
export const RECORDING_MISSING = "The recording this clip was cut from is not here to play.";
export const FILLER_DRIFT_MS = 80;
export const PICTURE_LOADING = "Loading the picture…";

/** The note over the picture when the live element failed. */
export function missingNote(missing: "recording" | "footage" | null, unplayable: boolean): string | null {
  if (missing === "footage") return MISSING_FOOTAGE;
  if (missing === "recording") return unplayable ? RECORDING_UNPLAYABLE : RECORDING_MISSING;
  return null;
}

export interface Size {
  width: number;
  height: number;
}

/** The box the frame is drawn in (CSS pixels): the room's height at "fit" (the preview's half of it beside the box stage), else the frame's size × zoom. */
export function canvasBox(zoom: CanvasZoom, frame: Size & { aspect: number }, room: Size, besideStage = false): Size {
  if (zoom === "fit" || besideStage) {
    const { width, height } = fitInside(frame.aspect, besideStage ? stageSplit(room).preview : room);
    return { width: Math.max(0, width), height: Math.max(0, height) };
  }
  return { width: frame.width * zoom, height: frame.height * zoom };
}

/** The canvas's own resolution: the box × the preview scale × the screen's pixel ratio (not at "fit"). */
export function canvasResolution(box: Size, quality: PreviewQuality, playing: boolean, zoom: CanvasZoom, pixelRatio: number): Size {
  const scale = previewScale(quality, playing) * (zoom === "fit" ? 1 : pixelRatio || 1);
  return { width: Math.max(1, Math.round(box.width * scale)), height: Math.max(1, Math.round(box.height * scale)) };
}

/** Where the video below should be, and whether it must be moved there. */
export function fillerSeek(currentMs: number, wantedMs: number, lengthMs: number | null, moving: boolean): boolean {
  let off = Math.abs(currentMs - wantedMs);
  if (lengthMs && lengthMs > 0) off = Math.min(off, lengthMs - off);
  return moving ? off > FILLER_DRIFT_MS : off > 1;
}

interface Props {
  /** The CSS filter of a colour grade ("none" when neutral). */
  grade?: (colour: ColourGrade) => string;
  /** Called once the decks are attached, to give the player its sound. */
  onDecks?: (player: PreviewPlayer) => (() => void) | void;
  /** Laid over the picture, in order, drawn for the box's size. */
  layers?: (box: Size) => ReactNode;
  /** The box stage of the framing tools, drawn beside the preview while it is open. */
  stage?: ReactNode | null;
}

const neutral = () => "none";

export function CanvasArea({ grade = neutral, onDecks, layers, stage = null }: Props) {
  const player = usePlayer() as PreviewPlayer;
  const platform = usePlatform() as { sourceUrl?: string; sourceUnplayable?: boolean };
  const state = useEditorState();
  const view = state.view;
  const { canvasZoom: zoom, preview: quality } = state.preferences;
  const room = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const first = useRef<HTMLVideoElement>(null);
  const second = useRef<HTMLVideoElement>(null);
  const below = useRef<HTMLVideoElement>(null);
  const scratch = useRef<HTMLCanvasElement | null>(null);
  const [roomSize, setRoomSize] = useState<Size>({ width: 0, height: 0 });
  const [playing, setPlaying] = useState(player.isPlaying());
  const [missing, setMissing] = useState(player.missing());
  const [loading, setLoading] = useState(false);
  // Elements made to stand in for a deck that stopped settling, let go with the area.
  const renewed = useRef<HTMLVideoElement[]>([]);

  const sourceUrl = platform.sourceUrl ?? null;
  const unplayable = platform.sourceUnplayable === true;

  // The decks belong to the player while the area is shown.
  useEffect(() => {
    if (!first.current || !second.current || typeof player.attachDecks !== "function") return;
    const renew = (old: HTMLVideoElement) => {
      const made = old.cloneNode(false) as HTMLVideoElement;
      made.removeAttribute("src");
      old.replaceWith(made);
      previewAudioGraph()?.release(old);
      old.removeAttribute("src");
      old.load();
      renewed.current.push(made);
      // Attached again later (a new address), the decks are the elements in the page.
      for (const deck of [first, second]) if (deck.current === old) deck.current = made;
      return made;
    };
    player.attachDecks([first.current, second.current], sourceUrl, renew);
    const release = onDecks?.(player);
    return () => {
      release?.();
      player.detach();
    };
  }, [player, sourceUrl, onDecks]);

  // The decks live only as long as the area: once it is gone, neither the shared sound graph nor
  // their loaded recording may keep them (each open of the editor would hold two more players).
  useEffect(() => {
    const decks = [first.current, second.current];
    return () => {
      for (const deck of [...decks, ...renewed.current]) {
        if (!deck) continue;
        previewAudioGraph()?.release(deck);
        deck.removeAttribute("src");
        deck.load();
      }
    };
  }, []);

  useLayoutEffect(() => {
    const element = room.current;
    if (!element) return;
    const measure = () => setRoomSize({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const frame = view.frame;
  const aspect = frameAspect(frame?.aspectRatio);
  const besideStage = stage !== null && stage !== undefined;
  const split = besideStage ? stageSplit(roomSize) : null;
  const box = canvasBox(zoom, { width: frame?.width ?? 1080, height: frame?.height ?? 1920, aspect }, roomSize, besideStage);
  const resolution = canvasResolution(box, quality, playing, besideStage ? "fit" : zoom, globalThis.devicePixelRatio ?? 1);

  const filler = frame && fillerShown(frame.layout, view.sequence) ? frame.filler : null;
  const fillerUrl = filler ? (filler.proxyUrl ?? filler.url) : null;

  // Painting: after every player notification, and when the size or quality changes.
  const paintNow = useRef<() => void>(() => undefined);
  paintNow.current = () => {
    const element = canvas.current;
    // Drawn in memory: a canvas the web view draws on the GPU shows no `url(#…)` filter, and the
    // grade is such a filter on the element (WebKitGTK).
    const ctx = element?.getContext("2d", { willReadFrequently: true }) as Surface | null | undefined;
    if (!element || !ctx) return;
    const fillerElement = below.current;
    const fillerPicture: Picture | null =
      fillerElement && fillerUrl && fillerElement.readyState >= 2 && fillerElement.videoWidth
        ? { image: fillerElement, width: fillerElement.videoWidth, height: fillerElement.videoHeight }
        : null;
    const filter = paint(ctx, player.frames(), {
      view: player.view() ?? view,
      clipMs: player.snapshot(),
      canFilter: canvasCanFilter(),
      grade,
      filler: fillerPicture,
      scratch: (width, height) => {
        const made = (scratch.current ??= document.createElement("canvas"));
        if (made.width !== width) made.width = width;
        if (made.height !== height) made.height = height;
        const surface = made.getContext("2d") as Surface | null;
        return surface ? { surface, image: made } : null;
      },
    });
    if (element.style.filter !== filter) element.style.filter = filter === "none" ? "" : filter;
    // The file time of the frame painted, for whoever checks what the canvas shows.
    const shown = player.shownMs();
    element.dataset.shownMs = shown === null ? "" : String(Math.round(shown));
    afterNextPaint();
  };

  useEffect(() => {
    // After a seek that ended without a frame told, painted each animation frame for a moment.
    let again: number | null = null;
    const repaint = () => {
      again = null;
      paintNow.current();
      if (player.awaitingPicture()) again = requestAnimationFrame(repaint);
    };
    const unsubscribe = player.subscribe(() => {
      setPlaying(player.isPlaying());
      setMissing(player.missing());
      setLoading(player.loading());
      paintNow.current();
      if (again === null && player.awaitingPicture()) again = requestAnimationFrame(repaint);
    });
    return () => {
      unsubscribe();
      if (again !== null) cancelAnimationFrame(again);
    };
  }, [player]);

  // The player repaints for a new document; this is for what it cannot know of.
  useEffect(() => {
    paintNow.current();
  }, [resolution.width, resolution.height, grade, fillerUrl]);

  // The video below: muted, looping, kept at the clip's time; each new frame repaints.
  useEffect(() => {
    const element = below.current;
    if (!element || !filler || !fillerUrl) return;
    let stopped = false;
    const follow = () => {
      const lengthMs = Number.isFinite(element.duration) ? element.duration * 1000 : (filler.durationMs ?? null);
      const wanted = fillerTime({ fromMs: filler.fromMs, durationMs: lengthMs }, player.snapshot());
      const moving = player.isMoving();
      if (fillerSeek(element.currentTime * 1000, wanted, lengthMs, moving)) element.currentTime = wanted / 1000;
      element.playbackRate = Math.min(16, Math.max(0.0625, player.effectiveRate()));
      if (moving && element.paused) void element.play()?.catch?.(() => undefined);
      if (!moving && !element.paused) element.pause();
    };
    type FrameCallback = (callback: () => void) => number;
    const onFrame = (element as unknown as { requestVideoFrameCallback?: FrameCallback }).requestVideoFrameCallback?.bind(element);
    const frameLoop = () => {
      if (stopped) return;
      paintNow.current();
      onFrame?.(frameLoop);
    };
    onFrame?.(frameLoop);
    const onSeeked = () => paintNow.current();
    element.addEventListener("seeked", onSeeked);
    element.addEventListener("loadeddata", onSeeked);
    follow();
    const unsubscribe = player.subscribe(follow);
    return () => {
      stopped = true;
      unsubscribe();
      element.removeEventListener("seeked", onSeeked);
      element.removeEventListener("loadeddata", onSeeked);
      element.pause();
    };
  }, [player, filler, fillerUrl]);

  const note = missingNote(missing, unplayable);
  const hidden = { position: "absolute", width: 1, height: 1, opacity: 0, pointerEvents: "none" } as const;

  return (
    <div ref={room} className="preview-room" data-testid="preview-room" data-stage={split?.direction}>
      {split ? (
        <div className="box-stage-room" style={{ width: split.stage.width, height: split.stage.height }}>
          {stage}
        </div>
      ) : null}
      <div className="preview-box" style={{ width: box.width, height: box.height }} data-testid="preview-box">
        <canvas
          ref={canvas}
          className="preview-canvas"
          data-testid="preview-canvas"
          width={resolution.width}
          height={resolution.height}
          style={{ width: box.width, height: box.height }}
        />
        {loading && !note && (
          <p className="preview-loading" data-testid="preview-loading">
            {PICTURE_LOADING}
          </p>
        )}
        {note && (
          <p className="preview-missing" role="status">
            {note}
          </p>
        )}
        <div className="preview-layers">{layers?.(box)}</div>
      </div>
      <video ref={first} crossOrigin="anonymous" playsInline preload="auto" style={hidden} aria-hidden data-testid="preview-deck" />
      <video ref={second} crossOrigin="anonymous" playsInline preload="auto" style={hidden} aria-hidden data-testid="preview-deck" />
      {fillerUrl && (
        <video
          ref={below}
          src={fillerUrl}
          crossOrigin="anonymous"
          playsInline
          muted
          loop
          preload="auto"
          style={hidden}
          aria-hidden
          data-testid="preview-below"
        />
      )}
    </div>
  );
}
