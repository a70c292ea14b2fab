// Playing, stepping and seeking the preview, and moving between edit points and markers.
import { frameOf } from "./context";
import { clip_length } from "../model/timeline/pieces";
import { snapToFrame } from "../model/timeline/time";
import { AVAILABLE, disabled, type CommandContext, type EditorCommand } from "./types";

export const RATES = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;

const lengthOf = (context: CommandContext) => clip_length(context.state.view);

/** A seek target on a frame start, inside the clip. */
function landing(context: CommandContext, ms: number): number {
  const snapped = snapToFrame(ms, context.state.view.source.frameRate);
  return Math.min(lengthOf(context), Math.max(0, snapped));
}

const seekBy =
  (by: (context: CommandContext) => number) =>
  ({ player }: { player: { seek(ms: number): void } }, context: CommandContext) =>
    player.seek(landing(context, context.playheadMs + by(context)));

function editPoints(context: CommandContext): number[] {
  return [0, lengthOf(context), ...context.clips.flatMap((c) => [Math.round(c.timelineStartMs), Math.round(c.timelineEndMs)])];
}

const markerTimes = (context: CommandContext) => context.state.view.markers.map((m) => m.atMs);

/** The nearest point more than half a frame before (or after) the playhead. */
function nearest(points: number[], context: CommandContext, after: boolean): number | null {
  const half = frameOf(context) / 2;
  const beyond = points.filter((p) => (after ? p > context.playheadMs + half : p < context.playheadMs - half));
  if (!beyond.length) return null;
  return after ? Math.min(...beyond) : Math.max(...beyond);
}

function stepper(
  id: string,
  label: string,
  points: (context: CommandContext) => number[],
  after: boolean,
  none: string,
): EditorCommand {
  return {
    id,
    label,
    category: "Navigation",
    when: (context) => (nearest(points(context), context, after) === null ? disabled(none) : AVAILABLE),
    run: ({ player }, context) => player.seek(landing(context, nearest(points(context), context, after)!)),
  };
}

export const playback: EditorCommand[] = [
  {
    id: "playback.toggle",
    label: ({ playing }) => (playing ? "Pause" : "Play"),
    category: "Playback",
    menus: ["canvas"],
    icon: "play",
    run: ({ player }) => player.toggle(),
  },
  {
    id: "playback.play",
    label: "Start playing",
    category: "Playback",
    when: ({ playing }) => (playing ? disabled("Already playing.") : AVAILABLE),
    run: ({ player }) => player.play(),
  },
  {
    id: "playback.pause",
    label: "Pause",
    category: "Playback",
    when: ({ playing }) => (playing ? AVAILABLE : disabled("Not playing.")),
    run: ({ player }) => player.pause(),
  },
  { id: "playback.jumpBack", label: "Jump back 5 seconds", category: "Playback", run: seekBy(() => -5_000) },
  { id: "playback.previousFrame", label: "Previous frame", category: "Playback", run: seekBy((c) => -frameOf(c)) },
  { id: "playback.nextFrame", label: "Next frame", category: "Playback", run: seekBy((c) => frameOf(c)) },
  { id: "playback.backSecond", label: "Back one second", category: "Playback", run: seekBy(() => -1_000) },
  { id: "playback.forwardSecond", label: "Forward one second", category: "Playback", run: seekBy(() => 1_000) },
  { id: "playback.toStart", label: "Go to start", category: "Playback", run: ({ player }) => player.seek(0) },
  {
    id: "playback.toEnd",
    label: "Go to end",
    category: "Playback",
    run: ({ player }, context) => player.seek(landing(context, lengthOf(context))),
  },
  stepper("navigation.previousEditPoint", "Previous edit point", editPoints, false, "Already at the start."),
  stepper("navigation.nextEditPoint", "Next edit point", editPoints, true, "Already at the end."),
  stepper("navigation.previousMarker", "Previous marker", markerTimes, false, "There is no marker before the playhead."),
  stepper("navigation.nextMarker", "Next marker", markerTimes, true, "There is no marker after the playhead."),
  {
    id: "playback.shuttle",
    label: ({ playing }) => (playing ? "Play faster" : "Play, faster each press"),
    category: "Playback",
    run: ({ player }, { playing }) => (playing ? player.shuttleFaster() : player.play()),
  },
  {
    id: "playback.loop",
    label: "Loop In to Out",
    category: "Playback",
    menus: ["canvas"],
    checked: ({ state }) => state.preferences.looping,
    run: ({ store }, { state }) => store.setPreference("looping", !state.preferences.looping),
  },
  {
    id: "playback.mute",
    label: ({ state }) => (state.preferences.muted ? "Unmute the preview" : "Mute the preview"),
    category: "Playback",
    checked: ({ state }) => state.preferences.muted,
    run: ({ store }, { state }) => store.setPreference("muted", !state.preferences.muted),
  },
  ...RATES.map(
    (rate): EditorCommand => ({
      id: `playback.rate.${rate}`,
      label: `Play at ${rate}×`,
      category: "Playback",
      checked: ({ state }) => state.preferences.playbackRate === rate,
      run: ({ store }) => store.setPreference("playbackRate", rate),
    }),
  ),
];
