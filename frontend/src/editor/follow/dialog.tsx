// "Follow a subject": pin a moment, draw or pick boxes, name the subjects and say how long to follow them.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from "react";
import { box_between as between, click_box, pointer_point, shown_picture } from "../model/framing/preview";
import { clamp, type Point } from "../model/framing/window";
import { format_timecode } from "../model/timeline/time";
import type { Rect } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { CommandButton, type CommandsLike } from "../kits/controls";
import {
  add_box,
  anchor_at,
  CLICK_PX,
  draft_name,
  duration_text,
  frame_length,
  KINDS,
  kind_label,
  LONGEST_NAME,
  MOST_SUBJECTS,
  next_target_id,
  outside_stretch,
  outside_warning,
  reach_of,
  reach_range,
  REACH_STEP_MS,
  sample_at,
  type DraftTarget,
} from "../model/follow/plan";
import { clip_time_of, dialog_open, recording_at } from "../model/follow/views";
import "../dialog.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

export const STAGE = { width: 560, height: 315 };
const WHOLE: Rect = { x: 0, y: 0, width: 1, height: 1 };
const ZOOMS = [
  { zoom: 1, text: "Whole" },
  { zoom: 2, text: "2×" },
  { zoom: 4, text: "4×" },
];

type Drag =
  | { kind: "draw"; from: Point; to: Point; start: Point }
  | { kind: "resize"; fixed: Point; to: Point; start: Point; moved: boolean };

interface Seen {
  pin: number;
  boxes: Rect[];
}

const asRect = (value: unknown): Rect | null => {
  const v = value as Partial<Rect> | null;
  return v && [v.x, v.y, v.width, v.height].every((n) => typeof n === "number" && Number.isFinite(n)) ? (v as Rect) : null;
};

export function FollowDialog({ commands }: { commands: CommandsLike }) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const platform = usePlatform();
  const follow = state.subjectFollow;
  const { view } = state;
  const plan = view.follow;
  const tracking = follow.mode === "tracking";
  const pin = follow.pinMs;
  const f = frame_length(view.source.frameRate);
  const aspect = view.source.width > 0 && view.source.height > 0 ? view.source.width / view.source.height : 16 / 9;

  // Hidden while tracking ("Keep editing"); forgotten once the mode is anything but tracking.
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    if (follow.mode !== "tracking") setHidden(false);
  }, [follow.mode]);

  const [zoom, setZoom] = useState(1);
  const [centre, setCentre] = useState<Point | null>(null);
  const [drag, setDrag] = useState<Drag | null>(null);
  const [seen, setSeen] = useState<Seen | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [tracked, setTracked] = useState<{ key: string; box: Rect | null } | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  const draft = follow.draft;
  const selected = draft.find((t) => t.id === follow.selected) ?? draft[0] ?? null;
  const followedIds = plan?.targets.map((t) => t.id) ?? [];
  const selectedPlanned = selected ? plan?.targets.find((t) => t.id === selected.id) ?? null : null;

  // What the run saw at the pin: only the answer for the current pin is used.
  useEffect(() => {
    if (pin === null || follow.mode === "idle") return;
    let live = true;
    const following = (platform as { following?: { subjectsAt(ms: number): Promise<unknown[]> } }).following;
    if (!following) return;
    following.subjectsAt(pin).then(
      (found) => live && setSeen({ pin, boxes: (Array.isArray(found) ? found : []).map(asRect).filter((r): r is Rect => r !== null) }),
      () => live && setSeen({ pin, boxes: [] }),
    );
    return () => {
      live = false;
    };
  }, [pin, follow.mode, platform]);

  // The stored track of the selected target, when the plan follows it.
  const trackKey = selectedPlanned?.track ?? "";
  useEffect(() => {
    if (!trackKey || pin === null) return;
    let live = true;
    store.trackOf(trackKey).then(
      (track) => live && setTracked({ key: trackKey, box: sample_at(track, pin)?.rect ?? null }),
      () => live && setTracked({ key: trackKey, box: null }),
    );
    return () => {
      live = false;
    };
  }, [trackKey, pin, store]);

  const pinBox = selected && pin !== null ? anchor_at(selected, pin, f)?.area ?? null : null;
  const lookAt: Point = centre ?? (pinBox ? { x: pinBox.x + pinBox.width / 2, y: pinBox.y + pinBox.height / 2 } : { x: 0.5, y: 0.5 });
  const shown = shown_picture(STAGE, aspect, zoom, lookAt);

  // Draws the preview's current frame; the decks load with crossOrigin so the canvas stays readable.
  usePlayhead();
  useEffect(() => {
    const context = canvas.current?.getContext?.("2d");
    if (!context) return;
    context.clearRect(0, 0, STAGE.width, STAGE.height);
    const element = player.frames().current?.element;
    if (element && element.readyState >= 2) context.drawImage(element, shown.x, shown.y, shown.width, shown.height);
  });

  const open = dialog_open(follow.mode, hidden);
  if (!open) return null;

  const clipAt = pin === null ? null : clip_time_of(view, pin);
  const stretch = pin === null ? null : store.stretchFor(pin);
  const reach = pin === null ? { beforeMs: 0, afterMs: 0 } : reach_of(pin, reach_range(view, follow.fit));
  const outside = stretch ? outside_stretch(draft, stretch).map((t) => draft_name(t, draft)) : [];

  const local = (event: { clientX: number; clientY: number; currentTarget: Element }): Point => {
    const r = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - r.left, y: event.clientY - r.top };
  };
  const toPoint = (px: Point, dragging: boolean) => pointer_point(px, shown, WHOLE, dragging);

  const addBox = (box: Rect) => {
    if (pin === null) return;
    const drawn = add_box(draft, follow.selected, pin, f, box, followedIds);
    setMessage(drawn.refused);
    if (!drawn.refused) store.chooseSubjects(drawn.draft, drawn.selected);
  };

  const press = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || tracking) return;
    const px = local(event);
    const handle = (event.target as HTMLElement).dataset?.corner;
    if (handle && pinBox) {
      const fixed = {
        x: handle.includes("left") ? pinBox.x + pinBox.width : pinBox.x,
        y: handle.includes("top") ? pinBox.y + pinBox.height : pinBox.y,
      };
      const to = { x: handle.includes("left") ? pinBox.x : pinBox.x + pinBox.width, y: handle.includes("top") ? pinBox.y : pinBox.y + pinBox.height };
      setDrag({ kind: "resize", fixed, to, start: px, moved: false });
    } else {
      const point = toPoint(px, false);
      if (!point) return;
      setDrag({ kind: "draw", from: point, to: point, start: px });
    }
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const move = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const px = local(event);
    const point = toPoint(px, true);
    if (!point) return;
    const far = Math.hypot(px.x - drag.start.x, px.y - drag.start.y) >= CLICK_PX;
    setDrag(drag.kind === "resize" ? { ...drag, to: point, moved: drag.moved || far } : { ...drag, to: point });
  };

  const release = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const px = local(event);
    const point = toPoint(px, true) ?? drag.to;
    setDrag(null);
    const far = Math.hypot(px.x - drag.start.x, px.y - drag.start.y) >= CLICK_PX;
    if (drag.kind === "resize") {
      if (drag.moved || far) addBox(between(drag.fixed, point));
      return;
    }
    if (far) {
      addBox(between(drag.from, point));
      return;
    }
    const hit = (seen?.pin === pin ? seen.boxes : []).find(
      (b) => drag.from.x >= b.x && drag.from.x <= b.x + b.width && drag.from.y >= b.y && drag.from.y <= b.y + b.height,
    );
    addBox(hit ?? click_box(drag.from, aspect));
  };

  const wheel = (event: ReactWheelEvent<HTMLDivElement>) => {
    if (zoom === 1) return;
    setCentre({
      x: clamp(lookAt.x + event.deltaX / shown.width, 0, 1),
      y: clamp(lookAt.y + event.deltaY / shown.height, 0, 1),
    });
  };

  const step = (by: number) => {
    if (clipAt === null) return;
    const t = Math.max(0, clipAt + by * f);
    player.seek(t);
    const at = recording_at(view, t);
    if (at !== null) store.movePin(at);
  };

  const change = (next: DraftTarget[], chosen = follow.selected) => store.chooseSubjects(next, chosen);
  const edit = (id: string, patch: Partial<DraftTarget>) => change(draft.map((t) => (t.id === id ? { ...t, ...patch } : t)));

  const close = () => {
    if (follow.mode === "choosing") store.stopChoosing();
    else setHidden(true);
  };

  const drawing = drag?.kind === "draw" ? between(drag.from, drag.to) : drag?.kind === "resize" ? between(drag.fixed, drag.to) : null;
  const seenHere = seen && seen.pin === pin ? seen.boxes : [];
  const percent = follow.progress !== null && follow.progress > 0 ? ` · ${Math.round(follow.progress * 100)}%` : "…";
  const onStage = (rect: Rect) => ({
    left: shown.x + rect.x * shown.width,
    top: shown.y + rect.y * shown.height,
    width: rect.width * shown.width,
    height: rect.height * shown.height,
  });

  return (
    <Dialog.Root open onOpenChange={(next) => !next && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className="editor-dialog follow-dialog" aria-describedby="follow-dialog-description">
          <Dialog.Title>{plan ? "Correct what is followed" : "Follow a subject"}</Dialog.Title>
          <Dialog.Description id="follow-dialog-description">
            Drag a box around what to follow, or click someone the run saw. Anything can be followed — a ball, a dog, one dancer among
            many.
          </Dialog.Description>

          <div className="follow-top-row">
            <button type="button" disabled={tracking || clipAt === null} onClick={() => step(-1)}>
              Previous frame
            </button>
            <span className="follow-pin-time">{clipAt === null ? "Not in the clip" : format_timecode(clipAt)}</span>
            <button type="button" disabled={tracking || clipAt === null} onClick={() => step(1)}>
              Next frame
            </button>
            <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="How close the recording is drawn">
              {ZOOMS.map((z) => (
                <button
                  key={z.zoom}
                  type="button"
                  role="tab"
                  aria-selected={zoom === z.zoom}
                  onClick={() => {
                    setZoom(z.zoom);
                    setCentre(null);
                  }}
                >
                  {z.text}
                </button>
              ))}
            </div>
          </div>

          <div
            className="follow-stage"
            data-testid="follow-stage"
            style={{ position: "relative", width: STAGE.width, height: STAGE.height, overflow: "hidden", userSelect: "none", touchAction: "none" }}
            onPointerDown={press}
            onPointerMove={move}
            onPointerUp={release}
            onPointerCancel={() => setDrag(null)}
            onWheel={wheel}
          >
            <canvas ref={canvas} width={STAGE.width} height={STAGE.height} aria-label="The recording at the pin" />
            {seenHere.map((b, i) => (
              <div key={`seen-${i}`} className="follow-box seen" style={{ position: "absolute", ...onStage(b) }} aria-hidden />
            ))}
            {tracked && tracked.key === trackKey && tracked.box ? (
              <div className="follow-box tracked" style={{ position: "absolute", ...onStage(tracked.box) }} aria-hidden />
            ) : null}
            {pin !== null
              ? draft
                  .filter((t) => t !== selected)
                  .map((t) => {
                    const a = anchor_at(t, pin, f);
                    return a ? <div key={t.id} className="follow-box other" style={{ position: "absolute", ...onStage(a.area) }} aria-hidden /> : null;
                  })
              : null}
            {drawing ?? pinBox ? (
              <div className="follow-box chosen" data-testid="follow-chosen-box" style={{ position: "absolute", ...onStage((drawing ?? pinBox)!) }}>
                {!drag && !tracking
                  ? ["top-left", "top-right", "bottom-left", "bottom-right"].map((corner) => (
                      <span key={corner} data-corner={corner} className={`follow-handle ${corner}`} aria-label={`Resize from the ${corner.replace("-", " ")} corner`} />
                    ))
                  : null}
              </div>
            ) : null}
          </div>
          {zoom > 1 ? <p className="hint">Scroll over the picture to look around it.</p> : null}

          {seenHere.length ? (
            <div className="follow-seen">
              <p>{seenHere.length === 1 ? "The run saw one person here:" : `The run saw ${seenHere.length} people here:`}</p>
              {seenHere.map((b, i) => (
                <button key={i} type="button" disabled={tracking} aria-label={`Follow the person the run saw, number ${i + 1}`} onClick={() => addBox(b)}>
                  {i + 1}
                </button>
              ))}
            </div>
          ) : null}

          <fieldset className="follow-targets" disabled={tracking}>
            <legend>What to follow</legend>
            {draft.map((t) => {
              const name = draft_name(t, draft);
              return (
                <div key={t.id} className="follow-target-row">
                  <input
                    type="radio"
                    name="follow-target"
                    aria-label={`Draw boxes for ${name}`}
                    checked={selected?.id === t.id}
                    onChange={() => change(draft, t.id)}
                  />
                  <input
                    type="text"
                    placeholder="Name (optional)"
                    aria-label="Name (optional)"
                    maxLength={LONGEST_NAME}
                    value={t.label}
                    onChange={(event) => edit(t.id, { label: event.target.value.slice(0, LONGEST_NAME) })}
                  />
                  <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="What kind of thing it is">
                    {KINDS.map((kind) => (
                      <button key={kind} type="button" role="tab" aria-selected={t.kind === kind} onClick={() => edit(t.id, { kind })}>
                        {kind_label(kind)}
                      </button>
                    ))}
                  </div>
                  <span>{t.anchors.length === 1 ? "1 box" : `${t.anchors.length} boxes`}</span>
                  <button
                    type="button"
                    aria-label={`Stop following ${name}`}
                    onClick={() => {
                      const rest = draft.filter((d) => d.id !== t.id);
                      change(rest, follow.selected === t.id ? null : follow.selected);
                    }}
                  >
                    ×
                  </button>
                </div>
              );
            })}
            {draft.length < MOST_SUBJECTS ? (
              <button
                type="button"
                onClick={() => {
                  const id = next_target_id(draft);
                  change([...draft, { id, label: "", kind: "object", anchors: [] }], id);
                }}
              >
                {draft.length ? "Add another subject" : "Add a subject"}
              </button>
            ) : (
              <p className="hint">Up to 4 subjects are followed at once.</p>
            )}
          </fieldset>

          <section className="follow-reach" aria-label="How long to follow it">
            <h4>How long to follow it</h4>
            <button type="button" disabled={tracking} onClick={() => store.reachAround(reach.beforeMs, reach.afterMs, follow.fit)}>
              {follow.fit ? "Whole recording" : "Whole clip"}
            </button>
            {(
              [
                ["Before the pin", follow.beforeMs, reach.beforeMs, (ms: number) => store.reachAround(ms, follow.afterMs, follow.fit)],
                ["After the pin", follow.afterMs, reach.afterMs, (ms: number) => store.reachAround(follow.beforeMs, ms, follow.fit)],
              ] as const
            ).map(([text, value, most, set]) => (
              <label key={text} className="slider">
                {text} <output>{duration_text(Math.min(value, most))}</output>
                <input
                  type="range"
                  aria-label={text}
                  min={0}
                  max={Math.max(REACH_STEP_MS, most)}
                  step={REACH_STEP_MS}
                  value={Math.min(value, Math.max(REACH_STEP_MS, most))}
                  disabled={tracking || most === 0}
                  onChange={(event) => set(Number(event.target.value))}
                />
              </label>
            ))}
            {stretch ? (
              <p>
                Follows {duration_text(stretch.end - stretch.start)} of the recording{follow.fit ? "" : ", inside the clip"}.
              </p>
            ) : null}
            {view.sequence.length ? (
              <p className="hint">This clip is arranged on the timeline; trim it there.</p>
            ) : (
              <label className="checkbox">
                <input
                  type="checkbox"
                  checked={follow.fit}
                  disabled={tracking}
                  onChange={(event) => store.reachAround(follow.beforeMs, follow.afterMs, event.target.checked)}
                />
                Fit the clip to this stretch
              </label>
            )}
          </section>

          {outside_warning(outside) ? <p className="warning">{outside_warning(outside)}</p> : null}
          {message ? <p className="warning">{message}</p> : null}
          {follow.failure ? <p role="alert">{follow.failure}</p> : null}

          <div className="dialog-buttons">
            {tracking ? (
              <>
                <span>Following{percent}</span>
                <div
                  role="progressbar"
                  aria-label="How far the tracking has got"
                  aria-valuemin={0}
                  aria-valuemax={100}
                  aria-valuenow={follow.progress ? Math.round(follow.progress * 100) : undefined}
                  className="progress"
                />
                <button type="button" onClick={() => setHidden(true)}>
                  Keep editing
                </button>
                <CommandButton commands={commands} id="follow.cancel">
                  Stop
                </CommandButton>
              </>
            ) : (
              <>
                <button type="button" onClick={() => store.stopChoosing()}>
                  Cancel
                </button>
                <CommandButton commands={commands} id="follow.track" explain="Draw a box around what to follow first.">
                  Follow
                </CommandButton>
              </>
            )}
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
