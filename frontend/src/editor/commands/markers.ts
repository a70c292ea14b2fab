// Markers at the playhead or a pointed time, editing and resolving them, and the In and Out range.
import { clip_length } from "../model/timeline/pieces";
import { rippleDeleteRange } from "../model/timeline/ripple";
import { snapToFrame } from "../model/timeline/time";
import type { Marker } from "../model/view";
import { editingHeld, frameOf, isLocked, itemsBatch, lockSentence, selectedIds } from "./context";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type CommandEffects, type EditorCommand } from "./types";

export const MARKER_HERE = "There is already a marker here.";
const SELECT_MARKER = "Select a marker first.";

const isOpenCategory = (m: Marker) => m.category === "review" || m.category === "fix";

function markerAvailability(context: CommandContext, atMs: number): Availability {
  const held = editingHeld(context.state);
  if (held) return held;
  const half = frameOf(context) / 2;
  return context.state.view.markers.some((m) => Math.abs(m.atMs - atMs) <= half) ? disabled(MARKER_HERE) : AVAILABLE;
}

const frameAt = (context: CommandContext, ms: number) => {
  const length = clip_length(context.state.view);
  return Math.min(length, Math.max(0, snapToFrame(ms, context.state.view.source.frameRate)));
};

function addMarker({ store }: CommandEffects, context: CommandContext, atMs: number) {
  const marker: Marker = { id: "", atMs, durationMs: 0, name: "", description: "", category: "general", notes: [], resolved: false };
  const markers = [...context.state.view.markers, marker].sort((a, b) => a.atMs - b.atMs);
  store.run({ kind: "markers", markers, describing: "adding a marker" });
  // Markers are named by their place in time order.
  store.select({ kind: "overlay", id: `marker-${markers.indexOf(marker)}` });
}

const hereTime = (context: CommandContext): number | null =>
  context.target.kind === "markers" || context.target.kind === "timeline" ? frameAt(context, context.target.atMs) : null;

/** The marker a command is aimed at: the target's, else the one selected. */
function aimedMarker(context: CommandContext): Marker | null {
  const id = context.target.kind === "marker" ? context.target.id : selectedIds(context.state).length === 1 ? selectedIds(context.state)[0] : null;
  return context.state.view.markers.find((m) => m.id === id) ?? null;
}

export const markers: EditorCommand[] = [
  {
    id: "marker.add",
    label: "Add marker at playhead",
    category: "Markers",
    icon: "marker",
    when: (context) => markerAvailability(context, frameAt(context, context.playheadMs)),
    run: (effects, context) => addMarker(effects, context, frameAt(context, context.playheadMs)),
  },
  {
    id: "marker.addHere",
    label: "Add marker here",
    category: "Markers",
    menus: ["markers", "timeline"],
    palette: false,
    when: (context) => {
      const at = hereTime(context);
      return at === null ? HIDDEN : markerAvailability(context, at);
    },
    run: (effects, context) => addMarker(effects, context, hereTime(context)!),
  },
  {
    id: "marker.edit",
    label: "Edit marker…",
    category: "Markers",
    menus: ["marker"],
    when: (context) => {
      if (!aimedMarker(context)) return disabled(SELECT_MARKER);
      return editingHeld(context.state) ?? AVAILABLE;
    },
    run: ({ screen }, context) => screen.editMarker?.(aimedMarker(context)!.id),
  },
  {
    id: "marker.resolve",
    label: (context) => (aimedMarker(context)?.resolved ? "Reopen" : "Mark resolved"),
    category: "Markers",
    menus: ["marker"],
    when: (context) => {
      const marker = aimedMarker(context);
      if (!marker) return disabled(SELECT_MARKER);
      if (!isOpenCategory(marker) && !marker.resolved) return HIDDEN;
      return editingHeld(context.state) ?? AVAILABLE;
    },
    run: ({ store }, context) => {
      const marker = aimedMarker(context)!;
      const markers = context.state.view.markers.map((m) => (m.id === marker.id ? { ...m, resolved: !m.resolved } : m));
      store.run({ kind: "markers", markers, describing: marker.resolved ? "reopening a marker" : "resolving a marker" });
    },
  },
];

const EDITOR_BUSY = "Wait for the editor to finish what it is doing.";

function rangeBusy(context: CommandContext): Availability | null {
  const { state } = context;
  if (state.busy || state.deriving || state.document.preparing) return disabled(EDITOR_BUSY);
  if (clip_length(state.view) <= 0) return disabled("The clip is empty.");
  return null;
}

export const range: EditorCommand[] = [
  {
    id: "range.setIn",
    label: "Set In at playhead",
    category: "Range",
    when: (context) => rangeBusy(context) ?? AVAILABLE,
    run: ({ store }, context) => {
      const at = frameAt(context, context.playheadMs);
      const { end } = context.state.exportRange;
      store.selectExportRange({ start: at, end: at >= end ? clip_length(context.state.view) : end });
    },
  },
  {
    id: "range.setOut",
    label: "Set Out at playhead",
    category: "Range",
    when: (context) => rangeBusy(context) ?? AVAILABLE,
    run: ({ store }, context) => {
      const at = frameAt(context, context.playheadMs);
      const { start } = context.state.exportRange;
      store.selectExportRange({ start: at <= start ? 0 : start, end: at });
    },
  },
  {
    id: "range.clear",
    label: "Clear In and Out",
    category: "Range",
    when: (context) => {
      const busy = rangeBusy(context);
      if (busy) return busy;
      const { start, end } = context.state.exportRange;
      return start <= 0 && end >= clip_length(context.state.view) ? disabled("In and Out are already the whole clip.") : AVAILABLE;
    },
    run: ({ store }, context) => store.selectExportRange({ start: 0, end: clip_length(context.state.view) }),
  },
  {
    id: "range.goToIn",
    label: "Go to In",
    category: "Range",
    run: ({ player }, context) => player.seek(context.state.exportRange.start),
  },
  {
    id: "range.goToOut",
    label: "Go to Out",
    category: "Range",
    run: ({ player }, context) => player.seek(context.state.exportRange.end),
  },
  {
    id: "range.rippleDelete",
    label: "Ripple delete from In to Out",
    category: "Range",
    menus: ["timeline"],
    destructive: true,
    when: (context) => {
      const held = editingHeld(context.state);
      if (held) return held;
      if (isLocked(context.state, "video")) return disabled(lockSentence(["video"]));
      const { start, end } = context.state.exportRange;
      if (start <= 0 && end >= clip_length(context.state.view)) return disabled("Set an In or an Out first.");
      return rangeCut(context) ? AVAILABLE : disabled("That would take out the whole clip.");
    },
    run: ({ store }, context) => {
      const next = rangeCut(context)!;
      store.run(itemsBatch(next, "taking out a range"));
      store.selectExportRange({ start: 0, end: next.clips.at(-1)?.timelineEndMs ?? clip_length(context.state.view) });
    },
  },
];

function rangeCut(context: CommandContext) {
  const view = context.state.view;
  return rippleDeleteRange(
    { clips: context.clips, overlays: view.overlays, layers: view.audio.layers, markers: view.markers },
    context.state.exportRange,
    { frameRate: view.source.frameRate, locked: new Set(context.state.locked) },
  );
}
