// The Follow panel: what is followed, where the tracker was unsure, and how the plan frames it.
import { piecesToPlay } from "../model/timeline/pieces";
import { formatTimecode } from "../model/timeline/time";
import type { FollowPlan } from "../model/view";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { CommandButton, reasonOf, type CommandsLike } from "../kits/controls";
import { RecordingMonitor, useTracks } from "./boxes";
import { apartSpans, kindLabel, lostForMost, reviewSpans, reviewText, targetName } from "../model/follow/plan";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

const NOTHING_FOLLOWED = "Nothing is being followed.";

const GROUP_EXPLAINED = {
  together: (first: string) => `All of them where they fit; where they do not, ${first}.`,
  priority: (first: string) => `${first}, with the others where they fit beside it.`,
  widest: () => "As much of all of them as the widest window shows, even if one is cut off.",
} as const;

export function FollowPanel({ commands }: { commands: CommandsLike }) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const { view, subjectFollow: follow } = state;
  const plan = view.follow;
  const tracks = useTracks(plan);
  const rate = view.source.frameRate;

  const clear = commands.availability("follow.clear");
  const locked = clear.state === "available" ? null : reasonOf(clear) ?? NOTHING_FOLLOWED;
  const change = (next: FollowPlan, describing: string, key?: string) =>
    store.run({ kind: "follow", following: next, fitTo: null, describing }, key);

  const percent = follow.progress !== null && follow.progress > 0 ? ` · ${Math.round(follow.progress * 100)}%` : "…";

  return (
    <div className="follow-panel tool-panel">
      <p className="hint">
        Pause on a moment, pin it and draw a box around what to follow — a ball, a dog, one dancer among many. The framing follows it here and
        in every render.
      </p>
      <div className="button-row">
        <CommandButton commands={commands} id="follow.pin">
          Pin this moment
        </CommandButton>
        <CommandButton commands={commands} id="follow.correct">
          Correct here
        </CommandButton>
      </div>

      {follow.mode === "tracking" ? (
        <div className="follow-progress" role="status">
          <span>Following{percent}</span>
          <div role="progressbar" aria-label="How far the tracking has got" aria-valuemin={0} aria-valuemax={100} aria-valuenow={follow.progress ? Math.round(follow.progress * 100) : undefined} />
          <CommandButton commands={commands} id="follow.cancel">
            Stop
          </CommandButton>
        </div>
      ) : null}

      {plan ? planSections(plan) : null}
    </div>
  );

  function planSections(plan: FollowPlan) {
    const pieces = piecesToPlay(view);
    const reviews = reviewSpans(plan, pieces);
    const lost = lostForMost(plan);
    const hasBall = plan.targets.some((t) => t.kind === "ball");
    const several = plan.targets.length > 1;
    const name = (id: string) => {
      const target = plan.targets.find((t) => t.id === id);
      return target ? targetName(target, plan.targets) : id;
    };
    const first = name(plan.priority ?? plan.targets[0]?.id ?? "");
    const groups: [string, string][] = [
      ["together", "Together"],
      ["priority", `${name(plan.targets[0]?.id ?? "")} first`],
      ["widest", "As much as fits"],
    ];
    const explained = GROUP_EXPLAINED[plan.group as keyof typeof GROUP_EXPLAINED];
    return (
      <>
        <section aria-label="What is followed">
          <h3>What is followed</h3>
          <ul>
            {plan.targets.map((t) => (
              <li key={t.id}>
                {targetName(t, plan.targets)} · {kindLabel(t.kind)} · {t.anchors.length === 1 ? "1 box" : `${t.anchors.length} boxes`}
              </li>
            ))}
          </ul>
          <p>
            From {formatTimecode(plan.range.start, rate)} to {formatTimecode(plan.range.end, rate)} of the recording.
          </p>
        </section>

        <section aria-label="Tracking">
          {reviews.length === 0 ? (
            <>
              <h3>Tracking</h3>
              <p>The tracker was sure of it wherever the clip plays it.</p>
            </>
          ) : (
            <>
              <h3>Tracking needs correction · {reviews.length}</h3>
              {lost.length ? (
                <p>
                  The tracker could not follow {lost.map((t) => targetName(t, plan.targets)).join(" and ")} for most of this.{" "}
                  {lost.some((t) => t.kind === "ball")
                    ? "A ball that is dribbled, hidden or blurred is more than it can follow, so where it is unsure the framing follows the players around it. Draw a box where the ball itself must be in the shot."
                    : "Draw a box around it where it is in the picture, starting with the first stretch: each box you draw is followed from."}
                </p>
              ) : null}
            </>
          )}
          <RecordingMonitor tracks={tracks} />
          {reviews.length ? (
            <ul aria-label="Where the tracking needs correction">
              {reviews.map((r, i) => (
                <li key={i}>
                  <button type="button" onClick={() => player.seek(r.range.start)}>
                    {formatTimecode(r.range.start, rate)}–{formatTimecode(r.range.end, rate)} {reviewText(r.reason)}
                    {several ? ` · ${name(r.target)}` : ""}
                  </button>
                  <button
                    type="button"
                    disabled={commands.availability("follow.correct").state === "hidden"}
                    onClick={() => {
                      player.seek(r.range.start);
                      commands.run("follow.correct");
                    }}
                  >
                    Correct
                  </button>
                </li>
              ))}
            </ul>
          ) : null}
          <p className="hint">
            {hasBall
              ? "Where it is unsure of the ball, the framing opens out over the players around where it last had it. Anything else it is unsure of, it holds where it last had it rather than follow the wrong one."
              : "Where it is unsure, the framing holds where it last had the subject and opens out, rather than follow the wrong one."}
          </p>
        </section>

        <section aria-label="Framing">
          <h3>Framing</h3>
          <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="How closely it is framed">
            {(
              [
                ["tight", "Tight", "follow.style.tight"],
                ["context", "Keep context", "follow.style.context"],
              ] as const
            ).map(([style, text, id]) => (
              <button key={style} type="button" role="tab" aria-selected={plan.style === style} disabled={locked !== null} title={locked ?? undefined} onClick={() => commands.run(id)}>
                {text}
              </button>
            ))}
          </div>
          <label className="slider" title={locked ?? undefined}>
            Room around it <output>{Math.round(plan.padding * 100)}%</output>
            <input
              type="range"
              aria-label="Room around it"
              min={0}
              max={1}
              step={0.05}
              value={plan.padding}
              disabled={locked !== null}
              onChange={(event) => change({ ...plan, padding: Number(event.target.value) }, "padding what is followed", "follow-padding")}
            />
          </label>
          {several ? (
            <>
              <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="When they are too far apart">
                {groups.map(([group, text]) => (
                  <button
                    key={group}
                    type="button"
                    role="tab"
                    aria-selected={plan.group === group}
                    disabled={locked !== null}
                    title={locked ?? undefined}
                    onClick={() => change({ ...plan, group }, "framing what is followed together")}
                  >
                    {text}
                  </button>
                ))}
              </div>
              {explained ? <p className="hint">{explained(first)}</p> : null}
              {plan.group !== "widest" ? (
                <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="Which one comes first">
                  {plan.targets.map((t) => (
                    <button
                      key={t.id}
                      type="button"
                      role="tab"
                      aria-selected={(plan.priority ?? plan.targets[0].id) === t.id}
                      disabled={locked !== null}
                      title={locked ?? undefined}
                      onClick={() => change({ ...plan, priority: t.id }, "choosing who comes first")}
                    >
                      {targetName(t, plan.targets)}
                    </button>
                  ))}
                </div>
              ) : null}
              {apartSpans(plan, pieces).length ? (
                <ul aria-label="Where they were too far apart">
                  {apartSpans(plan, pieces).map((r, i) => (
                    <li key={i}>
                      <button type="button" onClick={() => player.seek(r.start)}>
                        {formatTimecode(r.start, rate)}–{formatTimecode(r.end, rate)} Too far apart to keep together
                      </button>
                    </li>
                  ))}
                </ul>
              ) : null}
            </>
          ) : null}
        </section>

        <section aria-label="Marker">
          <h3>Marker</h3>
          <label className="checkbox">
            <input type="checkbox" checked={follow.indicator} onChange={() => commands.run("view.follow.indicator")} />
            Show what is followed on the preview
          </label>
          <label className="checkbox" title={locked ?? undefined}>
            <input type="checkbox" checked={plan.showMarker} disabled={locked !== null} onChange={() => commands.run("follow.marker")} />
            Show the tracking marker in the video
          </label>
          <p className="hint">The marker in the video is drawn into every render; the one on the preview never is.</p>
          <CommandButton commands={commands} id="follow.clear">
            Stop following
          </CommandButton>
          {locked ? <p className="command-reason">{locked}</p> : null}
        </section>
      </>
    );
  }
}
