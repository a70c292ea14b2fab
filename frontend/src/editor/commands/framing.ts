// Framing by hand from the keyboard and menus: moving the window, keeping it at the playhead,
// handing the framing back, and the tracker switch.
import { boxChoice } from "../model/framing/choice";
import { MULTI_PANE } from "../model/framing/layouts";
import { framingRefusal, keepFraming } from "../model/framing/manual";
import { centreAt, type Point } from "../model/framing/window";
import { pieceAt, playPieceOf, piecesToPlay, recordingTime } from "../model/timeline/pieces";
import { editingHeld } from "./context";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type EditorCommand } from "./types";

const STEP = 0.02;
const HOLDS_STILL = "This layout holds still, so there is nothing to track.";
const DROPS_VIDEO_BELOW = "Holding it still would drop the video below.";

const cutAt = (context: CommandContext) => {
  const under = pieceAt(context.clips.map(playPieceOf), context.playheadMs);
  return under ? (context.clips.find((c) => c.id === under.clipId) ?? null) : null;
};

/** The playhead as a time of the clip's framing plan (from the span's start). */
const planTime = (context: CommandContext) =>
  recordingTime(piecesToPlay(context.state.view), context.playheadMs, context.state.view.source.spanStartMs);

const paneOverVideoBelow = (context: CommandContext) =>
  context.state.view.frame.layout === "split_screen" && context.state.view.frame.filler !== null;

/** The frame moves by itself: framed by hand, following, following the speaker, or a pane each over a video below. */
const frameMoves = (context: CommandContext) => {
  const { view } = context.state;
  return !!view.frame.manual || !!view.follow || view.frame.layout === "active_speaker" || paneOverVideoBelow(context);
};

const oneWindow = (context: CommandContext) => {
  const { view } = context.state;
  const cut = cutAt(context);
  const choice = boxChoice({
    frame: view.frame,
    source: view.source,
    followed: !!view.follow,
    cut,
    cutAtMs: planTime(context),
    clipAtMs: planTime(context),
  });
  return choice.kind === "window";
};

function byHandRefusal(context: CommandContext): Availability | null {
  const held = editingHeld(context.state);
  if (held) return held;
  const refusal = framingRefusal(cutAt(context), context.state.view.source);
  return refusal ? disabled(refusal) : null;
}

/** The hand framing with a keyframe at the playhead, centred where the window is now moved by `by`. */
function keptAt(context: CommandContext, by: Point = { x: 0, y: 0 }) {
  const { view } = context.state;
  const t = planTime(context);
  const centre = centreAt(view.frame, t);
  return keepFraming(view.frame, view.source, t + view.source.spanStartMs, { x: centre.x + by.x, y: centre.y + by.y });
}

function panCommand(name: string, word: string, by: Point): EditorCommand {
  return {
    id: `framing.pan${name}`,
    label: `Move the picture ${word}`,
    category: "Canvas",
    palette: false,
    when: (context) => {
      if (!context.state.reframing || !oneWindow(context)) return HIDDEN;
      return editingHeld(context.state) ?? AVAILABLE;
    },
    run: ({ store }, context) =>
      store.run({ kind: "framing", framing: keptAt(context, by), describing: "framing by hand" }, "framing by hand"),
  };
}

/** The cut at the playhead has boxes placed by hand. */
const ownBoxes = (context: CommandContext) => {
  const cut = cutAt(context);
  return cut && cut.framing.kind === "layout" && (cut.framing.boxes?.length ?? 0) > 0 ? cut : null;
};

// The picture follows the arrow, as it follows a drag: the window moves the other way.
export const framing: EditorCommand[] = [
  panCommand("Left", "left", { x: STEP, y: 0 }),
  panCommand("Right", "right", { x: -STEP, y: 0 }),
  panCommand("Up", "up", { x: 0, y: STEP }),
  panCommand("Down", "down", { x: 0, y: -STEP }),
  {
    id: "framing.keepHere",
    label: "Keep the framing at the playhead",
    category: "Canvas",
    menus: ["canvas"],
    when: (context) => {
      const refused = byHandRefusal(context);
      if (refused) return refused;
      if (paneOverVideoBelow(context)) return disabled(DROPS_VIDEO_BELOW);
      const layout = context.state.view.frame.layout;
      if (!context.state.view.frame.manual && (MULTI_PANE.includes(layout) || layout === "action_over_frame"))
        return disabled("This layout's panes would become one window. Move its boxes instead.");
      return AVAILABLE;
    },
    run: ({ store }, context) => store.run({ kind: "framing", framing: keptAt(context), describing: "framing by hand" }),
  },
  {
    id: "framing.restore",
    label: (context) => (ownBoxes(context) ? "Let the engine frame this cut again" : "Let the engine frame the clip again"),
    category: "Canvas",
    menus: ["canvas"],
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      return ownBoxes(context) || context.state.view.frame.manual ? AVAILABLE : disabled("The engine is framing this clip already.");
    },
    run: ({ store }, context) => {
      const cut = ownBoxes(context);
      if (cut?.framing.kind === "layout") {
        const framing = { kind: "layout" as const, layout: cut.framing.layout, frame: null };
        const clips = context.clips.map((c) => (c === cut ? { ...c, framing } : c));
        store.run({ kind: "sequence", clips, describing: "handing a cut’s framing back" });
        return;
      }
      store.setReframing(false);
      store.run({ kind: "framing", framing: null, describing: "handing the framing back" });
    },
  },
  {
    id: "framing.tracker.on",
    label: "Tracker: ON",
    category: "Canvas",
    checked: (context) => !context.state.view.frame.manual && frameMoves(context),
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      if (!frameMoves(context)) return disabled(HOLDS_STILL);
      if (!context.state.view.frame.manual) return disabled("The engine is tracking already.");
      return AVAILABLE;
    },
    run: ({ store }) => {
      store.setReframing(false);
      store.run({ kind: "framing", framing: null, describing: "handing the framing back" });
    },
  },
  {
    id: "framing.tracker.off",
    label: "Tracker: OFF",
    category: "Canvas",
    checked: (context) => !!context.state.view.frame.manual,
    when: (context) => {
      const refused = byHandRefusal(context);
      if (refused) return refused;
      if (!frameMoves(context)) return disabled(HOLDS_STILL);
      if (paneOverVideoBelow(context)) return disabled(DROPS_VIDEO_BELOW);
      if (context.state.view.frame.manual) return disabled("It is held still already.");
      return AVAILABLE;
    },
    run: ({ store }, context) => store.run({ kind: "framing", framing: keptAt(context), describing: "framing by hand" }),
  },
];
