// Undo and redo, saving, rendering, exporting, the selection, the cover and the exact preview.
import { editingHeld, NOT_PREPARED, selectedIds, unsaved, UNSAVED, WAIT_FOR_EXPORT } from "./context";
import { AVAILABLE, disabled, HIDDEN, processing, type EditorCommand } from "./types";

export const SOMETHING_RUNNING = "Something is already running.";

export const general: EditorCommand[] = [
  {
    id: "project.undo",
    label: ({ state }) => (state.undoing ? `Undo ${state.undoing}` : "Undo"),
    category: "General",
    menus: ["timeline", "canvas"],
    icon: "undo",
    when: ({ state }) =>
      state.busy === "exporting" ? processing(WAIT_FOR_EXPORT) : state.canUndo ? AVAILABLE : disabled("Nothing to undo."),
    run: ({ store }) => store.undo(),
  },
  {
    id: "project.redo",
    label: ({ state }) => (state.redoing ? `Redo ${state.redoing}` : "Redo"),
    category: "General",
    menus: ["timeline", "canvas"],
    icon: "redo",
    when: ({ state }) =>
      state.busy === "exporting" ? processing(WAIT_FOR_EXPORT) : state.canRedo ? AVAILABLE : disabled("Nothing to redo."),
    run: ({ store }) => store.redo(),
  },
  {
    id: "project.save",
    label: "Save now",
    category: "General",
    when: ({ state }) => {
      if (state.save === "saving") return processing("Saving…");
      if (state.save === "conflict") return disabled("Someone else changed this clip. Reload it or keep your version first.");
      if (state.save === "saved") return disabled("Everything is saved.");
      return AVAILABLE;
    },
    run: ({ store }) => store.flush(),
  },
  {
    id: "project.render",
    label: "Render",
    category: "General",
    icon: "render",
    when: ({ state }) => {
      if (!state.document.capabilities.rerenderable) return HIDDEN;
      if (state.busy === "rendering" || state.document.render.working) return processing("This clip is already rendering.");
      if (state.busy || state.document.preparing) return processing(SOMETHING_RUNNING);
      if (unsaved(state)) return disabled(UNSAVED);
      if (!state.needsRender) return disabled("The clip on disk is up to date.");
      return AVAILABLE;
    },
    run: ({ store }) => void store.render(),
  },
  {
    id: "project.exportSelection",
    label: "Export Selected Clip",
    category: "General",
    menus: ["selection"],
    icon: "export",
    when: ({ state }) => {
      if (!state.document.capabilities.rerenderable) return HIDDEN;
      if (state.document.preparing) return disabled(NOT_PREPARED);
      if (state.busy || state.document.render.working) return processing(SOMETHING_RUNNING);
      if (unsaved(state)) return disabled(UNSAVED);
      if (state.exportRange.end <= state.exportRange.start) return disabled("Choose a range to export first.");
      return AVAILABLE;
    },
    run: ({ store }) => void store.exportSelection(),
  },
  {
    id: "selection.clear",
    label: "Clear selection",
    category: "General",
    when: ({ state }) => (selectedIds(state).length ? AVAILABLE : disabled("Nothing is selected.")),
    run: ({ store }) => store.select({ kind: "none" }),
  },
  {
    id: "selection.all",
    label: "Select everything on the timeline",
    category: "General",
    when: ({ state, clips }) =>
      clips.length + state.view.overlays.length + state.view.markers.length + state.view.audio.layers.length
        ? AVAILABLE
        : disabled("There is nothing on the timeline to select."),
    run: ({ store }, { state, clips }) => {
      const ids = [
        ...clips.map((c) => c.id),
        ...state.view.overlays.map((o) => o.id),
        ...state.view.markers.map((m) => m.id),
        ...state.view.audio.layers.map((l) => l.id),
      ];
      store.select(ids.length === 1 ? { kind: "overlay", id: ids[0] } : { kind: "items", ids });
    },
  },
  {
    id: "clip.cover.here",
    label: ({ target }) => (target.kind === "timeline" ? "Use this moment as the cover" : "Use this frame as the cover"),
    category: "General",
    menus: ["canvas", "timeline"],
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      const at = coverTime(context);
      return context.state.view.cover && Math.round(context.state.view.cover.atMs) === at
        ? disabled("This frame is already the cover.")
        : AVAILABLE;
    },
    run: ({ store }, context) => store.run({ kind: "cover", atMs: coverTime(context) }),
  },
  {
    id: "project.preview",
    label: "Preview exactly",
    category: "General",
    icon: "preview",
    when: ({ state }) => {
      if (!state.document.capabilities.canPreview || !state.document.capabilities.rerenderable) return HIDDEN;
      if (state.document.preparing) return disabled(NOT_PREPARED);
      if (state.busy === "previewing") return processing("Rendering a preview. It opens when it is made.");
      if (state.busy || state.document.render.working) return processing(SOMETHING_RUNNING);
      if (unsaved(state)) return disabled(UNSAVED);
      return AVAILABLE;
    },
    run: ({ store }) => void store.previewExactly(),
  },
];

function coverTime(context: { target: { kind: string; atMs?: number }; playheadMs: number }): number {
  return Math.round(context.target.kind === "timeline" && typeof context.target.atMs === "number" ? context.target.atMs : context.playheadMs);
}
