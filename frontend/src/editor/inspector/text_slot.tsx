// Where a selected text line is edited in the Inspector. Shows the overlay controls until the
// line editor of the Text panel takes this place.
import { OverlayControls } from "../looks/overlay_controls";
import type { Overlay } from "../model/view";

export function TextLineSlot({ overlay }: { overlay: Overlay }) {
  return <OverlayControls overlayId={overlay.id} />;
}
