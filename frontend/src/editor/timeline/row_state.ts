// The timeline's rows as laid out from the view (the Video row following a drag of pieces), what
// each row draws beside its items, and the rows' own switches: fold, mute, solo and lock.
import { useMemo, useRef, useState } from "react";
import { applyPieceDrag, dragTransition } from "../model/timeline/edits";
import type { LaneId } from "../model/timeline/lanes";
import type { SequenceClip } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import type { PreviewPlayerApi } from "../context/player";
import type { EditorStore } from "../context/providers";
import type { EditorState } from "../context/state";
import { pieceFacts } from "./drag_edits";
import { operationFor, type DragState } from "./drags";
import { MIX_CHANNEL, rowsAfter, withPieces, type LaidRows } from "./rows";
import type { RowActions } from "./row_views";
import { beatsOf } from "./snapping";

interface Facts {
  view: EditorView;
  pieces: SequenceClip[];
  drag: DragState | null;
  lengthMs: number;
  preferences: EditorState["preferences"];
  store: EditorStore;
  player: PreviewPlayerApi;
}

export type RowSwitches = Pick<RowActions, "fold" | "mute" | "solo" | "lock">;

export function useTimelineRows({ view, pieces, drag, lengthMs, preferences, store, player }: Facts) {
  const [solo, setSolo] = useState<LaneId | null>(null);
  // The pictures (filmstrips, waveforms, speech levels) read only these parts of the view.
  const { sequence, edit, source, media, waveform } = view;
  const picturesView = useMemo(() => view, [sequence, edit, source, media, waveform]);
  const dragPieces = useMemo(() => {
    if (!drag || drag.item !== "clip" || drag.byMs === 0) return pieces;
    if (drag.grip === "transition") return dragTransition(pieces, drag.id, drag.byMs);
    const op = operationFor("clip", drag.grip, drag.mode, false);
    if (op.op !== "pieces") return pieces;
    return applyPieceDrag(pieces, { id: drag.id, grip: op.grip, byMs: drag.byMs }, op.mode, pieceFacts(view));
  }, [drag, pieces, view]);
  // Only the Video row follows a drag of pieces: the other rows stay the same objects.
  const laid = useRef<LaidRows | null>(null);
  const committedRows = useMemo(() => (laid.current = rowsAfter(laid.current, view, pieces)).rows, [view, pieces]);
  const rows = useMemo(() => (dragPieces === pieces ? committedRows : withPieces(committedRows, view, dragPieces)), [committedRows, view, pieces, dragPieces]);
  const drawnPieces = useMemo(() => new Map(dragPieces.map((p) => [p.id, p])), [dragPieces]);
  const segmentCuts = useMemo(() => (view.sequence.length ? [] : pieces.slice(1).map((p) => p.timelineStartMs)), [view.sequence.length, pieces]);
  const beats = useMemo(
    () =>
      view.audio.music ? beatsOf({ lengthMs, bed: { beatsMs: view.audio.music.beatsMs, durationMs: view.audio.music.durationMs }, cues: [] }) : [],
    [view.audio.music, lengthMs],
  );

  const switches: RowSwitches = {
    fold: (row) =>
      store.setPreference("collapsed", preferences.collapsed.includes(row) ? preferences.collapsed.filter((r) => r !== row) : [...preferences.collapsed, row]),
    mute: (row) => {
      const bus = MIX_CHANNEL[row];
      if (!bus) return;
      const mix = view.audio.mix;
      store.run({ kind: "audioMix", mix: { ...mix, [bus]: { ...mix[bus], muted: !mix[bus].muted } } });
    },
    solo: (row) => {
      const next = solo === row ? null : row;
      setSolo(next);
      player.setSolo(next as "audio" | "voiceover" | "music" | "sfx" | null);
    },
    lock: (row) => store.toggleLock(row),
  };
  return { rows, drawnPieces, picturesView, segmentCuts, beats, solo, switches };
}
