// What is followed, drawn: the stored tracks of a plan, the recording monitor, the preview's
// indicator and marker, and the timeline's "Followed" lane.
import { useEffect, useRef, useState } from "react";
import { piecesToPlay, timelineRangesOf } from "../model/timeline/pieces";
import { isDrawn, rangePx } from "../model/timeline/scale";
import { formatTimecode } from "../model/timeline/time";
import type { FollowPlan, Rect } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { apartSpans, reviewSpans, reviewText, sampleAt, targetName, type SubjectTrack } from "../model/follow/plan";
import { intoWindow, markerAt, recordingAt, shownWindow } from "../model/follow/views";
import { place } from "../kits/place";

/** The plan's stored tracks by key, as they load; a track that fails to load is left out. */
export function useTracks(plan: FollowPlan | null): Map<string, SubjectTrack> {
  const { store } = useEditing();
  const [tracks, setTracks] = useState<Map<string, SubjectTrack>>(new Map());
  const keys = (plan?.targets ?? []).map((t) => t.track).filter(Boolean).join("\n");
  useEffect(() => {
    let live = true;
    for (const key of keys ? keys.split("\n") : []) {
      store.trackOf(key).then(
        (track) => live && setTracks((now) => new Map(now).set(key, track)),
        () => undefined,
      );
    }
    return () => {
      live = false;
    };
  }, [keys, store]);
  return tracks;
}

export interface FollowedBox {
  id: string;
  name: string;
  rect: Rect;
  sure: boolean;
}

/** Every target's tracked box at a recording time. */
export function boxesAt(plan: FollowPlan, tracks: Map<string, SubjectTrack>, recordingMs: number): FollowedBox[] {
  return plan.targets.flatMap((t) => {
    const track = tracks.get(t.track);
    const box = track ? sampleAt(track, recordingMs) : null;
    return box ? [{ id: t.id, name: targetName(t, plan.targets), rect: box.rect, sure: box.sure }] : [];
  });
}

/** Draws the preview's current frame whole into a canvas, again whenever the player has a new one. */
function useFrameCanvas(width: number, height: number, aspect: number) {
  const player = usePlayer();
  const canvas = useRef<HTMLCanvasElement>(null);
  const draw = useRef(() => undefined as void);
  draw.current = () => {
    const context = canvas.current?.getContext?.("2d");
    if (!context) return;
    context.clearRect(0, 0, width, height);
    const element = player.frames().current?.element;
    if (!element || element.readyState < 2) return;
    const w = Math.min(width, height * aspect);
    const h = w / aspect;
    context.drawImage(element, (width - w) / 2, (height - h) / 2, w, h);
  };
  useEffect(() => draw.current());
  useEffect(() => player.subscribe(() => draw.current()), [player]);
  return canvas;
}

const MONITOR = { width: 320, height: 180 };

/** The whole recording at the playhead with the clip's window and every tracked box. */
export function RecordingMonitor({ tracks }: { tracks: Map<string, SubjectTrack> }) {
  const { view } = useEditorState();
  const t = usePlayhead();
  const aspect = view.source.width > 0 && view.source.height > 0 ? view.source.width / view.source.height : 16 / 9;
  const canvas = useFrameCanvas(MONITOR.width, MONITOR.height, aspect);
  const plan = view.follow;
  const at = recordingAt(view, t);
  // The picture fitted whole inside the 16:9 box.
  const w = Math.min(1, (MONITOR.height * aspect) / MONITOR.width);
  const h = Math.min(1, MONITOR.width / aspect / MONITOR.height);
  const picture = { left: `${((1 - w) / 2) * 100}%`, top: `${((1 - h) / 2) * 100}%`, width: `${w * 100}%`, height: `${h * 100}%` };
  const window = at === null ? null : shownWindow(view, t);
  const boxes = plan && at !== null ? boxesAt(plan, tracks, at) : [];
  return (
    <figure className="follow-monitor">
      {at === null ? (
        <p>Not the recording here.</p>
      ) : (
        <div style={{ position: "relative", width: "100%", maxWidth: MONITOR.width, aspectRatio: `${MONITOR.width} / ${MONITOR.height}` }} data-testid="follow-monitor">
          <canvas ref={canvas} width={MONITOR.width} height={MONITOR.height} style={{ display: "block", width: "100%", height: "100%" }} aria-hidden />
          <div style={{ position: "absolute", ...picture }}>
            {window ? <div className="follow-outline" style={place(window)} aria-label="What the clip shows" /> : null}
            {boxes.map((b) => (
              <div key={b.id} className={`follow-box ${b.sure ? "sure" : "unsure"}`} style={place(b.rect)} data-testid={`monitor-box-${b.id}`}>
                {plan && plan.targets.length > 1 ? <span className="follow-box-name">{b.name}</span> : null}
              </div>
            ))}
          </div>
        </div>
      )}
      <figcaption>The whole recording: the box is where the tracker had it, dashed where it was unsure; the outline is what the clip shows.</figcaption>
    </figure>
  );
}

/** Over the preview canvas: what is followed, inside the window the clip shows, and the marker's ring. */
export function FollowIndicator({ width, height }: { width: number; height: number }) {
  const state = useEditorState();
  const { view } = state;
  const plan = view.follow;
  const tracks = useTracks(plan);
  const t = usePlayhead();
  if (!plan) return null;
  const window = shownWindow(view, t);
  const at = recordingAt(view, t);
  const boxes = window && at !== null && state.subjectFollow.indicator ? boxesAt(plan, tracks, at) : [];
  const paths = view.frame.marker?.paths ?? [];
  const markerT = at === null ? null : at - view.source.spanStartMs;
  const ring = 0.08 * Math.min(width, height);
  return (
    <div className="follow-indicator" style={{ position: "absolute", inset: 0, overflow: "hidden", pointerEvents: "none", userSelect: "none" }} aria-hidden>
      {window
        ? boxes.map((b) => (
            <div key={b.id} className={`follow-box indicator ${b.sure ? "sure" : "unsure"}`} style={place(intoWindow(b.rect, window))} data-testid={`indicator-${b.id}`} />
          ))
        : null}
      {window && markerT !== null
        ? paths.map((path, i) => {
            const point = markerAt(path, markerT);
            if (!point) return null;
            const inside = intoWindow({ x: point.x, y: point.y, width: 0, height: 0 }, window);
            return (
              <div
                key={i}
                className="follow-marker"
                data-testid="follow-marker"
                style={{
                  position: "absolute",
                  left: inside.x * width - ring / 2,
                  top: inside.y * height - ring / 2,
                  width: ring,
                  height: ring,
                  borderRadius: "50%",
                  border: `${ring / 10}px solid white`,
                  boxSizing: "border-box",
                }}
              />
            );
          })
        : null}
    </div>
  );
}

/** The timeline's "Followed" lane: the followed range, apart spans and review spans in clip time, placed in the
 * rows' scrolled content (scrollPx and widthPx only decide what is drawn). */
export function FollowedLane({ pixelsPerSecond, scrollPx, widthPx }: { pixelsPerSecond: number; scrollPx: number; widthPx: number }) {
  const { view } = useEditorState();
  const player = usePlayer();
  const plan = view.follow;
  if (!plan) return null;
  const pieces = piecesToPlay(view);
  const followed = timelineRangesOf(pieces, plan.range);
  const visible = (r: { start: number; end: number }) => isDrawn(r, scrollPx, widthPx, pixelsPerSecond);
  const bar = (r: { start: number; end: number }, least: number) => {
    const { left, width } = rangePx(r, pixelsPerSecond);
    return { position: "absolute" as const, left, width: Math.max(least, width), top: 0, bottom: 0 };
  };
  return (
    <div className="edtl-lane followed-lane" style={{ height: 16 }} aria-label="Followed">
      <div className="edtl-lane-header">Followed</div>
      <div className="edtl-track">
      {followed.filter(visible).map((r, i) => (
        <div key={`f${i}`} className="followed-bar" style={bar(r, 2)} />
      ))}
      {apartSpans(plan, pieces)
        .filter(visible)
        .map((r, i) => (
          <div key={`a${i}`} className="followed-apart" title="Too far apart to keep together" style={bar(r, 2)} />
        ))}
      {reviewSpans(plan, pieces)
        .filter((s) => visible(s.range))
        .map((s, i) => {
          const text = `Tracking needs correction at ${formatTimecode(s.range.start, view.source.frameRate)}: ${reviewText(s.reason)}`;
          return (
            <button key={`r${i}`} type="button" className="followed-review" title={text} aria-label={text} style={bar(s.range, 4)} onClick={() => player.seek(s.range.start)} />
          );
        })}
      </div>
    </div>
  );
}
