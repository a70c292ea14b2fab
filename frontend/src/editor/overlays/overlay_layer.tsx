// The overlays over the preview: text, pictures and footage drawn where they sit, selected by a press,
// moved and resized by dragging, the speaker's window of a picture-in-picture, and the crop editor.
import { useEffect, useRef, useState, useSyncExternalStore, type CSSProperties, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type WheelEvent } from "react";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState } from "../context/state";
import { usePlayer, usePlayhead } from "../context/player";
import { useCommands } from "../commands/provider";
import type { Overlay, OverlayCrop, Rect } from "../model/view";
import { laneOfOverlay } from "../kits/looks/overlay_controls";
import { motionAt } from "../kits/looks/motion";
import { asRect, moveBox, overlayArea, resizeBox, snapLines, type Handle, type SnapLines } from "../model/placement";
import { fontStack, textStyle } from "../kits/typefaces/typefaces";
import { useFontsArrived } from "../kits/typefaces/fonts_arriving";
import { measureIn, wrapWords } from "../kits/typefaces/wrap";
import { cutRefusal } from "../kits/refusals";
import { keptCrop, MOST_ZOOM, LEAST_ZOOM, pannedCrop, pictureRect, pulledBox, reboxedCrop, wheelZoom, type Sizes } from "../model/crop";
import { shownLines } from "./lines";
import { fileTimeAt, heldAt, needsSeek } from "./timing";
import "./overlays.css";

export const CROP_LABEL = "Crop: drag to move the picture, the wheel to zoom";
const HANDLES: Handle[] = ["nw", "ne", "sw", "se"];
const NO_LINES: SnapLines = { across: [], down: [] };

const isPicture = (o: Pick<Overlay, "kind">) => o.kind === "image" || o.kind === "video";
export const overlayLabel = (o: Overlay): string =>
  o.kind === "text" ? `Text: ${String(o.text ?? "")}` : o.kind === "video" ? "Footage overlay" : "Image overlay";

// --- A crop being dragged, shared by the overlay and crop layers --------------------------------

interface LiveCrop {
  id: string;
  area: Rect;
  crop: OverlayCrop;
}
let live: LiveCrop | null = null;
const liveListeners = new Set<() => void>();
function setLive(next: LiveCrop | null) {
  live = next;
  for (const l of liveListeners) l();
}
const subscribeLive = (l: () => void) => {
  liveListeners.add(l);
  return () => void liveListeners.delete(l);
};
const useLiveCrop = () => useSyncExternalStore(subscribeLive, () => live);

// --- Geometry --------------------------------------------------------------------------------

const place = (r: Rect, width: number, height: number): CSSProperties => ({
  position: "absolute",
  left: r.x * width,
  top: r.y * height,
  width: r.width * width,
  height: r.height * height,
});

/** The picture inside its box, as percentages of the box. */
function inside(picture: Rect, box: Rect): CSSProperties {
  return {
    position: "absolute",
    left: `${((picture.x - box.x) / box.width) * 100}%`,
    top: `${((picture.y - box.y) / box.height) * 100}%`,
    width: `${(picture.width / box.width) * 100}%`,
    height: `${(picture.height / box.height) * 100}%`,
  };
}

/** Follows a drag anywhere on the page until release; Escape cancels it. Returns the unsubscriber. */
function followPointer(move: (e: PointerEvent) => void, up: () => void, cancel: () => void): () => void {
  const key = (e: globalThis.KeyboardEvent) => {
    if (e.key !== "Escape") return;
    e.stopPropagation();
    cancel();
  };
  window.addEventListener("pointermove", move);
  window.addEventListener("pointerup", up);
  window.addEventListener("keydown", key, true);
  return () => {
    window.removeEventListener("pointermove", move);
    window.removeEventListener("pointerup", up);
    window.removeEventListener("keydown", key, true);
  };
}

interface Drag {
  id: string;
  /** Moving the box, one of its corners, or the speaker's window. */
  grip: "move" | Handle;
  window: boolean;
  from: { x: number; y: number };
  start: Rect;
  box: Rect;
  guides: SnapLines;
}

/** The picture's size: as its element reported it, else as the project's media knows it. */
export function pictureOf(state: Pick<EditorState, "pictures" | "view">, o: Pick<Overlay, "url" | "path">): { width: number; height: number } | null {
  const seen = o.url ? state.pictures[o.url] : undefined;
  if (seen) return seen;
  const media = o.path ? state.view.media.find((m) => m.path === o.path) : undefined;
  return media?.width && media.height ? { width: media.width, height: media.height } : null;
}

/** The address an overlay's footage plays from: the project's lighter copy when there is one. */
const playedFrom = (state: Pick<EditorState, "view">, o: Pick<Overlay, "url" | "path">): string | null =>
  (o.path ? state.view.media.find((m) => m.path === o.path)?.proxyUrl : null) ?? o.url;

// --- Video kept in step ---------------------------------------------------------------------

function OverlayVideo({ overlay, style, onSize }: { overlay: Overlay; style: CSSProperties; onSize: (w: number, h: number) => void }) {
  const player = usePlayer();
  const src = playedFrom(useEditorState(), overlay);
  const element = useRef<HTMLVideoElement>(null);
  useEffect(() => {
    const video = element.current;
    if (!video) return;
    const follow = () => {
      const fileMs = Number.isFinite(video.duration) ? video.duration * 1000 : null;
      const wanted = fileTimeAt(overlay, player.snapshot(), fileMs);
      const moving = player.isMoving() && player.snapshot() >= overlay.range.start;
      if (moving) {
        video.playbackRate = Math.min(16, Math.max(0.0625, player.effectiveRate()));
        if (needsSeek(video.currentTime * 1000, wanted, true)) video.currentTime = wanted / 1000;
        if (video.paused) void video.play()?.catch?.(() => undefined);
      } else {
        if (!video.paused) video.pause();
        if (video.readyState >= 1 && needsSeek(video.currentTime * 1000, wanted, false)) video.currentTime = wanted / 1000;
      }
    };
    const known = () => {
      if (video.videoWidth > 0) onSize(video.videoWidth, video.videoHeight);
      follow();
    };
    video.addEventListener("loadedmetadata", known);
    follow();
    const stop = player.subscribe(follow);
    return () => {
      stop();
      video.removeEventListener("loadedmetadata", known);
      video.pause();
    };
  }, [player, overlay, onSize]);
  return <video ref={element} src={src ?? undefined} muted playsInline preload="auto" crossOrigin="anonymous" style={style} aria-hidden data-testid="overlay-video" />;
}

// --- One overlay -----------------------------------------------------------------------------

function Drawn({ overlay, box, crop, width, height, cropping }: { overlay: Overlay; box: Rect; crop: OverlayCrop; width: number; height: number; cropping: boolean }) {
  const { store } = useEditing();
  const state = useEditorState();
  const view = state.view;
  const picture = pictureOf(state, overlay);
  const noted = (w: number, h: number) => overlay.url && store.notePicture(overlay.url, { width: w, height: h });
  useFontsArrived();
  if (overlay.kind === "text") {
    const look = overlay.look;
    const corner = overlay.placement === "corner";
    const full = overlay.placement === "fill";
    const align = corner ? "center" : (look?.align ?? "center");
    const zones = view.frame.safeZones;
    // Against a side of the whole frame, the line keeps out of the safe zones. Only then are the
    // sides' paddings set: set at all, even empty, they would undo the box's own padding.
    const style: CSSProperties = {
      ...textStyle(look, overlay.color),
      fontSize: (overlay.size ?? 0.06) * height,
      textAlign: align,
      ...(full && align !== "center" ? { paddingLeft: (zones?.left ?? 0) * width, paddingRight: (zones?.right ?? 0) * width } : {}),
    };
    // The lines break where the render breaks them: measured at the frame's size, in the box's width.
    const framePx = (overlay.size ?? 0.06) * (view.frame.height || height);
    const measured = measureIn(`${look?.bold ? 900 : 700} ${framePx}px ${fontStack(look?.typeface)}`);
    const measure = look?.uppercase ? (text: string) => measured(text.toUpperCase()) : measured;
    const room = box.width * (view.frame.width || width) - (look?.background ? 2 * 0.35 * framePx : 0);
    const lines = shownLines(overlay.text).flatMap((line) => {
      const wrapped = wrapWords(line.split(" ").filter(Boolean), measure, (look?.tracking ?? 0) * framePx, room);
      return wrapped ? wrapped.map((words) => ({ text: words.join(" "), held: true })) : [{ text: line, held: false }];
    });
    return (
      <div className="overlays-text" style={{ textAlign: align }}>
        {lines.map((line, i) => (
          <div key={i} style={line.held ? { whiteSpace: "pre" } : undefined}>
            <span style={style}>{line.text}</span>
          </div>
        ))}
      </div>
    );
  }
  if (!overlay.url) return <div className="overlays-placeholder">{overlay.kind === "video" ? "Footage" : "Image"}</div>;
  const sizes: Sizes | null = picture ? { frame: { width: view.frame.width || width, height: view.frame.height || height }, picture } : null;
  const shown = cropping || !sizes ? { x: box.x, y: box.y, width: box.width, height: box.height } : pictureRect(box, crop, sizes);
  const style = sizes || cropping ? inside(shown, box) : { position: "absolute" as const, inset: 0, width: "100%", height: "100%", objectFit: "cover" as const };
  if (overlay.kind === "video") return <OverlayVideo overlay={overlay} style={style} onSize={noted} />;
  return <img src={overlay.url} alt="" draggable={false} style={style} onLoad={(e) => noted(e.currentTarget.naturalWidth, e.currentTarget.naturalHeight)} />;
}

export function OverlayLayer({ width, height }: { width: number; height: number }) {
  const { store } = useEditing();
  const state = useEditorState();
  const commands = useCommands();
  const t = usePlayhead();
  const liveCrop = useLiveCrop();
  const layer = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const latest = useRef<Drag | null>(null);
  const view = state.view;
  const frame = { width: view.frame.width, height: view.frame.height, safeZones: view.frame.safeZones };
  const editable = cutRefusal(state) === null;
  const held = heldAt(view.overlays, t);
  const selected = state.selection.kind === "overlay" ? state.selection.id : null;

  const areaOf = (o: Overlay) => overlayArea(o, frame, pictureOf(state, o));
  const toPoint = (e: { clientX: number; clientY: number }) => {
    const r = layer.current!.getBoundingClientRect();
    return { x: (e.clientX - r.left) / (r.width || 1), y: (e.clientY - r.top) / (r.height || 1) };
  };

  // A drag follows the pointer anywhere on the page from the press on (a listener added after the
  // next render would miss what a quick hand does first); Escape cancels it. The drag in hand is
  // `latest`; the state draws it.
  const follow = useRef<{ move: (e: PointerEvent) => void; up: () => void }>({ move: () => {}, up: () => {} });
  const stop = useRef<(() => void) | null>(null);
  follow.current = {
    move: (e) => {
      const now = latest.current;
      if (!now) return;
      const p = toPoint(e);
      const snapping = state.preferences.snapping !== e.altKey;
      const others = held.filter((h) => !h.hidden && h.overlay.id !== now.id).map((h) => areaOf(h.overlay));
      const lines = snapping ? snapLines(frame, others) : NO_LINES;
      const to = now.grip === "move" ? { x: now.start.x + p.x - now.from.x, y: now.start.y + p.y - now.from.y } : p;
      const placed = now.grip === "move" ? moveBox(now.start, to, lines) : resizeBox(now.start, now.grip, to, lines);
      latest.current = { ...now, box: placed.box, guides: placed.guides };
      setDrag(latest.current);
    },
    up: () => {
      const done = latest.current;
      latest.current = null;
      setDrag(null);
      if (!done) return;
      const overlays = view.overlays;
      const o = overlays.find((x) => x.id === done.id);
      if (!o) return;
      const same = JSON.stringify(done.box) === JSON.stringify(done.start);
      if (same) return;
      if (done.window && o.framing?.kind === "picture_in_picture") {
        const next = { ...o, framing: { kind: "picture_in_picture" as const, speaker: done.box } };
        store.run({ kind: "overlays", overlays: overlays.map((x) => (x.id === o.id ? next : x)), describing: "moving the speaker's window" });
      } else {
        store.run({ kind: "overlays", overlays: overlays.map((x) => (x.id === o.id ? asRect(o, done.box) : x)), describing: "moving an overlay" });
      }
    },
  };
  const letGo = () => {
    stop.current?.();
    stop.current = null;
  };
  useEffect(() => letGo, []);
  const startFollowing = () => {
    letGo();
    stop.current = followPointer(
      (e) => follow.current.move(e),
      () => {
        letGo();
        follow.current.up();
      },
      () => {
        letGo();
        latest.current = null;
        setDrag(null);
      },
    );
  };

  const press = (o: Overlay, grip: Drag["grip"], speaker: boolean) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    if (!editable) return;
    store.select({ kind: "overlay", id: o.id });
    const locked = state.locked.includes(laneOfOverlay(o.kind));
    if (locked || (o.framing && !speaker)) return;
    if (state.cropping === o.id) return;
    const start = speaker && o.framing?.kind === "picture_in_picture" ? o.framing.speaker : areaOf(o);
    latest.current = { id: o.id, grip, window: speaker, from: toPoint(e), start, box: start, guides: NO_LINES };
    setDrag(latest.current);
    startFollowing();
  };

  return (
    <div ref={layer} className="overlays-layer" style={{ width, height }} data-testid="overlay-layer">
      {held.map(({ overlay: o, hidden }) => {
        const dragged = drag?.id === o.id && !drag.window;
        const cropping = state.cropping === o.id;
        const live = liveCrop?.id === o.id ? liveCrop : null;
        const area = dragged ? drag.box : (live?.area ?? areaOf(o));
        const crop = live?.crop ?? o.crop;
        const picture = pictureOf(state, o);
        const sizes: Sizes | null = picture ? { frame: { width: frame.width || width, height: frame.height || height }, picture } : null;
        const box = cropping && sizes ? pictureRect(area, crop, sizes) : area;
        const motion = dragged || cropping ? { opacity: 1, dx: 0, dy: 0 } : motionAt(o.motion, o.range, t);
        const at = { ...box, x: box.x + motion.dx, y: box.y + motion.dy };
        const isSelected = selected === o.id;
        const speaker = o.framing?.kind === "picture_in_picture" ? (drag?.id === o.id && drag.window ? drag.box : o.framing.speaker) : null;
        return (
          <div key={o.id} className="overlays-held">
            <div
              className={`overlays-box${o.kind === "text" ? " text" : ""}${isSelected ? " selected" : ""}${hidden ? " hidden" : ""}`}
              style={{ ...place(at, width, height), visibility: hidden ? "hidden" : undefined }}
              role="button"
              tabIndex={hidden ? -1 : 0}
              aria-label={overlayLabel(o)}
              aria-pressed={isSelected}
              data-testid="overlay-box"
              data-overlay={o.id}
              data-cropping={cropping || undefined}
              data-target-kind="overlay"
              data-target-id={o.id}
              onPointerDown={press(o, "move", false)}
              onDoubleClick={(e) => {
                e.stopPropagation();
                if (isPicture(o) && editable) commands.run("overlay.crop", { kind: "overlay", id: o.id });
              }}
              onKeyDown={(e: KeyboardEvent) => {
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  store.select({ kind: "overlay", id: o.id });
                }
              }}
            >
              {/* Faded inside the box, so the box makes no layer of its own and its handles stay on top. */}
              <div className="overlays-look" style={{ opacity: hidden ? 0 : o.opacity * motion.opacity }}>
                <Drawn overlay={o} box={box} crop={crop} width={width} height={height} cropping={cropping} />
              </div>
              {isSelected && editable && !o.framing && !cropping && !state.locked.includes(laneOfOverlay(o.kind))
                ? HANDLES.map((h) => (
                    <span key={h} role="button" aria-label={`Resize ${h}`} className={`overlays-handle ${h}`} onPointerDown={press(o, h, false)} />
                  ))
                : null}
            </div>
            {speaker && !hidden && (
              <SpeakerWindow
                rect={speaker}
                width={width}
                height={height}
                selected={isSelected}
                onPress={(grip) => press(o, grip, true)}
              />
            )}
          </div>
        );
      })}
      {drag && (drag.guides.across.length > 0 || drag.guides.down.length > 0) && (
        <>
          {drag.guides.across.map((x, i) => (
            <div key={`a${i}`} className="overlays-guide across" style={{ left: x * width }} aria-hidden />
          ))}
          {drag.guides.down.map((y, i) => (
            <div key={`d${i}`} className="overlays-guide down" style={{ top: y * height }} aria-hidden />
          ))}
        </>
      )}
    </div>
  );
}

/** The speaker's window of a picture-in-picture: the framed recording (the preview canvas) drawn small. */
function SpeakerWindow(props: { rect: Rect; width: number; height: number; selected: boolean; onPress: (grip: Drag["grip"]) => (e: ReactPointerEvent) => void }) {
  const player = usePlayer();
  const canvas = useRef<HTMLCanvasElement>(null);
  const { rect, width, height } = props;
  useEffect(() => {
    const copy = () => {
      const target = canvas.current;
      const source = target?.closest(".preview-box")?.querySelector<HTMLCanvasElement>("canvas.preview-canvas");
      const ctx = target?.getContext("2d");
      if (!target || !source || !ctx || !source.width) return;
      try {
        ctx.drawImage(source, 0, 0, target.width, target.height);
      } catch {
        // A canvas the page cannot read stays blank.
      }
      target.style.filter = source.style.filter;
    };
    copy();
    return player.subscribe(copy);
  }, [player, rect, width, height]);
  return (
    <div
      className={`overlays-box overlays-speaker${props.selected ? " selected" : ""}`}
      style={place(rect, width, height)}
      role="button"
      aria-label="The speaker's window"
      onPointerDown={props.onPress("move")}
    >
      <canvas ref={canvas} width={Math.max(1, Math.round(rect.width * width))} height={Math.max(1, Math.round(rect.height * height))} style={{ width: "100%", height: "100%" }} />
      {props.selected && HANDLES.map((h) => <span key={h} role="button" aria-label={`Resize ${h}`} className={`overlays-handle ${h}`} onPointerDown={props.onPress(h)} />)}
    </div>
  );
}

// --- The crop editor -------------------------------------------------------------------------

interface CropDrag {
  grip: "move" | Handle;
  from: { x: number; y: number };
  area: Rect;
  crop: OverlayCrop;
}

export function CropLayer({ width, height }: { width: number; height: number }) {
  const { store } = useEditing();
  const state = useEditorState();
  const commands = useCommands();
  const t = usePlayhead();
  const layer = useRef<HTMLDivElement>(null);
  const [drag, setDrag] = useState<CropDrag | null>(null);
  const lastCrop = useRef<LiveCrop | null>(null);
  const view = state.view;
  const overlay = state.cropping ? view.overlays.find((o) => o.id === state.cropping) : undefined;
  const picture = overlay ? pictureOf(state, overlay) : null;
  const frame = { width: view.frame.width, height: view.frame.height, safeZones: view.frame.safeZones };
  const fit =
    !!overlay &&
    isPicture(overlay) &&
    !!picture &&
    overlay.range.start <= t &&
    t < overlay.range.end &&
    !state.locked.includes(laneOfOverlay(overlay.kind)) &&
    cutRefusal(state) === null;

  // Cropping stops by itself once it no longer fits.
  useEffect(() => {
    if (state.cropping && !fit) store.setCropping(null);
  }, [state.cropping, fit, store]);
  useEffect(() => () => setLive(null), []);

  useEffect(() => {
    if (!drag || !overlay || !picture) return;
    const sizes: Sizes = { frame: { width: frame.width || width, height: frame.height || height }, picture };
    const toPoint = (e: { clientX: number; clientY: number }) => {
      const r = layer.current!.getBoundingClientRect();
      return { x: (e.clientX - r.left) / (r.width || 1), y: (e.clientY - r.top) / (r.height || 1) };
    };
    const last = (lastCrop.current ??= { id: overlay.id, area: drag.area, crop: drag.crop });
    const move = (e: PointerEvent) => {
      const p = toPoint(e);
      let next: LiveCrop;
      if (drag.grip === "move") {
        next = { ...last, crop: pannedCrop(drag.area, drag.crop, { dx: p.x - drag.from.x, dy: p.y - drag.from.y }, sizes) };
      } else {
        const area = pulledBox(drag.area, drag.grip, p);
        next = { id: overlay.id, area, crop: reboxedCrop(drag.area, drag.crop, area, sizes) };
      }
      lastCrop.current = next;
      setLive(next);
    };
    const up = () => {
      const done = lastCrop.current ?? last;
      lastCrop.current = null;
      setDrag(null);
      setLive(null);
      const next = drag.grip === "move" ? { ...overlay, crop: done.crop } : { ...asRect(overlay, done.area), crop: done.crop };
      store.run({ kind: "overlays", overlays: view.overlays.map((o) => (o.id === overlay.id ? next : o)), describing: "cropping" });
    };
    return followPointer(move, up, () => {
      lastCrop.current = null;
      setDrag(null);
      setLive(null);
    });
  });

  if (!overlay || !fit || !picture) return null;
  const sizes: Sizes = { frame: { width: frame.width || width, height: frame.height || height }, picture };
  const area = overlayArea(overlay, frame, picture);
  const liveNow = live?.id === overlay.id ? live : null;
  const shownArea = liveNow?.area ?? area;
  const crop = keptCrop(shownArea, liveNow?.crop ?? overlay.crop, sizes);
  const zoomTo = (zoom: number) => {
    const next = { ...overlay, crop: keptCrop(area, { ...overlay.crop, zoom }, sizes) };
    store.run({ kind: "overlays", overlays: view.overlays.map((o) => (o.id === overlay.id ? next : o)), describing: "cropping" }, `crop-zoom-${overlay.id}`);
  };
  const begin = (grip: CropDrag["grip"]) => (e: ReactPointerEvent) => {
    if (e.button !== 0) return;
    e.stopPropagation();
    const r = layer.current!.getBoundingClientRect();
    lastCrop.current = null;
    setDrag({ grip, from: { x: (e.clientX - r.left) / (r.width || 1), y: (e.clientY - r.top) / (r.height || 1) }, area, crop: overlay.crop });
  };

  return (
    <div
      ref={layer}
      className="overlays-crop-layer"
      style={{ width, height }}
      data-testid="crop-layer"
      onPointerDown={(e) => {
        if (e.target === e.currentTarget) commands.run("overlay.crop.finish");
      }}
    >
      <div
        className="overlays-crop-box"
        style={place(shownArea, width, height)}
        role="group"
        aria-label={CROP_LABEL}
        data-testid="crop-box"
        onPointerDown={begin("move")}
        onWheel={(e: WheelEvent) => {
          e.preventDefault();
          zoomTo(wheelZoom(overlay.crop.zoom, e.deltaY));
        }}
      >
        {!overlay.framing &&
          HANDLES.map((h) => (
            <span key={h} role="button" aria-label={`Move the crop's ${h} corner`} className={`overlays-handle ${h}`} onPointerDown={begin(h)} />
          ))}
      </div>
      <div className="overlays-crop-bar" onPointerDown={(e) => e.stopPropagation()}>
        <label className="looks-range">
          <span>Zoom</span>
          <input
            type="range"
            aria-label="Zoom"
            min={LEAST_ZOOM}
            max={MOST_ZOOM}
            step={0.01}
            value={crop.zoom}
            onChange={(e) => zoomTo(Number(e.currentTarget.value))}
          />
          <output>{`${crop.zoom.toFixed(2)}×`}</output>
        </label>
        <button type="button" className="button" onClick={() => commands.run("overlay.crop.reset")}>
          Reset
        </button>
        <button type="button" className="button button-primary" onClick={() => commands.run("overlay.crop.finish")}>
          Done
        </button>
      </div>
    </div>
  );
}
