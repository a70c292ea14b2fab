// Moving a cropped picture inside its overlay by a fraction of the overlay's area.
import { overlayArea } from "../model/placement";
import { overlayLane } from "../model/timeline/ripple";
import type { Overlay, OverlayCrop } from "../model/view";
import { pannedCrop } from "../model/crop";
import { editingHeld, isLocked, lockSentence } from "./context";
import { AVAILABLE, disabled, HIDDEN, type CommandContext, type EditorCommand } from "./types";

interface Size {
  width: number;
  height: number;
}

/**
 * The crop after the shown part moved by `by` (fractions of the area), kept inside the picture:
 * the area taken as a whole frame, the picture dragged the other way.
 */
export function panCrop(crop: OverlayCrop, picture: Size, area: Size, by: { x: number; y: number }): OverlayCrop {
  return pannedCrop({ x: 0, y: 0, width: 1, height: 1 }, crop, { dx: -by.x, dy: -by.y }, { frame: area, picture });
}

// --- The commands ------------------------------------------------------------------------------

const PAN = 0.02;

/** The overlay being cropped, with its picture's size, when that size is known. */
function cropped(context: CommandContext): { overlay: Overlay; picture: Size } | null {
  const { state } = context;
  const overlay = state.cropping ? state.view.overlays.find((o) => o.id === state.cropping) : undefined;
  if (!overlay || (overlay.kind !== "image" && overlay.kind !== "video")) return null;
  const picture = state.pictures[overlay.url ?? ""];
  return picture && picture.width > 0 && picture.height > 0 ? { overlay, picture } : null;
}

// The picture follows the arrow, as it follows a drag: the shown part moves the other way.
function panCommand(name: string, word: string, by: { x: number; y: number }): EditorCommand {
  return {
    id: `overlay.crop.pan${name}`,
    label: `Move the cropped picture ${word}`,
    category: "Canvas",
    palette: false,
    when: (context) => {
      const found = cropped(context);
      if (!found) return HIDDEN;
      const lane = overlayLane(found.overlay.kind);
      return editingHeld(context.state) ?? (isLocked(context.state, lane) ? disabled(lockSentence([lane])) : AVAILABLE);
    },
    run: ({ store }, context) => {
      const { overlay, picture } = cropped(context)!;
      const { frame } = context.state.view;
      const box = overlayArea(overlay, frame, picture);
      const area = { width: box.width * (frame.width || 1), height: box.height * (frame.height || 1) };
      if (!(area.width > 0 && area.height > 0)) return;
      const crop = panCrop(overlay.crop, picture, area, by);
      // An unchanged crop changes nothing, not even a corner picture's placement.
      if (crop.x === overlay.crop.x && crop.y === overlay.crop.y && crop.zoom === overlay.crop.zoom) return;
      // A corner picture keeps its corner's box as a placed area.
      const next: Overlay =
        overlay.placement === "corner" ? { ...overlay, crop, placement: "rect", area: box, corner: null, scale: null } : { ...overlay, crop };
      const overlays = context.state.view.overlays.map((o) => (o === overlay ? next : o));
      store.run({ kind: "overlays", overlays, describing: "cropping" }, `crop-pan-${overlay.id}`);
    },
  };
}

export const cropPans: EditorCommand[] = [
  panCommand("Left", "left", { x: PAN, y: 0 }),
  panCommand("Right", "right", { x: -PAN, y: 0 }),
  panCommand("Up", "up", { x: 0, y: PAN }),
  panCommand("Down", "down", { x: 0, y: -PAN }),
];
