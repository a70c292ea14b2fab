// Commands on the canvas: overlays' place, order, b-roll modes and crop, guides, preview quality,
// framing by hand and the frame's layout.
import { LAYOUTS } from "../model/framing/layouts";
import { choiceAt } from "../model/framing/canvas_tools";
import { FRAMING_REFUSALS } from "../model/framing/manual";
import { overlayLane } from "../model/timeline/ripple";
import type { Overlay, Rect } from "../model/view";
import { GUIDES, PREVIEW_QUALITIES, type Guide } from "../storage/settings";
import { askedItems, editingHeld, isLocked, lockSentence } from "./context";
import { chosenClips } from "./timeline";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type EditorCommand } from "./types";

const round4 = (v: number) => Math.round(v * 10_000) / 10_000;

const isPicture = (o: Overlay) => o.kind === "image" || o.kind === "video";

const kindName = (o: Overlay) => (o.kind === "text" ? "text" : o.kind === "video" ? "b-roll" : "image");

/** The asked overlays that can be moved about: neither filling the frame nor framed with the speaker. */
function eligible(context: CommandContext): Overlay[] {
  return askedItems(context).overlays.filter((o) => o.placement !== "fill" && o.framing === null);
}

/** A placed rect overlay's area; corner overlays are placed by the looks' placement rules. */
function areaOf(o: Overlay): Rect | null {
  const a = o.area as Partial<Rect> | null;
  if (o.placement !== "rect" || !a || [a.x, a.y, a.width, a.height].some((v) => typeof v !== "number")) return null;
  return a as Rect;
}

function moveAvailability(context: CommandContext): Availability {
  const held = editingHeld(context.state);
  if (held) return held;
  const chosen = eligible(context).filter((o) => areaOf(o));
  if (!chosen.length || context.state.reframing || context.state.cropping) return HIDDEN;
  const free = chosen.filter((o) => !isLocked(context.state, overlayLane(o.kind)));
  if (!free.length) return disabled(lockSentence(chosen.map((o) => overlayLane(o.kind))));
  return free.length < chosen.length ? { state: "available", partial: { applies: free.length, of: chosen.length } } : AVAILABLE;
}

function movable(context: CommandContext): Overlay[] {
  return eligible(context).filter((o) => areaOf(o) && !isLocked(context.state, overlayLane(o.kind)));
}

function moveCommand(id: string, label: string, move: (area: Rect) => Rect, describing: string, extra: Partial<EditorCommand> = {}): EditorCommand {
  return {
    id,
    label: (context) => {
      const all = eligible(context).filter((o) => areaOf(o)).length;
      const k = movable(context).length;
      return k > 0 && k < all ? `${label} (${k} of ${all})` : label;
    },
    category: "Canvas",
    when: moveAvailability,
    run: ({ store }, context) => {
      const ids = new Set(movable(context).map((o) => o.id));
      const overlays = context.state.view.overlays.map((o) => {
        if (!ids.has(o.id)) return o;
        const a = move(areaOf(o)!);
        const x = Math.min(1 - a.width, Math.max(0, a.x));
        const y = Math.min(1 - a.height, Math.max(0, a.y));
        return { ...o, placement: "rect", area: { x: round4(x), y: round4(y), width: a.width, height: a.height }, corner: null, scale: null };
      });
      store.run({ kind: "overlays", overlays, describing }, `${describing}:${[...ids].join(",")}`);
    },
    ...extra,
  };
}

const NUDGES: [string, string, number, number][] = [
  ["Left", "left", -1, 0],
  ["Right", "right", 1, 0],
  ["Up", "up", 0, -1],
  ["Down", "down", 0, 1],
];

/** The overlay a single-overlay command is aimed at. */
function aimedOverlay(context: CommandContext): Overlay | null {
  const target = context.target;
  return target.kind === "overlay" ? (context.state.view.overlays.find((o) => o.id === target.id) ?? null) : null;
}

function orderCommand(id: string, label: string, describing: string, front: boolean, to: (index: number, length: number) => number): EditorCommand {
  return {
    id,
    label,
    category: "Canvas",
    menus: ["overlay"],
    when: (context) => {
      const overlay = aimedOverlay(context);
      const held = editingHeld(context.state);
      if (held) return held;
      if (!overlay) return HIDDEN;
      if (isLocked(context.state, overlayLane(overlay.kind))) return disabled(lockSentence([overlayLane(overlay.kind)]));
      const list = context.state.view.overlays;
      const index = list.indexOf(overlay);
      if (front ? index === list.length - 1 : index === 0)
        return disabled(`This ${kindName(overlay)} is already ${front ? "in front of" : "behind"} everything.`);
      return AVAILABLE;
    },
    run: ({ store }, context) => {
      const overlay = aimedOverlay(context)!;
      const list = context.state.view.overlays.filter((o) => o !== overlay);
      const index = context.state.view.overlays.indexOf(overlay);
      const place = to(index, context.state.view.overlays.length);
      list.splice(place, 0, overlay);
      store.run({ kind: "overlays", overlays: list, describing });
      // Overlays are named by their place in the list.
      store.select({ kind: "overlay", id: `overlay-${place}` });
    },
  };
}

/** Another visible picture or video not in a corner plays at the same time. */
function sharesTime(context: CommandContext, overlay: Overlay): boolean {
  return context.state.view.overlays.some(
    (o) =>
      o.id !== overlay.id &&
      isPicture(o) &&
      o.opacity > 0 &&
      o.placement !== "corner" &&
      o.range.start < overlay.range.end &&
      overlay.range.start < o.range.end,
  );
}

const DEFAULT_SPEAKER: Rect = { x: 0.04, y: 0.04, width: 0.36, height: 0.36 };

type Mode = "fill" | "pictureInPicture" | "split";

function modeOf(o: Overlay): Mode | null {
  if (o.framing?.kind === "picture_in_picture") return "pictureInPicture";
  if (o.framing?.kind === "split") return "split";
  return o.placement === "fill" ? "fill" : null;
}

function brollMode(mode: Mode, label: string, describing: string): EditorCommand {
  return {
    id: `overlay.framing.${mode}`,
    label,
    category: "Canvas",
    menus: ["overlay"],
    checked: (context) => {
      const overlay = aimedOverlay(context);
      return !!overlay && modeOf(overlay) === mode;
    },
    when: (context) => {
      const overlay = aimedOverlay(context);
      if (!overlay || !isPicture(overlay)) return HIDDEN;
      const held = editingHeld(context.state);
      if (held) return held;
      if (isLocked(context.state, overlayLane(overlay.kind))) return disabled(lockSentence([overlayLane(overlay.kind)]));
      const frame = context.state.view.frame;
      if (mode === "split" && frame.width > frame.height) return disabled("A 16:9 clip is too wide to stack the b-roll over the speaker.");
      if (mode !== "fill" && sharesTime(context, overlay))
        return disabled("Another piece of b-roll plays at the same time. Move or shorten one so this one plays alone.");
      return AVAILABLE;
    },
    run: ({ store }, context) => {
      const overlay = aimedOverlay(context)!;
      const speaker = overlay.framing?.kind === "picture_in_picture" ? overlay.framing.speaker : DEFAULT_SPEAKER;
      const next: Overlay =
        mode === "fill"
          ? { ...overlay, placement: "fill", framing: null, corner: null, scale: null }
          : mode === "pictureInPicture"
            ? { ...overlay, placement: "fill", framing: { kind: "picture_in_picture", speaker }, corner: null, scale: null }
            : { ...overlay, placement: "rect", area: { x: 0, y: 0, width: 1, height: 0.5 }, framing: { kind: "split" }, corner: null, scale: null };
      store.run({ kind: "overlays", overlays: context.state.view.overlays.map((o) => (o === overlay ? next : o)), describing });
    },
  };
}

function cropRefusal(context: CommandContext): Availability | null {
  const overlay = aimedOverlay(context);
  if (!overlay || !isPicture(overlay)) return HIDDEN;
  const held = editingHeld(context.state);
  if (held) return held;
  if (isLocked(context.state, overlayLane(overlay.kind))) return disabled(lockSentence([overlayLane(overlay.kind)]));
  if (!overlay.path) return disabled("This file is not here to crop.");
  if (context.state.reframing) return disabled("Stop framing by hand first.");
  if (!(overlay.range.start <= context.playheadMs && context.playheadMs < overlay.range.end)) return disabled("Move the playhead onto it to crop it.");
  return null;
}

const GUIDE_LABELS: Record<Guide, string> = {
  platform: "Show where feeds put their buttons",
  safeAreas: "Show the safe areas",
  thirds: "Show the thirds grid",
  grid: "Show the grid",
  centre: "Show the centre lines",
};

/**
 * Why the picture at the playhead cannot be framed by hand: an unmeasured recording, or the cut's
 * refusal of boxes. A cut with boxes of its own or a fill opens the box stage instead of refusing.
 */
function byHandRefusal(context: CommandContext): Availability {
  const source = context.state.view.source;
  if (!(source.width > 0 && source.height > 0)) return disabled(FRAMING_REFUSALS.unmeasured);
  const choice = choiceAt(context.state.view, context.playheadMs, "boxes");
  return choice.kind === "refused" ? disabled(choice.reason) : AVAILABLE;
}

export const canvas: EditorCommand[] = [
  ...NUDGES.flatMap(([name, word, dx, dy]): EditorCommand[] => [
    moveCommand(`overlay.nudge${name}`, `Nudge ${word}`, (a) => ({ ...a, x: a.x + dx * 0.01, y: a.y + dy * 0.01 }), "nudging", { palette: false }),
  ]),
  ...NUDGES.map(([name, word, dx, dy]) =>
    moveCommand(`overlay.nudge${name}More`, `Nudge ${word} further`, (a) => ({ ...a, x: a.x + dx * 0.05, y: a.y + dy * 0.05 }), "nudging"),
  ),
  moveCommand("overlay.centerHorizontally", "Centre across the frame", (a) => ({ ...a, x: (1 - a.width) / 2 }), "centring", { menus: ["overlay", "items"] }),
  moveCommand("overlay.centerVertically", "Centre down the frame", (a) => ({ ...a, y: (1 - a.height) / 2 }), "centring", { menus: ["overlay", "items"] }),
  orderCommand("overlay.bringForward", "Bring forward", "bringing forward", true, (i) => i + 1),
  orderCommand("overlay.sendBackward", "Send backward", "sending backward", false, (i) => i - 1),
  orderCommand("overlay.bringToFront", "Bring to front", "bringing to front", true, (_i, n) => n - 1),
  orderCommand("overlay.sendToBack", "Send to back", "sending to back", false, () => 0),
  ...PREVIEW_QUALITIES.map(
    ({ id, label }): EditorCommand => ({
      id: `view.preview.${id}`,
      label,
      category: "View",
      menus: ["canvas"],
      checked: ({ state }) => state.preferences.preview === id,
      run: ({ store }) => store.setPreference("preview", id),
    }),
  ),
  ...GUIDES.map(
    (guide): EditorCommand => ({
      id: `view.guides.${guide}`,
      label: GUIDE_LABELS[guide],
      category: "View",
      menus: ["canvas", "overlay"],
      checked: ({ state }) => state.preferences.guides[guide],
      run: ({ store }, { state }) => store.setGuide(guide, !state.preferences.guides[guide]),
    }),
  ),
  {
    id: "framing.byHand",
    label: "Frame by hand",
    category: "Canvas",
    menus: ["canvas"],
    checked: ({ state }) => state.reframing,
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      if (context.state.reframing) return AVAILABLE;
      return byHandRefusal(context);
    },
    run: ({ store }, { state }) => store.setReframing(!state.reframing),
  },
  {
    id: "framing.finish",
    label: "Stop framing by hand",
    category: "Canvas",
    palette: false,
    when: ({ state }) => (state.reframing ? AVAILABLE : HIDDEN),
    run: ({ store }) => store.setReframing(false),
  },
  ...LAYOUTS.map(
    (layout): EditorCommand => ({
      id: `framing.layout.${layout.id}`,
      label: layout.label,
      category: "Canvas",
      menus: ["canvas"],
      layoutIcon: layout.id,
      checked: ({ state }) => !state.view.frame.manual && !state.view.follow && state.view.frame.layout === layout.id,
      when: (context) => {
        if (context.target.kind === "canvas" && chosenClips(context).length > 0) return HIDDEN;
        return editingHeld(context.state) ?? AVAILABLE;
      },
      run: ({ store }) => store.run({ kind: "layout", layout: layout.id }),
    }),
  ),
  {
    id: "framing.filler.remove",
    label: "Take the video below away",
    category: "Canvas",
    menus: ["canvas"],
    when: ({ state }) => {
      if (!state.view.frame.filler) return HIDDEN;
      return editingHeld(state) ?? (isLocked(state, "video") ? disabled(lockSentence(["video"])) : AVAILABLE);
    },
    run: ({ store }) => store.run({ kind: "filler", filler: null }),
  },
  brollMode("fill", "Fill", "filling the frame with the b-roll"),
  brollMode("pictureInPicture", "Picture-in-picture", "putting the speaker in a window over the b-roll"),
  brollMode("split", "Split", "splitting the frame between the b-roll and the speaker"),
  {
    id: "overlay.crop",
    label: "Crop",
    category: "Canvas",
    menus: ["overlay"],
    checked: (context) => context.state.cropping !== null && context.state.cropping === aimedOverlay(context)?.id,
    when: (context) => (context.state.cropping === aimedOverlay(context)?.id && context.state.cropping ? AVAILABLE : (cropRefusal(context) ?? AVAILABLE)),
    run: ({ store }, context) => {
      const id = aimedOverlay(context)!.id;
      store.setCropping(context.state.cropping === id ? null : id);
    },
  },
  {
    id: "overlay.crop.finish",
    label: "Stop cropping",
    category: "Canvas",
    palette: false,
    when: ({ state }) => (state.cropping ? AVAILABLE : HIDDEN),
    run: ({ store }) => store.setCropping(null),
  },
  {
    id: "overlay.crop.reset",
    label: "Show the whole picture",
    category: "Canvas",
    when: (context) => {
      const refused = cropRefusal(context);
      if (refused) return refused;
      const { crop } = aimedOverlay(context)!;
      return crop.zoom <= 1 && crop.x === 0.5 && crop.y === 0.5 ? disabled("Nothing is cropped.") : AVAILABLE;
    },
    run: ({ store }, context) => {
      const overlay = aimedOverlay(context)!;
      const overlays = context.state.view.overlays.map((o) => (o === overlay ? { ...o, crop: { x: 0.5, y: 0.5, zoom: 1 } } : o));
      store.run({ kind: "overlays", overlays, describing: "putting the crop back" });
    },
  },
];
