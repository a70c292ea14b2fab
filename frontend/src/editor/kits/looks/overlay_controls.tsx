// The controls of the selected picture, video or text laid over the clip: where it sits, how visible
// it is, when it shows, how it arrives and leaves, and how a picture shares the frame with the speaker.
import { useEffect, useState } from "react";
import { useEditing, useEditorState, usePlatform } from "../../context/providers";
import { clip_length } from "../../model/timeline/pieces";
import { fileName, type LaneId } from "../../model/timeline/lanes";
import { frameMs, snapToFrame } from "../../model/timeline/time";
import type { EditorView, Overlay, Rect } from "../../model/view";
import { lengthText, MOTION_LABELS, MOTION_MS, MOTIONS } from "./motion";
import {

  asRect,
  brollMode,
  brollRefusal,
  centredAcross,
  centredDown,
  CORNER_LABELS,
  CORNERS,
  halfOf,
  halfRect,
  keptInside,
  OPPOSITE,
  overlayArea,
  tucked,
  withMode,
  type BrollMode,
  type Half,
} from "../../model/placement";
import { SliderRow, TimeField as TimeFieldRow, type SliderRowProps, type TimeFieldProps } from "../rows/rows";
import "./looks.css";

export const OVERLAY_NOTES = {
  pip: "The speaker shows in a window over the b-roll. Drag the window on the picture to move it, or pull a corner to resize it.",
  split: "The b-roll takes the top half, and the speaker's framing moves into the bottom half while it plays.",
  half: "The speaker keeps their framing underneath. Frame by hand in the Framing panel to move them into the other half.",
  noMotion: "Choose how it arrives or leaves first.",
  nothing: "Nothing is laid over this clip yet. Footage and pictures from the Media panel land at the playhead.",
} as const;

const MODES: { mode: BrollMode; label: string; describing: string }[] = [
  { mode: "fill", label: "Fill", describing: "filling the frame with the b-roll" },
  { mode: "picture_in_picture", label: "Picture-in-picture", describing: "putting the speaker in a window over the b-roll" },
  { mode: "split", label: "Split", describing: "splitting the frame between the b-roll and the speaker" },
];

const LANE_LABELS: Partial<Record<LaneId, string>> = { broll: "B-roll", overlay: "Images", text: "Text" };
export const laneOfOverlay = (kind: string): LaneId => (kind === "video" ? "broll" : kind === "text" ? "text" : "overlay");
const kindText = (kind: string) => (kind === "video" ? "b-roll" : kind === "text" ? "text" : "image");
const isPicture = (o: Pick<Overlay, "kind">) => o.kind === "image" || o.kind === "video";

/** "m:ss" */
const minutes = (ms: number) => {
  const s = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
};

function PercentField(props: { label: string; value: number; disabled: boolean; onCommit: (fraction: number) => void }) {
  const [text, setText] = useState<string | null>(null);
  return (
    <label className="looks-field">
      <span>{props.label}</span>
      <input
        className="input"
        type="number"
        aria-label={props.label}
        min={0}
        max={100}
        step={0.5}
        disabled={props.disabled}
        value={text ?? (props.value * 100).toFixed(1)}
        onChange={(e) => setText(e.currentTarget.value)}
        onBlur={() => {
          const n = text === null ? Number.NaN : Number(text);
          setText(null);
          if (Number.isFinite(n)) props.onCommit(Math.min(100, Math.max(0, n)) / 100);
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
        }}
      />
    </label>
  );
}

const TimeField = (props: Omit<TimeFieldProps, "className">) => <TimeFieldRow {...props} className="looks-field" />;

const Range = (props: Omit<SliderRowProps, "className">) => <SliderRow {...props} className="looks-range" />;

/**
 * Whether "Keep its sound" is offered: for footage whose file has sound, or whose sound is not known
 * yet; a file known to be ready and silent offers it only while it is on, so that it can be turned off.
 */
export function soundOffered(overlay: Pick<Overlay, "kind" | "path" | "keepAudio">, media: readonly Pick<EditorView["media"][number], "path" | "state" | "hasAudio">[]): boolean {
  if (overlay.kind !== "video") return false;
  const file = overlay.path ? media.find((m) => m.path === overlay.path) : undefined;
  const silent = !!file && file.state === "ready" && !file.hasAudio;
  return !silent || overlay.keepAudio;
}

const frameOf = (view: EditorView) => ({ width: view.frame.width, height: view.frame.height, safeZones: view.frame.safeZones });

/** The project's media as the platform lists them, for footage the clip's own list does not hold; empty until read. */
function useProjectMedia(path: string | null, known: boolean): EditorView["media"] {
  const platform = usePlatform() as Partial<ReturnType<typeof usePlatform>>;
  const [media, setMedia] = useState<EditorView["media"]>([]);
  useEffect(() => {
    if (!path || known || typeof platform.listMedia !== "function") return;
    let current = true;
    platform.listMedia().then(
      (listed) => current && setMedia(listed),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [platform, path, known]);
  return media;
}

export function OverlayControls({ overlayId }: { overlayId: string }) {
  const { store } = useEditing();
  const state = useEditorState();
  const view = state.view;
  const overlays = view.overlays;
  const index = overlays.findIndex((o) => o.id === overlayId);
  const overlay = overlays[index];
  const footage = overlay?.kind === "video" ? overlay.path : null;
  const projectMedia = useProjectMedia(footage, !footage || view.media.some((m) => m.path === footage));
  if (!overlay) return null;

  const lane = laneOfOverlay(overlay.kind);
  const lock = state.locked.includes(lane) ? `The ${LANE_LABELS[lane]} track is locked.` : null;
  const disabled = lock !== null || !view.capabilities.rerenderable;
  const frame = frameOf(view);
  const frameRate = view.source.frameRate;
  const put = (next: Overlay, describing: string, key?: string) =>
    store.run({ kind: "overlays", overlays: overlays.map((o) => (o.id === next.id ? next : o)), describing }, key);
  const reorder = (to: number, describing: string) => {
    const rest = overlays.filter((o) => o.id !== overlay.id);
    const at = Math.max(0, Math.min(rest.length, to));
    rest.splice(at, 0, overlay);
    store.run({ kind: "overlays", overlays: rest, describing });
    // Overlay ids follow their place in the list.
    store.select({ kind: "overlay", id: `overlay-${at}` });
  };

  const fill = overlay.placement === "fill";
  const area = overlayArea(overlay, frame, state.pictures[overlay.url ?? ""] ?? null);
  const place = (over: Partial<Rect>) => put(asRect(overlay, keptInside({ ...area, ...over })), "placing an overlay");
  const mode = brollMode(overlay);
  const half = halfOf(overlay);
  const tall = frame.height > frame.width;
  const halves: Half[] = tall ? ["top", "bottom"] : ["left", "right"];
  const halfLabels: Record<Half, string> = { top: "Top half", bottom: "Bottom half", left: "Left half", right: "Right half" };
  const moving = overlay.motion.enter !== "none" || overlay.motion.exit !== "none";
  const front = index === overlays.length - 1;
  const back = index === 0;
  const uncropped = overlay.crop.zoom === 1 && overlay.crop.x === 0.5 && overlay.crop.y === 0.5;
  const retime = (start: number, end: number) => {
    const clipMs = clip_length(view);
    const s = Math.max(0, Math.min(clipMs, snapToFrame(start, frameRate)));
    const e = Math.max(0, Math.min(clipMs, snapToFrame(end, frameRate)));
    if (e - s < frameMs(frameRate)) return;
    put({ ...overlay, range: { start: s, end: e } }, "retiming an overlay");
  };
  const pictures = overlays.filter(isPicture);

  return (
    <div className="looks-controls" aria-label="Overlay" role="group">
      {lock && <p className="muted small">{lock}</p>}

      <fieldset className="looks-group" disabled={disabled}>
        <legend>Place</legend>
        {(["x", "y", "width", "height"] as const).map((side) => (
          <PercentField
            key={side}
            label={{ x: "X", y: "Y", width: "W", height: "H" }[side]}
            value={area[side]}
            disabled={disabled || fill}
            onCommit={(v) => place({ [side]: v })}
          />
        ))}
      </fieldset>

      <Range
        label="Opacity"
        drag={`overlay-opacity-${overlay.id}`}
        value={Math.round(overlay.opacity * 100)}
        min={0}
        max={100}
        step={1}
        text={`${Math.round(overlay.opacity * 100)}%`}
        disabled={disabled}
        onChange={(v, key) => put({ ...overlay, opacity: v / 100 }, "fading an overlay", key)}
      />

      <div className="actions">
        <button type="button" className="button" disabled={disabled} onClick={() => put(asRect(overlay, centredAcross(area)), "centring")}>
          Centre across the frame
        </button>
        <button type="button" className="button" disabled={disabled} onClick={() => put(asRect(overlay, centredDown(area)), "centring")}>
          Centre down the frame
        </button>
        <button type="button" className="button" disabled={disabled || front} title={front ? `This ${kindText(overlay.kind)} is already in front of everything.` : undefined} onClick={() => reorder(overlays.length, "bringing to front")}>
          Bring to front
        </button>
        <button type="button" className="button" disabled={disabled || front} title={front ? `This ${kindText(overlay.kind)} is already in front of everything.` : undefined} onClick={() => reorder(index + 1, "bringing forward")}>
          Bring forward
        </button>
        <button type="button" className="button" disabled={disabled || back} title={back ? `This ${kindText(overlay.kind)} is already behind everything.` : undefined} onClick={() => reorder(index - 1, "sending backward")}>
          Send backward
        </button>
        <button type="button" className="button" disabled={disabled || back} title={back ? `This ${kindText(overlay.kind)} is already behind everything.` : undefined} onClick={() => reorder(0, "sending to back")}>
          Send to back
        </button>
        {isPicture(overlay) && (
          <>
            <button
              type="button"
              className="button"
              aria-pressed={state.cropping === overlay.id}
              disabled={disabled || !overlay.path}
              title={!overlay.path ? "This file is not here to crop." : undefined}
              onClick={() => store.setCropping(state.cropping === overlay.id ? null : overlay.id)}
            >
              Crop
            </button>
            <button
              type="button"
              className="button"
              disabled={disabled || uncropped}
              title={uncropped ? "Nothing is cropped." : undefined}
              onClick={() => put({ ...overlay, crop: { x: 0.5, y: 0.5, zoom: 1 } }, "putting the crop back")}
            >
              Whole picture
            </button>
          </>
        )}
      </div>

      <fieldset className="looks-group" disabled={disabled}>
        <legend>When</legend>
        <TimeField label="Shows from" value={overlay.range.start} frameRate={frameRate} disabled={disabled} onCommit={(ms) => retime(ms, overlay.range.end)} />
        <TimeField label="Until" value={overlay.range.end} frameRate={frameRate} disabled={disabled} onCommit={(ms) => retime(overlay.range.start, ms)} />
      </fieldset>

      <fieldset className="looks-group" disabled={disabled}>
        <legend>Arrives and leaves</legend>
        {(["enter", "exit"] as const).map((side) => (
          <label className="looks-field" key={side}>
            <span>{side === "enter" ? "In" : "Out"}</span>
            <select
              className="select"
              aria-label={side === "enter" ? "In" : "Out"}
              value={overlay.motion[side]}
              onChange={(e) => put({ ...overlay, motion: { ...overlay.motion, [side]: e.currentTarget.value } }, "animating an overlay")}
            >
              {MOTIONS.map((m) => (
                <option key={m} value={m}>
                  {MOTION_LABELS[m]}
                </option>
              ))}
            </select>
          </label>
        ))}
        <Range
          label="Length"
          drag={`overlay-motion-${overlay.id}`}
          value={Math.min(MOTION_MS.most, Math.max(MOTION_MS.least, overlay.motion.ms))}
          min={MOTION_MS.least}
          max={MOTION_MS.most}
          step={MOTION_MS.step}
          text={lengthText(overlay.motion.ms)}
          disabled={disabled || !moving}
          title={moving ? undefined : OVERLAY_NOTES.noMotion}
          onChange={(ms, key) => put({ ...overlay, motion: { ...overlay.motion, ms } }, "animating an overlay", key)}
        />
        {!moving && <p className="muted small">{OVERLAY_NOTES.noMotion}</p>}
      </fieldset>

      {isPicture(overlay) && (
        <fieldset className="looks-group" disabled={disabled}>
          <legend>Layout</legend>
          <div className="actions">
            {MODES.map((m) => {
              const refusal = brollRefusal(m.mode, overlay, overlays, frame);
              return (
                <button
                  type="button"
                  className="button"
                  key={m.mode}
                  aria-pressed={mode === m.mode}
                  disabled={disabled || refusal !== null}
                  title={refusal ?? undefined}
                  onClick={() => put(withMode(overlay, m.mode), m.describing)}
                >
                  {m.label}
                </button>
              );
            })}
            <button type="button" className="button" aria-pressed={mode === "corner"} disabled={disabled} onClick={() => put(tucked(overlay), "tucking into a corner")}>
              In a corner
            </button>
            {halves.map((h) => (
              <button
                type="button"
                className="button"
                key={h}
                aria-pressed={half?.half === h}
                disabled={disabled}
                onClick={() => put(asRect({ ...overlay, framing: null }, halfRect(h)), "splitting the frame")}
              >
                {halfLabels[h]}
              </button>
            ))}
          </div>
          {soundOffered(overlay, [...view.media, ...projectMedia]) && (
            <label className="overlays-check" title={lock ?? undefined}>
              <input
                type="checkbox"
                checked={overlay.keepAudio}
                disabled={disabled}
                onChange={(e) => put({ ...overlay, keepAudio: e.currentTarget.checked }, e.currentTarget.checked ? "keeping the b-roll’s sound" : "silencing the b-roll")}
              />
              <span>Keep its sound</span>
            </label>
          )}
          {mode === "picture_in_picture" && <p className="muted small">{OVERLAY_NOTES.pip}</p>}
          {mode === "split" && <p className="muted small">{OVERLAY_NOTES.split}</p>}
          {mode === "corner" && (
            <>
              <div className="actions">
                {CORNERS.map((c) => (
                  <button
                    type="button"
                    className="button"
                    key={c}
                    aria-pressed={overlay.corner === c}
                    disabled={disabled}
                    onClick={() => put(tucked(overlay, c), "moving to a corner")}
                  >
                    {CORNER_LABELS[c]}
                  </button>
                ))}
              </div>
              <Range
                label="Size"
                drag={`overlay-corner-${overlay.id}`}
                value={Math.round((overlay.scale ?? 0.12) * 100)}
                min={3}
                max={40}
                step={1}
                text={`${Math.round((overlay.scale ?? 0.12) * 100)}% of the width`}
                disabled={disabled}
                onChange={(n, key) => put(tucked(overlay, undefined, n / 100), "resizing a corner picture", key)}
              />
            </>
          )}
          {half && (
            <>
              <Range
                label="Share of the frame"
                drag={`overlay-share-${overlay.id}`}
                value={Math.round(half.share * 100)}
                min={25}
                max={75}
                step={1}
                text={`${Math.round(half.share * 100)}%`}
                disabled={disabled}
                onChange={(n, key) => put(asRect(overlay, halfRect(half.half, n / 100)), "splitting the frame", key)}
              />
              <button type="button" className="button" disabled={disabled} onClick={() => put(asRect(overlay, halfRect(OPPOSITE[half.half], half.share)), "splitting the frame")}>
                Swap sides
              </button>
              <p className="muted small">{OVERLAY_NOTES.half}</p>
            </>
          )}
        </fieldset>
      )}

      <section className="looks-group" aria-label="On this clip">
        <h4>On this clip</h4>
        {pictures.length === 0 ? (
          <p className="muted small">{OVERLAY_NOTES.nothing}</p>
        ) : (
          <ul className="looks-list">
            {pictures.map((o) => (
              <li key={o.id}>
                <button type="button" className="looks-item" aria-pressed={o.id === overlay.id} onClick={() => store.select({ kind: "overlay", id: o.id })}>
                  <span>{o.path ? fileName(o.path) : o.kind === "video" ? "Footage" : "Picture"}</span>
                  <span className="muted small">{minutes(o.range.start)}</span>
                </button>
              </li>
            ))}
          </ul>
        )}
      </section>
    </div>
  );
}

