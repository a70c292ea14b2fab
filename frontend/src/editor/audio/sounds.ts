// What the preview hears at a time of the clip besides the decks: each sound with its key, file time and gain.
import type { EditorView } from "../model/view";
import type { PlayPiece } from "../model/timeline/pieces";
import type { SoloKind } from "../context/player";
import {
  bedGain,
  brollGain,
  detachedAt,
  layerFileTime,
  layerGain,
  rowOf,
  soloed,
  speechDbAt,
  speechGain,
  type SoloRow,
} from "./gains";

export type SoundKind = "layer" | "broll" | "bed" | "detached";

export interface HeardSound {
  /** Stable while the sound stays listed: kind and what identifies it, numbered when several share it. */
  key: string;
  kind: SoundKind;
  row: SoloRow;
  path: string | null;
  /** The sound's own address; null for a detached piece sound of the recording (the player's source). */
  url: string | null;
  /** For a detached piece sound: its media id (null for the recording). */
  media?: string | null;
  /** Where in its file it is at t; null when nothing of it plays now. */
  fileMs: number | null;
  gain: number;
  loops: boolean;
}

export type SoundsView = Pick<EditorView, "audio" | "overlays" | "waveform" | "source" | "media">;

const urlOfMedia = (view: SoundsView, id: string | null): string | null => {
  if (id === null) return null;
  const item = view.media.find((m) => m.id === id || m.path === id);
  return item ? (item.proxyUrl ?? item.url ?? null) : null;
};

/** Every sound the mixer keeps at t (the clip lasting clipMs), with solo applied. */
export function soundsAt(view: SoundsView, pieces: readonly PlayPiece[], clipMs: number, t: number, solo: SoloKind): HeardSound[] {
  const out: HeardSound[] = [];
  const counts = new Map<string, number>();
  const keyed = (base: string) => {
    const n = counts.get(base) ?? 0;
    counts.set(base, n + 1);
    return n ? `${base}#${n + 1}` : base;
  };
  const { mix } = view.audio;

  for (const layer of view.audio.layers) {
    const row = rowOf(layer.kind);
    const inside = t >= layer.range.start && t < layer.range.end;
    out.push({
      key: keyed(`layer:${layer.path}@${layer.fromMs}`),
      kind: "layer",
      row,
      path: layer.path,
      url: layer.url,
      fileMs: inside ? layerFileTime(layer, t) : null,
      gain: layerGain(layer, mix, t) * soloed(row, solo),
      loops: false,
    });
  }

  for (const overlay of view.overlays) {
    if (overlay.kind !== "video" || !overlay.keepAudio || !overlay.path) continue;
    const inside = t >= overlay.range.start && t < overlay.range.end;
    out.push({
      key: keyed(`broll:${overlay.path}@${overlay.fromMs}`),
      kind: "broll",
      row: "sfx",
      path: overlay.path,
      url: overlay.url,
      fileMs: inside ? overlay.fromMs + (t - overlay.range.start) : null,
      gain: brollGain(overlay, mix, t) * soloed("sfx", solo),
      loops: false,
    });
  }

  const music = view.audio.music;
  if (music) {
    const speech = speechDbAt(pieces, t, mix, view.waveform, view.source.spanStartMs);
    out.push({
      key: keyed(`bed:${music.path}`),
      kind: "bed",
      row: "music",
      path: music.path,
      url: music.url,
      fileMs: t >= 0 && t < clipMs ? t : null,
      gain: bedGain(music, mix, t, clipMs, speech) * soloed("music", solo),
      loops: true,
    });
  }

  for (const piece of pieces) {
    if (piece.audio.kind !== "detached") continue;
    const media = piece.audio.media;
    const url = urlOfMedia(view, media);
    const base = `detached:${url ?? media ?? "recording"}`;
    const under = t >= piece.clip.start && t < piece.clip.end ? detachedAt(piece, mix, t) : null;
    const existing = out.find((s) => s.key === base);
    if (existing) {
      if (under) Object.assign(existing, { fileMs: under.fileMs, gain: under.gain * soloed("audio", solo) });
      continue;
    }
    out.push({
      key: base,
      kind: "detached",
      row: "audio",
      path: null,
      url,
      media,
      fileMs: under ? under.fileMs : null,
      gain: under ? under.gain * soloed("audio", solo) : 0,
      loops: false,
    });
  }
  return out;
}

/** The decks' own sound: each deck's piece gain, split by the overlap's progress, silenced by another solo. */
export function deckGains(
  current: Pick<PlayPiece, "audio"> | null,
  leaving: Pick<PlayPiece, "audio"> | null,
  progress: number,
  view: Pick<EditorView, "audio">,
  solo: SoloKind,
): { current: number; leaving: number } {
  const { mix, speechGainDb } = view.audio;
  const heard = soloed("audio", solo);
  const p = leaving ? Math.min(1, Math.max(0, progress)) : 1;
  return {
    current: speechGain(current, mix, speechGainDb) * p * heard,
    leaving: leaving ? speechGain(leaving, mix, speechGainDb) * (1 - p) * heard : 0,
  };
}
