// The B-roll panel (tool "broll"): the pictures and videos laid over the clip, the selected one's
// controls, and where footage comes from in this edition.
import { Film, Image } from "lucide-react";
import { OverlayControls, OVERLAY_NOTES } from "../kits/looks/overlay_controls";
import { fileName } from "../model/timeline/lanes";
import { useEditing, useEditorState } from "../context/providers";
import "../brand/brand.css";

export const SUGGESTED_NOTE = "Add local footage from the Media panel. Account stock search is unavailable in this edition.";

const isPicture = (kind: string) => kind === "image" || kind === "video";

export function BrollPanel() {
  const { store } = useEditing();
  const { view, selection } = useEditorState();
  const pictures = view.overlays.filter((o) => isPicture(o.kind));
  const selected = selection.kind === "overlay" ? pictures.find((o) => o.id === selection.id) : undefined;

  return (
    <div className="broll-panel" aria-label="B-roll">
      {selected ? (
        <OverlayControls overlayId={selected.id} />
      ) : (
        <section aria-label="On this clip">
          <h3>On this clip</h3>
          {pictures.length === 0 ? (
            <p className="muted small">{OVERLAY_NOTES.nothing}</p>
          ) : (
            <ul className="broll-list">
              {pictures.map((o) => (
                <li key={o.id}>
                  <button type="button" className="broll-item" onClick={() => store.select({ kind: "overlay", id: o.id })}>
                    {o.kind === "video" ? <Film size={14} aria-hidden /> : <Image size={14} aria-hidden />}
                    <span>{o.path ? fileName(o.path) : o.kind === "video" ? "Footage" : "Picture"}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </section>
      )}
      <section aria-label="Suggested">
        <h3>Suggested</h3>
        <p className="muted small">{SUGGESTED_NOTE}</p>
      </section>
    </div>
  );
}
