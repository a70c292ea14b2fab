// Targets, the asked items and the refusals several commands share.
import type { EditorState, Selection } from "../store/store";
import type { EditAction } from "../model/actions";
import type { EditorView, Marker, Overlay, SoundLayer } from "../model/view";
import type { LaneId } from "../model/timeline/lanes";
import { layerLane, overlayLane } from "../model/timeline/ripple";
import { frameMs } from "../model/timeline/time";
import type { SequenceClip } from "../model/timeline/pieces";
import { disabled, processing, type Availability, type CommandContext, type CommandTarget } from "./types";

export const LANE_LABELS: Record<LaneId, string> = {
  video: "Video",
  broll: "B-roll",
  overlay: "Images",
  text: "Text",
  captions: "Captions",
  audio: "Audio",
  voiceover: "Voiceover",
  music: "Music",
  sfx: "Effects",
};

export const NOT_PREPARED = "Available once the clip has been prepared.";
export const EDITED_ELSEWHERE = "This clip was made on another machine, and is edited there.";
export const WAIT_FOR_EXPORT = "Waiting for the export.";
export const UNSAVED = "Wait for your changes to finish saving.";
export const SELECT_ON_TIMELINE = "Select something on the timeline first.";
export const SELECT_CLIP = "Select a clip on the timeline first.";
export const ONE_CLIP_STAYS = "A clip needs at least one piece on its timeline.";
export const SELECT_WORDS = "Select some words in the transcript first.";

const ids = (selection: Selection): string[] =>
  selection.kind === "none" ? [] : selection.kind === "overlay" ? [selection.id] : selection.ids;

export const selectedIds = (state: EditorState): string[] => ids(state.selection);

/** Which kind of item an id names in the view, or null. */
export function kindOfId(view: EditorView, clips: readonly SequenceClip[], id: string): "clip" | "overlay" | "marker" | "layer" | "phrase" | null {
  if (clips.some((c) => c.id === id)) return "clip";
  if (view.overlays.some((o) => o.id === id)) return "overlay";
  if (view.markers.some((m) => m.id === id)) return "marker";
  if (view.audio.layers.some((l) => l.id === id)) return "layer";
  if (/^phrase-\d+$/.test(id)) return "phrase";
  return null;
}

/** The target itself, or the one the selection makes. */
export function resolveTarget(target: CommandTarget | undefined, state: EditorState, clips: readonly SequenceClip[]): CommandTarget {
  if (target) return target;
  const chosen = selectedIds(state);
  if (chosen.length > 1) return { kind: "items", ids: chosen };
  if (chosen.length === 1) {
    const kind = kindOfId(state.view, clips, chosen[0]);
    if (kind) return { kind, id: chosen[0] };
  }
  return { kind: "none" };
}

/** A stable text for a target, for memoising. */
export function targetKey(target: CommandTarget | undefined): string {
  return target ? JSON.stringify(target) : "";
}

/** The clip is held from editing: still being prepared, made elsewhere, or an export runs. */
export function editingHeld(state: EditorState): Availability | null {
  if (state.document.preparing) return disabled(NOT_PREPARED);
  if (!state.document.capabilities.rerenderable) return disabled(EDITED_ELSEWHERE);
  if (state.busy === "exporting") return processing(WAIT_FOR_EXPORT);
  return null;
}

export function lockSentence(lanes: readonly LaneId[]): string {
  const labels = [...new Set(lanes)].map((lane) => LANE_LABELS[lane]);
  return labels.length === 1 ? `The ${labels[0]} track is locked.` : `The ${labels.join(" and ")} tracks are locked.`;
}

export const isLocked = (state: EditorState, lane: LaneId): boolean => state.locked.includes(lane);

export const unsaved = (state: EditorState): boolean => state.save !== "saved";

export const frameOf = (context: CommandContext): number => frameMs(context.state.view.source.frameRate);

/** The items a command is asked about: the target's, or the selection for canvas and none targets. */
export function askedIds(context: CommandContext): string[] {
  const target = context.target;
  switch (target.kind) {
    case "clip":
    case "overlay":
    case "marker":
    case "layer":
    case "phrase":
      return [target.id];
    case "items":
      return target.ids;
    case "canvas":
    case "none":
    case "selection":
      return selectedIds(context.state);
    default:
      return [];
  }
}

export interface Asked {
  clips: SequenceClip[];
  overlays: EditorView["overlays"];
  markers: EditorView["markers"];
  layers: EditorView["audio"]["layers"];
  phrases: number[];
  count: number;
}

export function askedItems(context: CommandContext): Asked {
  const chosen = new Set(askedIds(context));
  const view = context.state.view;
  const phrases = [...chosen].filter((id) => /^phrase-\d+$/.test(id)).map((id) => Number(id.slice(7)));
  const asked = {
    clips: context.clips.filter((c) => chosen.has(c.id)),
    overlays: view.overlays.filter((o) => chosen.has(o.id)),
    markers: view.markers.filter((m) => chosen.has(m.id)),
    layers: view.audio.layers.filter((l) => chosen.has(l.id)),
    phrases: phrases.filter((p) => p < view.captions.phrases.length),
  };
  const count = asked.clips.length + asked.overlays.length + asked.markers.length + asked.layers.length + asked.phrases.length;
  return { ...asked, count };
}

/** Asked items whose lanes are not locked, and the lanes that dropped some. */
export function unlockedItems(state: EditorState, asked: Asked): { kept: Asked; lockedLanes: LaneId[] } {
  const lockedLanes: LaneId[] = [];
  const keep = <T>(list: T[], lane: (item: T) => LaneId) =>
    list.filter((item) => {
      const l = lane(item);
      if (!isLocked(state, l)) return true;
      lockedLanes.push(l);
      return false;
    });
  const kept = {
    clips: keep(asked.clips, () => "video"),
    overlays: keep(asked.overlays, (o) => overlayLane(o.kind)),
    markers: asked.markers,
    layers: keep(asked.layers, (l) => layerLane(l.kind)),
    phrases: keep(asked.phrases, () => "captions"),
  };
  const count = kept.clips.length + kept.overlays.length + kept.markers.length + kept.layers.length + kept.phrases.length;
  return { kept: { ...kept, count }, lockedLanes };
}

const OVERLAY_NAMES: Record<string, [string, string]> = { text: ["text", "a text"], video: ["b-roll", "a b-roll"], image: ["image", "an image"] };
const LAYER_NAMES: Record<string, [string, string]> = {
  voiceover: ["voiceover", "a voiceover"],
  music: ["music cue", "a music cue"],
  effect: ["effect", "an effect"],
};

/** "clip", "text", "marker"… for one item, else "{n} items"; the article form for destructive descriptions. */
export function itemName(items: Asked, article = false): string {
  const pick = (pair: [string, string]) => (article ? pair[1] : pair[0]);
  if (items.count !== 1) return `${items.count} items`;
  if (items.clips.length) return pick(["clip", "a clip"]);
  if (items.overlays.length) return pick(OVERLAY_NAMES[items.overlays[0].kind] ?? ["image", "an image"]);
  if (items.layers.length) return pick(LAYER_NAMES[items.layers[0].kind] ?? ["effect", "an effect"]);
  if (items.markers.length) return pick(["marker", "a marker"]);
  return pick(["caption", "a caption"]);
}

/** One undo step that sets the pieces, overlays, sound layers and markers at once. */
export function itemsBatch(
  next: { clips: SequenceClip[]; overlays: Overlay[]; layers: SoundLayer[]; markers: Marker[] },
  describing: string,
): EditAction {
  return {
    kind: "batch",
    describing,
    commands: [
      { kind: "sequence", clips: next.clips, describing },
      { kind: "overlays", overlays: next.overlays, describing },
      { kind: "audioLayers", layers: next.layers, describing },
      { kind: "markers", markers: next.markers, describing },
    ],
  };
}
