// What a finished drag on the timeline changes: the edit it runs, worked out from the drag and the view.
import type { EditAction } from "../model/actions";
import { dragPhraseEdge, movePhrases } from "../model/timeline/captions";
import { applyPieceDrag, dragTransition } from "../model/timeline/edits";
import type { SequenceClip } from "../model/timeline/pieces";
import type { EditorView, SoundLayer } from "../model/view";
import { draggedFade, draggedItemRange, operationFor, type DragState } from "./drags";

export const fileLength = (view: EditorView, path: string | null): number | null => view.media.find((m) => m.path === path)?.durationMs ?? null;

export function pieceFacts(view: EditorView) {
  return {
    frameRate: view.source.frameRate,
    fileLength: (media: string | null) => (media === null ? view.source.durationMs : fileLength(view, media)),
  };
}

/** The edit a drag dropped where it was moved to runs; null when it changes nothing. */
export function dragEdit(done: DragState, view: EditorView, pieces: SequenceClip[], length: number): EditAction | null {
  const frameRate = view.source.frameRate;
  const op = operationFor(done.item, done.grip, done.mode, false, done.subKind);
  const by = done.byMs;
  switch (op.op) {
    case "pieces":
      return { kind: "sequence", clips: applyPieceDrag(pieces, { id: done.id, grip: op.grip, byMs: by }, op.mode, pieceFacts(view)), describing: op.describing };
    case "transition":
      return { kind: "sequence", clips: dragTransition(pieces, done.id, by), describing: op.describing };
    case "item": {
      const overlay = view.overlays.find((o) => o.id === done.id);
      if (overlay) {
        const file = overlay.kind === "video" ? fileLength(view, overlay.path) : null;
        const fileStart = overlay.kind === "video" ? overlay.range.start - overlay.fromMs : undefined;
        const range = draggedItemRange(overlay.range, op.grip, by, {
          lengthMs: length,
          frameRate,
          fileStart,
          fileEnd: fileStart !== undefined && file !== null ? fileStart + file : undefined,
        });
        const fromMs = overlay.kind === "video" ? overlay.fromMs + (range.start - overlay.range.start) * (op.grip === "start" ? 1 : 0) : overlay.fromMs;
        return { kind: "overlays", overlays: view.overlays.map((o) => (o.id === done.id ? { ...o, range, fromMs } : o)), describing: op.describing };
      }
      const layer = view.audio.layers.find((l) => l.id === done.id);
      if (!layer) return null;
      const file = fileLength(view, layer.path);
      const fileStart = layer.range.start - layer.fromMs;
      const range = draggedItemRange(layer.range, op.grip, by, {
        lengthMs: length,
        frameRate,
        fileStart,
        fileEnd: file !== null ? fileStart + file : undefined,
      });
      const fromMs = layer.fromMs + (op.grip === "start" ? range.start - layer.range.start : 0);
      return { kind: "audioLayers", layers: view.audio.layers.map((l) => (l.id === done.id ? { ...l, range, fromMs } : l)), describing: op.describing };
    }
    case "fade": {
      const layer = view.audio.layers.find((l) => l.id === done.id);
      if (!layer) return null;
      const long = layer.range.end - layer.range.start;
      const next: SoundLayer =
        op.grip === "fadeIn"
          ? { ...layer, fadeInMs: draggedFade(layer.fadeInMs, by, long, layer.fadeOutMs) }
          : { ...layer, fadeOutMs: draggedFade(layer.fadeOutMs, -by, long, layer.fadeInMs) };
      return { kind: "audioLayers", layers: view.audio.layers.map((l) => (l.id === done.id ? next : l)), describing: op.describing };
    }
    case "caption": {
      const index = Number(done.id.replace("phrase-", ""));
      const moves = movePhrases(view.captions.phrases, [index], by, length, frameRate);
      return moves.length ? { kind: "batch", describing: op.describing, commands: moves.map((m) => ({ ...m, word: m.word })) } : null;
    }
    case "wordTiming": {
      const index = Number(done.id.replace("phrase-", ""));
      return dragPhraseEdge(view.captions.phrases, index, op.grip, by, length) ?? null;
    }
    default:
      return null;
  }
}
