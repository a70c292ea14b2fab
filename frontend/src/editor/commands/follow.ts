// Following a subject from menus, keys and the follow views: pinning a moment, the tracking run,
// and the followed plan's settings.
import { recordingAt } from "../model/follow/views";
import type { FollowPlan } from "../model/view";
import { editingHeld } from "./context";
import { AVAILABLE, disabled, HIDDEN, processing, type Availability, type CommandContext, type EditorCommand } from "./types";

export const NEEDS_RECORDING = "Following a subject needs the recording this clip was analysed from, which is not here.";
export const FOLLOWING_BUSY = "A subject is being followed. Wait for it, or stop it.";
export const PIN_BORROWED = "Pin a moment of the recording. Borrowed footage at the playhead is not followed.";
export const OUTSIDE_STRETCH = "The playhead is outside the stretch being followed.";
export const DRAW_FIRST = "Draw a box around what to follow first.";
export const NOTHING_FOLLOWED = "Nothing is being followed.";

const tracking = (context: CommandContext) => context.state.subjectFollow.mode === "tracking";
const pinAt = (context: CommandContext) => recordingAt(context.state.view, context.playheadMs);

function pinRefusal(context: CommandContext): Availability | null {
  const held = editingHeld(context.state);
  if (held) return held;
  if (!context.state.view.capabilities.canFollow) return disabled(NEEDS_RECORDING);
  if (tracking(context)) return processing(FOLLOWING_BUSY);
  if (pinAt(context) === null) return disabled(PIN_BORROWED);
  return null;
}

function planRefusal(context: CommandContext): Availability | null {
  const held = editingHeld(context.state);
  if (held) return held;
  if (!context.state.view.follow) return disabled(NOTHING_FOLLOWED);
  if (tracking(context)) return processing(FOLLOWING_BUSY);
  return null;
}

const planWhen = (context: CommandContext) => planRefusal(context) ?? AVAILABLE;

function changePlan(context: CommandContext, change: Partial<FollowPlan>, describing: string) {
  const plan = context.state.view.follow;
  if (!plan) return null;
  return { kind: "follow" as const, following: { ...plan, ...change }, fitTo: null, describing };
}

function style(id: "tight" | "context", label: string): EditorCommand {
  return {
    id: `follow.style.${id}`,
    label,
    category: "Canvas",
    group: "follow",
    checked: ({ state }) => state.view.follow?.style === id,
    when: planWhen,
    run: ({ store }, context) => {
      const action = changePlan(context, { style: id }, "framing what is followed");
      if (action) store.run(action);
    },
  };
}

export const follow: EditorCommand[] = [
  {
    id: "follow.pin",
    label: "Pin this moment to follow a subject",
    category: "Canvas",
    group: "follow",
    menus: ["canvas"],
    when: (context) => pinRefusal(context) ?? AVAILABLE,
    run: ({ store, player }, context) => {
      const at = pinAt(context);
      if (at === null) return;
      player.pause();
      store.pinSubject(at);
    },
  },
  {
    id: "follow.correct",
    label: "Correct what is followed here",
    category: "Canvas",
    group: "follow",
    menus: ["canvas"],
    when: (context) => {
      const plan = context.state.view.follow;
      if (!plan) return HIDDEN;
      const refused = pinRefusal(context);
      if (refused) return refused;
      const at = pinAt(context)!;
      return at >= plan.range.start && at <= plan.range.end ? AVAILABLE : disabled(OUTSIDE_STRETCH);
    },
    run: ({ store, player }, context) => {
      const plan = context.state.view.follow;
      const at = pinAt(context);
      if (!plan || at === null) return;
      const review = plan.review.find((r) => at >= r.range.start && at < r.range.end);
      player.pause();
      store.pinSubject(at, review?.target ?? plan.targets[0]?.id ?? null);
    },
  },
  {
    id: "follow.track",
    label: "Follow the subjects chosen",
    category: "Canvas",
    group: "follow",
    palette: false,
    when: ({ state }) => {
      if (state.subjectFollow.mode !== "choosing") return HIDDEN;
      return state.subjectFollow.draft.some((t) => t.anchors.length > 0) ? AVAILABLE : disabled(DRAW_FIRST);
    },
    run: ({ store }) => void store.trackSubject(),
  },
  {
    id: "follow.cancel",
    label: "Stop following the subject",
    category: "Canvas",
    group: "follow",
    when: (context) => (tracking(context) ? AVAILABLE : HIDDEN),
    run: ({ store }) => store.cancelTracking(),
  },
  {
    id: "follow.clear",
    label: "Stop the framing following",
    category: "Canvas",
    group: "follow",
    menus: ["canvas"],
    destructive: true,
    when: planWhen,
    run: ({ store }) => store.run({ kind: "follow", following: null, fitTo: null, describing: "clearing what is followed" }),
  },
  style("tight", "Frame what is followed tightly"),
  style("context", "Keep what is around what is followed"),
  {
    id: "view.follow.indicator",
    label: "Show what is followed on the preview",
    category: "View",
    checked: ({ state }) => state.subjectFollow.indicator,
    when: ({ state }) => (state.view.follow ? AVAILABLE : HIDDEN),
    run: ({ store }, { state }) => store.showFollowIndicator(!state.subjectFollow.indicator),
  },
  {
    id: "follow.marker",
    label: "Show the tracking marker in the video",
    category: "Canvas",
    group: "follow",
    checked: ({ state }) => !!state.view.follow?.showMarker,
    when: planWhen,
    run: ({ store }, context) => {
      const on = !context.state.view.follow?.showMarker;
      const action = changePlan(context, { showMarker: on }, on ? "showing the tracking marker" : "hiding the tracking marker");
      if (action) store.run(action);
    },
  },
];
