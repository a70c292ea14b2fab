// "Follow a subject": pin a moment, draw or pick boxes, name the subjects and say how long to follow them.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useState } from "react";
import type { Point } from "../model/framing/window";
import { formatTimecode } from "../model/timeline/time";
import type { Rect } from "../model/view";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { CommandButton, type CommandsLike } from "../kits/controls";
import { addDrawnBox, anchorAt, frameLength, outsideStretch, outsideWarning, reachOf, reachRange, sampleAt, draftName, type DraftTarget } from "../model/follow/plan";
import { clipTimeOf, dialogOpen, recordingAt } from "../model/follow/views";
import { FollowStage } from "./stage";
import { ReachSection, TargetList } from "./targets";
import "../dialog.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

const ZOOMS = [
  { zoom: 1, text: "Whole" },
  { zoom: 2, text: "2×" },
  { zoom: 4, text: "4×" },
];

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
  const f = frameLength(view.source.frameRate);
  const aspect = view.source.width > 0 && view.source.height > 0 ? view.source.width / view.source.height : 16 / 9;

  // Hidden while tracking ("Keep editing"); forgotten once the mode is anything but tracking.
  const [hidden, setHidden] = useState(false);
  useEffect(() => {
    if (follow.mode !== "tracking") setHidden(false);
  }, [follow.mode]);

  const [zoom, setZoom] = useState(1);
  const [centre, setCentre] = useState<Point | null>(null);
  const [seen, setSeen] = useState<Seen | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const [tracked, setTracked] = useState<{ key: string; box: Rect | null } | null>(null);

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
      (track) => live && setTracked({ key: trackKey, box: sampleAt(track, pin)?.rect ?? null }),
      () => live && setTracked({ key: trackKey, box: null }),
    );
    return () => {
      live = false;
    };
  }, [trackKey, pin, store]);

  const pinBox = selected && pin !== null ? (anchorAt(selected, pin, f)?.area ?? null) : null;

  const open = dialogOpen(follow.mode, hidden);
  if (!open) return null;

  const clipAt = pin === null ? null : clipTimeOf(view, pin);
  const stretch = pin === null ? null : store.stretchFor(pin);
  const reach = pin === null ? { beforeMs: 0, afterMs: 0 } : reachOf(pin, reachRange(view, follow.fit));
  const outside = stretch ? outsideStretch(draft, stretch).map((t) => draftName(t, draft)) : [];

  const addBox = (box: Rect) => {
    if (pin === null) return;
    const drawn = addDrawnBox(draft, follow.selected, pin, f, box, followedIds);
    setMessage(drawn.refused);
    if (!drawn.refused) store.chooseSubjects(drawn.draft, drawn.selected);
  };

  const step = (by: number) => {
    if (clipAt === null) return;
    const t = Math.max(0, clipAt + by * f);
    player.seek(t);
    const at = recordingAt(view, t);
    if (at !== null) store.movePin(at);
  };

  const change = (next: DraftTarget[], chosen = follow.selected) => store.chooseSubjects(next, chosen);

  const close = () => {
    if (follow.mode === "choosing") store.stopChoosing();
    else setHidden(true);
  };

  const seenHere = seen && seen.pin === pin ? seen.boxes : [];
  const percent = follow.progress !== null && follow.progress > 0 ? ` · ${Math.round(follow.progress * 100)}%` : "…";
  const others =
    pin === null
      ? []
      : draft.filter((t) => t !== selected).flatMap((t) => {
          const a = anchorAt(t, pin, f);
          return a ? [{ id: t.id, area: a.area }] : [];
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
            <span className="follow-pin-time">{clipAt === null ? "Not in the clip" : formatTimecode(clipAt)}</span>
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

          <FollowStage
            zoom={zoom}
            centre={centre}
            onCentre={setCentre}
            aspect={aspect}
            tracking={tracking}
            pinBox={pinBox}
            seen={seenHere}
            tracked={tracked && tracked.key === trackKey ? tracked.box : null}
            others={others}
            onBox={addBox}
          />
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

          <TargetList draft={draft} selectedId={follow.selected} chosenId={selected?.id ?? null} disabled={tracking} onChange={change} />

          <ReachSection follow={follow} view={view} store={store} reach={reach} stretch={stretch} tracking={tracking} />

          {outsideWarning(outside) ? <p className="warning">{outsideWarning(outside)}</p> : null}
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
