// Deleting, ripple deleting, duplicating, copying, cutting, pasting and nudging timeline items.
import type { EditAction } from "../model/actions";
import { duplicatePiece } from "../model/timeline/edits";
import type { LaneId } from "../model/timeline/lanes";
import { nudge } from "../model/timeline/nudge";
import { clip_length, layOut, type SequenceClip } from "../model/timeline/pieces";
import { paste, rippleDeletePieces, type TimelineItems } from "../model/timeline/ripple";
import type { Marker, Overlay, SoundLayer } from "../model/view";
import type { EditorState, Selection } from "../store/store";
import {
  askedItems,
  editingHeld,
  isLocked,
  itemName,
  itemsBatch,
  lockSentence,
  ONE_CLIP_STAYS,
  SELECT_ON_TIMELINE,
  unlockedItems,
  type Asked,
} from "./context";
import { AVAILABLE, disabled, type Availability, type CommandContext, type EditorCommand } from "./types";

type Items = TimelineItems<Overlay, SoundLayer, Marker>;

/** What the clipboard holds: copies of timeline items, each tagged with its kind. */
export type Copied =
  | { kind: "clip"; clip: SequenceClip }
  | { kind: "overlay"; overlay: Overlay }
  | { kind: "layer"; layer: SoundLayer }
  | { kind: "marker"; marker: Marker };

export function clipboardItems(clipboard: unknown[] | null): Items {
  const items: Items = { clips: [], overlays: [], layers: [], markers: [] };
  for (const entry of clipboard ?? []) {
    const copied = entry as Copied;
    if (copied?.kind === "clip") items.clips.push(copied.clip);
    else if (copied?.kind === "overlay") items.overlays.push(copied.overlay);
    else if (copied?.kind === "layer") items.layers.push(copied.layer);
    else if (copied?.kind === "marker") items.markers.push(copied.marker);
  }
  return items;
}

const copiesOf = (items: Asked): Copied[] => [
  ...items.clips.map((clip): Copied => ({ kind: "clip", clip })),
  ...items.overlays.map((overlay): Copied => ({ kind: "overlay", overlay })),
  ...items.layers.map((layer): Copied => ({ kind: "layer", layer })),
  ...items.markers.map((marker): Copied => ({ kind: "marker", marker })),
];

const asAsked = (items: Items): Asked => ({
  ...items,
  phrases: [],
  count: items.clips.length + items.overlays.length + items.layers.length + items.markers.length,
});

/** The asked items a removal may take: unlocked, and clips only while one would stay. */
export function removable(context: CommandContext): { asked: Asked; doable: Asked; lockedLanes: LaneId[] } {
  const all = askedItems(context);
  const asked = { ...all, phrases: [], count: all.count - all.phrases.length };
  const { kept, lockedLanes } = unlockedItems(context.state, asked);
  const clipsStay = kept.clips.length < context.clips.length;
  const doable = clipsStay ? kept : { ...kept, clips: [], count: kept.count - kept.clips.length };
  return { asked, doable, lockedLanes };
}

function removalAvailability(context: CommandContext): Availability {
  const { asked, doable, lockedLanes } = removable(context);
  if (asked.count === 0) return disabled(SELECT_ON_TIMELINE);
  const held = editingHeld(context.state);
  if (held) return held;
  if (doable.count === 0) return disabled(lockedLanes.length ? lockSentence(lockedLanes) : ONE_CLIP_STAYS);
  return doable.count < asked.count ? { state: "available", partial: { applies: doable.count, of: asked.count } } : AVAILABLE;
}

function removalLabel(verb: string, context: CommandContext): string {
  const { asked, doable } = removable(context);
  if (asked.count === 0) return verb;
  if (doable.count > 0 && doable.count < asked.count) return `${verb} ${doable.count} of ${asked.count}`;
  return `${verb} ${itemName(asked)}`;
}

/** The actions that take the items out of the view. */
function removal(state: EditorState, clips: SequenceClip[], items: Asked): EditAction[] {
  const view = state.view;
  const gone = (id: string, list: { id: string }[]) => list.some((item) => item.id === id);
  const actions: EditAction[] = [];
  if (items.clips.length)
    actions.push({ kind: "sequence", clips: layOut(clips.filter((c) => !gone(c.id, items.clips))), describing: "removing" });
  if (items.overlays.length)
    actions.push({ kind: "overlays", overlays: view.overlays.filter((o) => !gone(o.id, items.overlays)), describing: "removing" });
  if (items.layers.length)
    actions.push({ kind: "audioLayers", layers: view.audio.layers.filter((l) => !gone(l.id, items.layers)), describing: "removing" });
  if (items.markers.length)
    actions.push({ kind: "markers", markers: view.markers.filter((m) => !gone(m.id, items.markers)), describing: "removing" });
  return actions;
}

const NONE: Selection = { kind: "none" };

const selectionOf = (ids: string[]): Selection =>
  ids.length === 0 ? NONE : ids.length === 1 ? { kind: "overlay", id: ids[0] } : { kind: "items", ids };

function rippleable(context: CommandContext): { asked: Asked; clips: SequenceClip[] } {
  const { asked } = removable(context);
  const clips = isLocked(context.state, "video") || asked.clips.length >= context.clips.length ? [] : asked.clips;
  return { asked, clips };
}

function pasteResult(context: CommandContext) {
  const { state, clips, playheadMs } = context;
  const held = clipboardItems(state.clipboard);
  const result = paste<Overlay, SoundLayer, Marker>(
    { clips, overlays: state.view.overlays, layers: state.view.audio.layers, markers: state.view.markers },
    held,
    playheadMs,
    { frameRate: state.view.source.frameRate, locked: new Set(state.locked) },
  );
  return { held: asAsked(held), result };
}

/** The lanes the clipboard's items would land on that are locked. */
function pasteLocks(context: CommandContext, held: Asked): LaneId[] {
  return unlockedItems(context.state, held).lockedLanes;
}

function nudgeCommand(id: string, label: string, frames: number): EditorCommand {
  const plan = (context: CommandContext) => {
    const asked = askedItems(context);
    const view = context.state.view;
    return {
      asked,
      nudged: nudge(
        {
          overlays: view.overlays,
          layers: view.audio.layers,
          markers: view.markers,
          phrases: view.captions.phrases,
          lengthMs: clip_length(view),
        },
        {
          overlays: asked.overlays.map((o) => o.id),
          layers: asked.layers.map((l) => l.id),
          markers: asked.markers.map((m) => m.id),
          phrases: asked.phrases,
        },
        frames,
        { frameRate: view.source.frameRate, locked: new Set(context.state.locked) },
      ),
    };
  };
  const movable = (context: CommandContext) => {
    const asked = askedItems(context);
    const others = { ...asked, clips: [], count: asked.count - asked.clips.length };
    return { asked, others, kept: unlockedItems(context.state, others) };
  };
  return {
    id,
    label: (context) => {
      const { asked, kept } = movable(context);
      const k = kept.kept.count;
      return k > 0 && k < asked.count ? `${label} (${k} of ${asked.count})` : label;
    },
    category: "Timeline",
    when: (context) => {
      const { asked, others, kept } = movable(context);
      if (asked.count === 0) return disabled(SELECT_ON_TIMELINE);
      const held = editingHeld(context.state);
      if (held) return held;
      if (others.count === 0) return disabled("Clips sit end to end and cannot be nudged. Trim them instead.");
      if (kept.kept.count === 0) return disabled(lockSentence(kept.lockedLanes));
      return kept.kept.count < asked.count ? { state: "available", partial: { applies: kept.kept.count, of: asked.count } } : AVAILABLE;
    },
    run: ({ store }, context) => {
      const { asked, nudged } = plan(context);
      if (!nudged) return;
      const commands: EditAction[] = [
        { kind: "overlays", overlays: nudged.overlays, describing: nudged.describing },
        { kind: "audioLayers", layers: nudged.layers, describing: nudged.describing },
        { kind: "markers", markers: nudged.markers, describing: nudged.describing },
        ...nudged.timings,
      ];
      const key = [...asked.overlays.map((o) => o.id), ...asked.layers.map((l) => l.id), ...asked.markers.map((m) => m.id), ...asked.phrases.map((p) => `phrase-${p}`)];
      store.run({ kind: "batch", commands, describing: nudged.describing }, `nudge:${key.join(",")}`);
    },
  };
}

export const edit: EditorCommand[] = [
  {
    id: "edit.delete",
    label: (context) => removalLabel("Delete", context),
    category: "Timeline",
    menus: ["clip", "overlay", "marker", "layer", "items"],
    destructive: true,
    icon: "delete",
    when: removalAvailability,
    run: ({ store }, context) => {
      const { doable } = removable(context);
      store.run({ kind: "batch", commands: removal(context.state, context.clips, doable), describing: `removing ${itemName(doable, true)}` });
      store.select(NONE);
    },
  },
  {
    id: "edit.rippleDelete",
    label: (context) => {
      const { asked, clips } = rippleable(context);
      if (asked.count === 0) return "Ripple delete";
      if (clips.length > 0 && clips.length < asked.count) return `Ripple delete ${clips.length} of ${asked.count}`;
      return `Ripple delete ${itemName(asked)}`;
    },
    category: "Timeline",
    menus: ["clip", "items"],
    destructive: true,
    when: (context) => {
      const { asked, clips } = rippleable(context);
      if (asked.count === 0) return disabled(SELECT_ON_TIMELINE);
      const held = editingHeld(context.state);
      if (held) return held;
      if (asked.clips.length === 0) return disabled("Only a clip leaves a gap to close. Select a clip.");
      if (clips.length === 0) return disabled(isLocked(context.state, "video") ? lockSentence(["video"]) : ONE_CLIP_STAYS);
      return clips.length < asked.count ? { state: "available", partial: { applies: clips.length, of: asked.count } } : AVAILABLE;
    },
    run: ({ store }, context) => {
      const { clips } = rippleable(context);
      const view = context.state.view;
      const next = rippleDeletePieces(
        { clips: context.clips, overlays: view.overlays, layers: view.audio.layers, markers: view.markers },
        clips.map((c) => c.id),
        new Set(context.state.locked),
      );
      store.run(itemsBatch(next, `ripple deleting ${itemName(asAsked({ clips, overlays: [], layers: [], markers: [] }), true)}`));
      store.select(NONE);
    },
  },
  {
    id: "edit.duplicate",
    label: (context) => {
      const { asked, kept } = duplicable(context);
      if (asked.count === 0) return "Duplicate";
      if (kept.count > 0 && kept.count < asked.count) return `Duplicate ${kept.count} of ${asked.count}`;
      return `Duplicate ${itemName(asked)}`;
    },
    category: "Timeline",
    menus: ["clip", "overlay", "layer", "items"],
    when: (context) => {
      const { asked, kept, lockedLanes } = duplicable(context);
      if (asked.count === 0) return disabled(SELECT_ON_TIMELINE);
      const held = editingHeld(context.state);
      if (held) return held;
      if (asked.count === asked.markers.length) return disabled("Markers are not duplicated. Add another one instead.");
      if (kept.count === 0) return disabled(lockSentence(lockedLanes));
      return kept.count < asked.count ? { state: "available", partial: { applies: kept.count, of: asked.count } } : AVAILABLE;
    },
    run: ({ store }, context) => {
      const { kept } = duplicable(context);
      const view = context.state.view;
      const length = clip_length(view);
      let clips = context.clips;
      for (const clip of kept.clips) clips = duplicatePiece(clips, clip.id);
      // Overlays and layers are named by their place: a copy goes at the end of its list.
      const copied: string[] = [];
      const after = <T extends { id: string; range: { start: number; end: number } }>(list: T[], chosen: T[], prefix: string): T[] => {
        const out = [...list];
        for (const item of chosen) {
          const span = item.range.end - item.range.start;
          const start = item.range.end + span <= length ? item.range.end : item.range.start;
          copied.push(`${prefix}-${out.length}`);
          out.push({ ...item, id: `${prefix}-${out.length}`, range: { start, end: start + span } });
        }
        return out;
      };
      const describing = `duplicating ${itemName(kept, true)}`;
      const commands: EditAction[] = [];
      if (kept.clips.length) commands.push({ kind: "sequence", clips, describing });
      if (kept.overlays.length) commands.push({ kind: "overlays", overlays: after(view.overlays, kept.overlays, "overlay"), describing });
      if (kept.layers.length) commands.push({ kind: "audioLayers", layers: after(view.audio.layers, kept.layers, "layer"), describing });
      store.run({ kind: "batch", commands, describing });
      if (kept.count === 1 && copied.length === 1) store.select({ kind: "overlay", id: copied[0] });
    },
  },
  {
    id: "edit.copy",
    label: (context) => {
      const { asked } = removable(context);
      return asked.count ? `Copy ${itemName(asked)}` : "Copy";
    },
    category: "Timeline",
    menus: ["clip", "overlay", "marker", "layer", "items"],
    icon: "copy",
    when: (context) => (removable(context).asked.count ? AVAILABLE : disabled(SELECT_ON_TIMELINE)),
    run: ({ store }, context) => store.copy(copiesOf(removable(context).asked)),
  },
  {
    id: "edit.cut",
    label: (context) => removalLabel("Cut", context),
    category: "Timeline",
    menus: ["clip", "overlay", "marker", "layer", "items"],
    destructive: true,
    icon: "cut",
    when: removalAvailability,
    run: ({ store }, context) => {
      const { doable } = removable(context);
      store.copy(copiesOf(doable));
      store.run({ kind: "batch", commands: removal(context.state, context.clips, doable), describing: `cutting ${itemName(doable, true)}` });
      store.select(NONE);
    },
  },
  {
    id: "edit.paste",
    label: (context) => {
      if (!context.state.clipboard?.length) return "Paste";
      const { held, result } = pasteResult(context);
      const done = held.count - result.skipped;
      if (done > 0 && done < held.count) return `Paste ${done} of ${held.count} at playhead`;
      return `Paste ${itemName(held)} at playhead`;
    },
    category: "Timeline",
    menus: ["timeline", "markers"],
    icon: "paste",
    when: (context) => {
      if (!context.state.clipboard?.length) return disabled("Copy something first.");
      const held = editingHeld(context.state);
      if (held) return held;
      const { held: items, result } = pasteResult(context);
      const done = items.count - result.skipped;
      if (done <= 0) {
        const lanes = pasteLocks(context, items);
        return disabled(lanes.length ? lockSentence(lanes) : "There is no room to paste here.");
      }
      return done < items.count ? { state: "available", partial: { applies: done, of: items.count } } : AVAILABLE;
    },
    run: ({ store }, context) => {
      const { held, result } = pasteResult(context);
      store.run(itemsBatch(result, `pasting ${itemName(held, true)}`));
      store.select(selectionOf(result.selection));
    },
  },
  nudgeCommand("edit.nudgeEarlier", "Nudge a frame earlier", -1),
  nudgeCommand("edit.nudgeLater", "Nudge a frame later", 1),
  nudgeCommand("edit.nudgeEarlierMore", "Nudge ten frames earlier", -10),
  nudgeCommand("edit.nudgeLaterMore", "Nudge ten frames later", 10),
];

function duplicable(context: CommandContext): { asked: Asked; kept: Asked; lockedLanes: LaneId[] } {
  const all = askedItems(context);
  const asked = { ...all, phrases: [], count: all.count - all.phrases.length };
  const { kept, lockedLanes } = unlockedItems(context.state, asked);
  return { asked, kept: { ...kept, markers: [], count: kept.count - kept.markers.length }, lockedLanes };
}
