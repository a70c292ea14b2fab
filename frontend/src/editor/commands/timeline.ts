// Commands on the timeline's clips and rows, and its drag modes.
import { CUT_LAYOUTS, layoutInfo } from "../model/framing/layouts";
import {
  linkAudio,
  setPieceColour,
  setPieceFraming,
  setPieceSpeed,
  setPieceTransition,
  splitAt,
  togglePieceMute,
  unlinkAudio,
} from "../model/timeline/edits";
import { pieceAt, playPieceOf, NEW_TRANSITION_MS, SPEEDS, type SequenceClip } from "../model/timeline/pieces";
import type { LaneId } from "../model/timeline/lanes";
import type { PieceFraming } from "../model/view";
import { TRIM_MODES, type TrimMode } from "../storage/settings";
import { askedIds, editingHeld, isLocked, LANE_LABELS, lockSentence, SELECT_CLIP } from "./context";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type EditorCommand } from "./types";

/** The clips a clip command acts on: the clip target, else the chosen clips. */
export function chosenClips(context: CommandContext): SequenceClip[] {
  const ids = new Set(askedIds(context));
  return context.clips.filter((c) => ids.has(c.id));
}

function clipRefusal(context: CommandContext): Availability | null {
  if (chosenClips(context).length === 0) return disabled(SELECT_CLIP);
  const held = editingHeld(context.state);
  if (held) return held;
  if (isLocked(context.state, "video")) return disabled(lockSentence(["video"]));
  return null;
}

type Change = (clips: readonly SequenceClip[], id: string) => SequenceClip[];

function onChosen(context: CommandContext, change: Change): SequenceClip[] {
  let clips: SequenceClip[] = context.clips;
  for (const clip of chosenClips(context)) clips = change(clips, clip.id);
  return clips;
}

function clipCommand(
  id: string,
  label: EditorCommand["label"],
  describing: string | ((context: CommandContext) => string),
  change: (clip: SequenceClip) => Change,
  extra: Partial<EditorCommand> & { refuse?: (context: CommandContext) => Availability | null } = {},
): EditorCommand {
  const { refuse, ...rest } = extra;
  return {
    id,
    label,
    category: "Timeline",
    menus: ["clip"],
    when: (context) => clipRefusal(context) ?? refuse?.(context) ?? AVAILABLE,
    run: ({ store }, context) =>
      store.run({
        kind: "sequence",
        clips: onChosen(context, (clips, id) => change(clips.find((c) => c.id === id)!)(clips, id)),
        describing: typeof describing === "string" ? describing : describing(context),
      }),
    ...rest,
  };
}

const first = (context: CommandContext) => chosenClips(context)[0];

const TRANSITIONS: [string, string][] = [
  ["cut", "Cut in"],
  ["crossfade", "Dissolve in"],
  ["dip_to_black", "Dip to black"],
  ["wipe_left", "Wipe in from the right"],
  ["wipe_right", "Wipe in from the left"],
  ["slide_left", "Slide in from the right"],
  ["slide_right", "Slide in from the left"],
  ["slide_up", "Slide in from below"],
  ["circle_open", "Open in a circle"],
  ["zoom_in", "Zoom through"],
  ["pixelize", "Pixelate in"],
];

const LOOKS: [string | null, string][] = [
  [null, "No look"],
  ["warm", "Warm look"],
  ["cool", "Cool look"],
  ["mono", "Mono look"],
  ["vivid", "Vivid look"],
  ["film", "Film look"],
];

const FRAMINGS: [string, string, PieceFraming][] = [
  ["auto", "Automatic framing", { kind: "auto" }],
  ["fit", "Fit to frame", { kind: "fit" }],
  ["fill", "Fill frame", { kind: "fill", x: 0.5, y: 0.5 }],
];

/** Framing and layout commands act on chosen clips; on canvas and items targets without any they are not offered. */
function framingRefusal(context: CommandContext): Availability | null {
  if (chosenClips(context).length === 0)
    return context.target.kind === "canvas" || context.target.kind === "items" ? HIDDEN : disabled(SELECT_CLIP);
  return clipRefusal(context);
}

const reframing = (context: CommandContext) => (chosenClips(context).length === 1 ? "reframing a clip" : "reframing clips");

const SOUND_LANES: Partial<Record<LaneId, "speech" | "voiceover" | "music" | "effects">> = {
  audio: "speech",
  voiceover: "voiceover",
  music: "music",
  sfx: "effects",
};

const lane = (context: CommandContext): LaneId | null => (context.target.kind === "track" ? context.target.track : null);

function modeCommand(mode: TrimMode, label: string): EditorCommand {
  return {
    id: `timeline.mode.${mode}`,
    label,
    category: "Timeline",
    checked: ({ state }) => state.cutFrom === null && state.preferences.trimMode === mode,
    run: ({ store }) => {
      store.setCutting(false);
      store.setPreference("trimMode", mode);
    },
  };
}

const MODE_LABELS: Record<TrimMode, string> = {
  trim: "Drag trims and moves clips",
  roll: "Drag rolls cuts",
  slip: "Drag slips clips",
  slide: "Drag slides clips",
};

export const timeline: EditorCommand[] = [
  {
    id: "timeline.clip.split",
    label: "Split at playhead",
    category: "Timeline",
    menus: ["clip", "timeline"],
    icon: "split",
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      if (isLocked(context.state, "video")) return disabled(lockSentence(["video"]));
      // Strictly inside a piece: past the end the playhead is over nothing.
      const under = pieceAt(context.clips.map(playPieceOf), context.playheadMs);
      if (!under || context.playheadMs < under.clip.start || context.playheadMs >= under.clip.end)
        return disabled("The playhead is not over a clip.");
      if (context.target.kind === "clip" && context.target.id !== under.clipId) return disabled("Move the playhead over this clip to split it.");
      const split = splitAt(context.clips, context.playheadMs, context.state.view.source.frameRate);
      return split.length > context.clips.length ? AVAILABLE : disabled("Too close to the edge of the clip to split.");
    },
    run: ({ store }, context) =>
      store.run({ kind: "sequence", clips: splitAt(context.clips, context.playheadMs, context.state.view.source.frameRate), describing: "splitting a clip" }),
  },
  clipCommand(
    "timeline.clip.audio.toggleLink",
    (context) => (first(context)?.audio.kind === "detached" ? "Link audio" : "Unlink audio"),
    (context) => (first(context).audio.kind === "detached" ? "linking the audio" : "unlinking the audio"),
    (clip) => (clip.audio.kind === "detached" ? linkAudio : unlinkAudio),
    {
      refuse: (context) =>
        first(context).audio.kind !== "detached" && first(context).speed !== 1
          ? disabled("Set this clip back to normal speed first: its sound plays at its own pace once unlinked.")
          : null,
    },
  ),
  clipCommand(
    "timeline.clip.audio.toggleMute",
    (context) => (first(context)?.audio.kind === "muted" ? "Unmute clip" : "Mute clip"),
    (context) => (first(context).audio.kind === "muted" ? "unmuting a clip" : "muting a clip"),
    () => togglePieceMute,
    {
      refuse: (context) =>
        first(context).audio.kind === "detached" ? disabled("Unlinked audio has its own volume. Link it first.") : null,
    },
  ),
  ...FRAMINGS.map(
    ([name, label, framing]): EditorCommand => ({
      id: `timeline.clip.framing.${name}`,
      label,
      category: "Timeline",
      menus: ["clip", "items", "canvas"],
      checked: (context) => {
        const clips = chosenClips(context);
        return clips.length > 0 && clips.every((c) => c.framing.kind === framing.kind);
      },
      when: (context) => framingRefusal(context) ?? AVAILABLE,
      run: ({ store }, context) =>
        store.run({ kind: "sequence", clips: onChosen(context, (clips, id) => setPieceFraming(clips, id, framing)), describing: reframing(context) }),
    }),
  ),
  ...CUT_LAYOUTS.map((layout): EditorCommand => {
    const name = layoutInfo(layout)?.label ?? layout;
    const takers = (context: CommandContext) => chosenClips(context).filter((c) => c.media === null);
    return {
      id: `timeline.clip.layout.${layout}`,
      label: (context) => {
        const k = takers(context).length;
        const n = chosenClips(context).length;
        return k > 0 && k < n ? `${name} (${k} of ${n})` : name;
      },
      category: "Timeline",
      menus: ["clip", "items", "canvas"],
      layoutIcon: layout,
      when: (context) => {
        const refused = framingRefusal(context);
        if (refused) return refused;
        const k = takers(context).length;
        const n = chosenClips(context).length;
        if (k === 0) return disabled("Only clips of the recording take a layout.");
        return k < n ? { state: "available", partial: { applies: k, of: n } } : AVAILABLE;
      },
      run: ({ store }, context) => {
        let clips: SequenceClip[] = context.clips;
        for (const clip of takers(context)) {
          if (clip.framing.kind === "layout" && clip.framing.layout === layout) continue;
          clips = setPieceFraming(clips, clip.id, { kind: "layout", layout, frame: null });
        }
        store.run({ kind: "sequence", clips, describing: reframing(context) });
      },
    };
  }),
  ...TRANSITIONS.map(([kind, label]) =>
    clipCommand(
      `timeline.clip.transition.${kind}`,
      label,
      kind === "cut" ? "removing a transition" : "adding a transition",
      (clip) => (clips, id) => setPieceTransition(clips, id, kind === "cut" ? null : { kind, ms: clip.transition?.ms ?? NEW_TRANSITION_MS }),
      {
        checked: (context) => {
          const clip = first(context);
          return !!clip && (kind === "cut" ? clip.transition === null : clip.transition?.kind === kind);
        },
        refuse: (context) =>
          chosenClips(context).some((c) => c.id === context.clips[0]?.id) ? disabled("The first clip has nothing to transition from.") : null,
      },
    ),
  ),
  ...SPEEDS.map((speed) =>
    clipCommand(`timeline.clip.speed.${speed}`, `Speed ${speed}×`, "changing a clip’s speed", () => (clips, id) => setPieceSpeed(clips, id, speed), {
      checked: (context) => first(context)?.speed === speed,
    }),
  ),
  ...LOOKS.map(([look, label]) =>
    clipCommand(
      `timeline.clip.look.${look ?? "none"}`,
      label,
      "grading a clip",
      (clip) => (clips, id) => setPieceColour(clips, id, { ...clip.colour, look }),
      { checked: (context) => !!first(context) && first(context).colour.look === look },
    ),
  ),
  {
    id: "timeline.track.toggleLock",
    label: (context) => {
      const l = lane(context);
      if (!l) return "Lock track";
      return isLocked(context.state, l) ? `Unlock the ${LANE_LABELS[l]} track` : `Lock the ${LANE_LABELS[l]} track`;
    },
    category: "Timeline",
    menus: ["track"],
    palette: false,
    when: (context) => (lane(context) ? AVAILABLE : HIDDEN),
    run: ({ store }, context) => store.toggleLock(lane(context)!),
  },
  {
    id: "timeline.track.toggleMute",
    label: (context) => {
      const channel = SOUND_LANES[lane(context) ?? "video"];
      return channel && context.state.view.audio.mix[channel].muted ? "Unmute in the clip" : "Mute in the clip";
    },
    category: "Timeline",
    menus: ["track"],
    palette: false,
    when: (context) => {
      if (!SOUND_LANES[lane(context) ?? "video"]) return HIDDEN;
      return editingHeld(context.state) ?? AVAILABLE;
    },
    run: ({ store }, context) => {
      const channel = SOUND_LANES[lane(context)!]!;
      const mix = context.state.view.audio.mix;
      store.run({ kind: "audioMix", mix: { ...mix, [channel]: { ...mix[channel], muted: !mix[channel].muted } } });
    },
  },
  {
    id: "timeline.track.toggleSolo",
    label: (context) => (context.state.soloed !== null && context.state.soloed === lane(context) ? "Stop soloing" : "Solo in the preview"),
    category: "Timeline",
    menus: ["track"],
    palette: false,
    checked: (context) => context.state.soloed !== null && context.state.soloed === lane(context),
    when: (context) => (SOUND_LANES[lane(context) ?? "video"] ? AVAILABLE : HIDDEN),
    run: ({ store, player }, context) => {
      const l = lane(context)!;
      const next = context.state.soloed === l ? null : l;
      store.setSoloed(next);
      player.setSolo(next as "audio" | "voiceover" | "music" | "sfx" | null);
    },
  },
  {
    id: "timeline.track.toggleCollapsed",
    label: (context) => (context.state.preferences.collapsed.includes(lane(context) ?? "video") ? "Open this row" : "Fold this row"),
    category: "Timeline",
    menus: ["track"],
    palette: false,
    when: (context) => (lane(context) ? AVAILABLE : HIDDEN),
    run: ({ store }, context) => {
      const l = lane(context)!;
      const collapsed = context.state.preferences.collapsed;
      store.setPreference("collapsed", collapsed.includes(l) ? collapsed.filter((c) => c !== l) : [...collapsed, l]);
    },
  },
  ...TRIM_MODES.map((mode) => modeCommand(mode, MODE_LABELS[mode])),
  {
    id: "timeline.mode.cut",
    label: "Click cuts clips",
    category: "Timeline",
    checked: ({ state }) => state.cutFrom !== null,
    when: ({ state }) => editingHeld(state) ?? AVAILABLE,
    run: ({ store }, { state }) => store.setCutting(state.cutFrom === null),
  },
  {
    id: "timeline.mode.leaveCut",
    label: "Stop cutting",
    category: "Timeline",
    when: ({ state }) => (state.cutFrom === null ? HIDDEN : AVAILABLE),
    run: ({ store }) => store.setCutting(false),
  },
];
