// The framing tools' commands: adding and removing a cut's boxes while framing by hand, and the
// chosen pane's crop and swap.
import { asPane, choiceAt, pieceIdAt } from "../model/framing/canvas_tools";
import { layoutFraming, newBox } from "../model/framing/boxes";
import type { BoxChoice } from "../model/framing/choice";
import { boxCount } from "../model/framing/layouts";
import { frameAspect, sourceAspect } from "../model/framing/window";
import { setPieceFraming } from "../model/timeline/edits";
import { piecesOf } from "../model/timeline/pieces";
import type { PaneBox } from "../model/view";
import { editingHeld } from "./context";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type CommandEffects, type EditorCommand } from "./types";

export const FOUR_BOXES = "Four boxes is as many as a layout draws.";
export const ONE_BOX_BELOW = "A pane each over the video below has one box. Take the video away to add another.";
export const ONE_BOX_KEPT = "A cut keeps at least one box.";
export const STOP_BY_HAND = "Stop framing by hand first.";
export const FINISH_CROPPING = "Finish cropping the picture first.";
export const FINISH_CHOOSING = "Finish choosing what to follow first.";

type Boxes = Extract<BoxChoice, { kind: "boxes" }>;

/** The boxes under the playhead while framing by hand, or null. */
function boxesAt(context: CommandContext): Boxes | null {
  if (!context.state.reframing) return null;
  const choice = choiceAt(context.state.view, context.playheadMs, "boxes");
  return choice.kind === "boxes" ? choice : null;
}

/** The chosen pane with the boxes it belongs to. */
function chosenPane(context: CommandContext): { index: number; choice: Boxes } | null {
  const pane = asPane(context.state.pane);
  if (!pane || pane.index === null) return null;
  const choice = choiceAt(context.state.view, context.playheadMs, "pane");
  if (choice.kind !== "boxes" || !choice.boxes[pane.index]) return null;
  return { index: pane.index, choice };
}

function putBoxes({ store }: CommandEffects, context: CommandContext, choice: Boxes, boxes: PaneBox[], describing: string) {
  const { view } = context.state;
  const clipId = pieceIdAt(view, choice, context.playheadMs);
  if (!clipId) return;
  const F = frameAspect(view.frame.aspectRatio);
  const S = sourceAspect(view.source.width, view.source.height);
  const framing = layoutFraming(choice.layout, boxes, F, S, view.frame.filler !== null);
  store.run({ kind: "sequence", clips: setPieceFraming(piecesOf(view), clipId, framing), describing });
}

function paneRefusal(context: CommandContext): Availability | null {
  const held = editingHeld(context.state);
  if (held) return held;
  if (!chosenPane(context)) return HIDDEN;
  if (context.state.reframing) return disabled(STOP_BY_HAND);
  if (context.state.cropping) return disabled(FINISH_CROPPING);
  if (context.state.subjectFollow.mode !== "idle") return disabled(FINISH_CHOOSING);
  return null;
}

function cropPane(effects: CommandEffects, context: CommandContext, index: number) {
  const pane = chosenPane(context);
  effects.player.pause();
  effects.store.setPane({ clipId: pane?.choice.clipId ?? null, index, doing: "cropping" });
}

function swap(effects: CommandEffects, context: CommandContext, a: number, b: number) {
  const pane = chosenPane(context);
  if (!pane || !pane.choice.boxes[a] || !pane.choice.boxes[b] || a === b) return;
  const boxes = [...pane.choice.boxes];
  [boxes[a], boxes[b]] = [boxes[b], boxes[a]];
  putBoxes(effects, context, pane.choice, boxes, "swapping two panes");
  effects.store.setPane({ clipId: pane.choice.clipId, index: b, doing: "chosen" });
}

const PANES = [1, 2, 3, 4];

export const framingTools: EditorCommand[] = [
  {
    id: "framing.box.add",
    label: "Add box",
    category: "Canvas",
    menus: ["canvas"],
    when: (context) => {
      const choice = boxesAt(context);
      if (!choice) return HIDDEN;
      const held = editingHeld(context.state);
      if (held) return held;
      if (choice.layout === "split_screen" && context.state.view.frame.filler) return disabled(ONE_BOX_BELOW);
      if (choice.boxes.length >= 4) return disabled(FOUR_BOXES);
      // A layout that draws no more boxes offers none to add.
      return choice.boxes.length < boxCount(choice.layout)[1] ? AVAILABLE : HIDDEN;
    },
    run: (effects, context) => {
      const choice = boxesAt(context);
      if (choice) putBoxes(effects, context, choice, [...choice.boxes, newBox(choice.boxes.length, choice.boxes.length + 1)], "adding a box");
    },
  },
  ...PANES.map(
    (n): EditorCommand => ({
      id: `framing.box.remove.${n}`,
      label: `Remove box ${n}`,
      category: "Canvas",
      palette: false,
      when: (context) => {
        const choice = boxesAt(context);
        if (!choice || !choice.boxes[n - 1]) return HIDDEN;
        const held = editingHeld(context.state);
        if (held) return held;
        if (choice.boxes.length <= 1) return disabled(ONE_BOX_KEPT);
        return choice.boxes.length > boxCount(choice.layout)[0] ? AVAILABLE : HIDDEN;
      },
      run: (effects, context) => {
        const choice = boxesAt(context);
        if (choice) putBoxes(effects, context, choice, choice.boxes.filter((_, i) => i !== n - 1), "removing a box");
      },
    }),
  ),
  {
    id: "framing.pane.crop",
    label: "Crop this pane",
    category: "Canvas",
    menus: ["canvas"],
    when: (context) => paneRefusal(context) ?? AVAILABLE,
    run: (effects, context) => {
      const pane = chosenPane(context);
      if (pane) cropPane(effects, context, pane.index);
    },
  },
  {
    id: "framing.pane.swap",
    label: "Swap panes",
    category: "Canvas",
    menus: ["canvas"],
    when: (context) => {
      const refused = paneRefusal(context);
      if (refused) return refused;
      return chosenPane(context)!.choice.boxes.length > 1 ? AVAILABLE : HIDDEN;
    },
    run: (effects, context) => {
      const pane = chosenPane(context);
      if (!pane) return;
      if (pane.choice.boxes.length === 2) swap(effects, context, pane.index, 1 - pane.index);
      else effects.store.setPane({ clipId: pane.choice.clipId, index: pane.index, doing: "swapping" });
    },
  },
  ...PANES.map(
    (n): EditorCommand => ({
      id: `framing.pane.cropAt.${n}`,
      label: `Crop pane ${n}`,
      category: "Canvas",
      when: (context) => {
        const refused = paneRefusal(context);
        if (refused) return refused;
        return chosenPane(context)!.choice.boxes[n - 1] ? AVAILABLE : HIDDEN;
      },
      run: (effects, context) => cropPane(effects, context, n - 1),
    }),
  ),
  ...PANES.map(
    (n): EditorCommand => ({
      id: `framing.pane.swapWith.${n}`,
      label: `Swap here with pane ${n}`,
      category: "Canvas",
      palette: false,
      when: (context) => {
        const pane = asPane(context.state.pane);
        const chosen = chosenPane(context);
        if (pane?.doing !== "swapping" || !chosen || !chosen.choice.boxes[n - 1] || chosen.index === n - 1) return HIDDEN;
        return editingHeld(context.state) ?? AVAILABLE;
      },
      run: (effects, context) => {
        const pane = chosenPane(context);
        if (pane) swap(effects, context, pane.index, n - 1);
      },
    }),
  ),
  {
    id: "framing.pane.clear",
    label: "Let go of the pane",
    category: "Canvas",
    palette: false,
    when: ({ state }) => (asPane(state.pane) ? AVAILABLE : HIDDEN),
    run: ({ store }) => store.setPane(null),
  },
];
