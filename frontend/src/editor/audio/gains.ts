// The preview's approximation of the clip's mix: decibels, fades, envelopes, ducking and solo.
import type { EnvelopePoint, Mix, Music, Overlay, Range, SoundLayer, Waveform } from "../model/view";
import type { PlayPiece } from "../model/timeline/pieces";
import type { SoloKind } from "../context/player";
import { motionLength } from "../kits/looks/motion";

export type Channel = keyof Mix;
export type SoloRow = Exclude<SoloKind, null>;

export const CHANNEL_LABELS: Record<Channel, string> = {
  speech: "The clip",
  voiceover: "Voiceover",
  music: "Music",
  effects: "Effects",
};
export const CHANNELS: readonly Channel[] = ["speech", "voiceover", "music", "effects"];

export const LIMITS = {
  fader: { least: -30, most: 12, step: 0.5 },
  bed: { least: -40, most: 0 },
  fade: { least: 0, most: 10_000, step: 100 },
  layer: { least: -30, most: 12 },
  pointShown: { least: -30, most: 6, step: 0.5 },
  pointKept: { least: -60, most: 12 },
  points: 64,
} as const;

export const NEW_BED = { gainDb: -18, duck: true, fadeInMs: 500, fadeOutMs: 800 } as const;
export const DUCK_DB = 12;
export const DUCK_ABOVE_DB = -35;
export const UNKNOWN_LENGTH_MS = 5_000;

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));

export const gainOf = (db: number): number => 10 ** (db / 20);

/** 0 outside the range; else the lower of the fade-in and fade-out ramps. */
export function fadeAt(range: Range, fadeInMs: number, fadeOutMs: number, t: number): number {
  if (t < range.start || t >= range.end) return 0;
  const up = fadeInMs > 0 ? Math.min(1, (t - range.start) / fadeInMs) : 1;
  const down = fadeOutMs > 0 ? Math.min(1, (range.end - t) / fadeOutMs) : 1;
  return Math.min(up, down);
}

export function channelOf(kind: string): Channel {
  if (kind === "voiceover") return "voiceover";
  if (kind === "music") return "music";
  return "effects";
}

export function rowOf(kind: string): SoloRow {
  if (kind === "voiceover") return "voiceover";
  if (kind === "music") return "music";
  return "sfx";
}

/** The envelope's points as they are played: clamped, one per time (the later wins), sorted, at most 64. */
export function keptPoints(points: readonly EnvelopePoint[]): EnvelopePoint[] {
  const byTime = new Map<number, number>();
  for (const p of points) {
    if (!Number.isFinite(p.atMs) || !Number.isFinite(p.gainDb)) continue;
    byTime.set(p.atMs, clamp(p.gainDb, LIMITS.pointKept.least, LIMITS.pointKept.most));
  }
  return [...byTime.entries()]
    .sort((a, b) => a[0] - b[0])
    .slice(0, LIMITS.points)
    .map(([atMs, gainDb]) => ({ atMs, gainDb }));
}

/** The layer's file times: from its file start for as long as it lasts. */
export const fileSpan = (layer: Pick<SoundLayer, "fromMs" | "range">): Range => ({
  start: layer.fromMs,
  end: layer.fromMs + (layer.range.end - layer.range.start),
});

/** The envelope's level (dB) at a file time; 0 dB with no points or outside the layer. */
export function envelopeDb(layer: Pick<SoundLayer, "envelope" | "fromMs" | "range">, fileMs: number): number {
  const points = keptPoints(layer.envelope);
  const span = fileSpan(layer);
  if (!points.length || fileMs < span.start || fileMs > span.end) return 0;
  if (fileMs <= points[0].atMs) return points[0].gainDb;
  const last = points[points.length - 1];
  if (fileMs >= last.atMs) return last.gainDb;
  for (let i = 1; i < points.length; i += 1) {
    const a = points[i - 1];
    const b = points[i];
    if (fileMs <= b.atMs) return a.gainDb + ((b.gainDb - a.gainDb) * (fileMs - a.atMs)) / (b.atMs - a.atMs);
  }
  return last.gainDb;
}

export const layerFileTime = (layer: Pick<SoundLayer, "fromMs" | "range">, t: number): number =>
  layer.fromMs + (t - layer.range.start);

export function layerGain(layer: SoundLayer, mix: Mix, t: number): number {
  const bus = mix[channelOf(layer.kind)];
  if (layer.muted || bus.muted) return 0;
  const level = gainOf(layer.gainDb + bus.gainDb) * gainOf(envelopeDb(layer, layerFileTime(layer, t)));
  return level * fadeAt(layer.range, layer.fadeInMs, layer.fadeOutMs, t);
}

/** A video overlay's own sound: on the Effects channel, fading on the sides that move. */
export function brollGain(overlay: Overlay, mix: Mix, t: number): number {
  if (mix.effects.muted || overlay.opacity <= 0 || !overlay.keepAudio || overlay.kind !== "video") return 0;
  const length = motionLength(overlay.motion, overlay.range);
  const moves = (kind: string) => !!kind && kind !== "none";
  const fadeIn = moves(overlay.motion.enter) ? length : 0;
  const fadeOut = moves(overlay.motion.exit) ? length : 0;
  return gainOf(mix.effects.gainDb) * fadeAt(overlay.range, fadeIn, fadeOut, t);
}

/** The music bed under the whole clip, 12 dB lower while the speech is louder than −35 dB. */
export function bedGain(music: Music, mix: Mix, t: number, clipMs: number, speechDb: number | null): number {
  if (mix.music.muted) return 0;
  const ducked = music.ducking && speechDb !== null && speechDb > DUCK_ABOVE_DB;
  const db = music.gainDb + mix.music.gainDb - (ducked ? DUCK_DB : 0);
  return gainOf(db) * fadeAt({ start: 0, end: clipMs }, music.fadeInMs, music.fadeOutMs, t);
}

/** The clip's own sound for a piece. */
export function speechGain(piece: Pick<PlayPiece, "audio"> | null, mix: Mix, speechGainDb: number): number {
  if (!piece || mix.speech.muted || piece.audio.kind !== "linked") return 0;
  return gainOf(speechGainDb + mix.speech.gainDb);
}

/** A piece's detached sound at t: its file time and gain, or null outside its source range. */
export function detachedAt(piece: PlayPiece, mix: Mix, t: number): { fileMs: number; gain: number } | null {
  const audio = piece.audio;
  if (audio.kind !== "detached") return null;
  const fileMs = audio.sourceStartMs + (t - piece.clip.start);
  if (fileMs < audio.sourceStartMs || fileMs >= audio.sourceEndMs) return null;
  const gain = mix.speech.muted
    ? 0
    : gainOf(audio.gainDb + mix.speech.gainDb) * fadeAt(piece.clip, audio.fadeInMs, audio.fadeOutMs, t);
  return { fileMs, gain };
}

interface Levels {
  windowMs: number;
  levelsDb: number[];
}

export const levelsOf = (value: unknown): Levels | null => {
  const v = value as Partial<Levels> | null;
  return v && typeof v === "object" && typeof v.windowMs === "number" && v.windowMs > 0 && Array.isArray(v.levelsDb)
    ? { windowMs: v.windowMs, levelsDb: v.levelsDb }
    : null;
};

/** The waveform's level (dB) at a recording time (ms from the span's start), or null when unknown. */
export function levelAt(waveform: Waveform | null, recordingMs: number): number | null {
  if (!waveform) return null;
  const levels = levelsOf(waveform.detail) ?? levelsOf(waveform);
  if (!levels || recordingMs < 0) return null;
  const value = levels.levelsDb[Math.floor(recordingMs / levels.windowMs)];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** How loud the recording's speech is at t, for ducking; null when none is heard. */
export function speechDbAt(
  pieces: readonly PlayPiece[],
  t: number,
  mix: Mix,
  waveform: Waveform | null,
  spanStartMs: number,
): number | null {
  if (mix.speech.muted) return null;
  let piece: PlayPiece | null = null;
  for (const p of pieces) if (p.clip.start <= t && t < p.clip.end) piece = p;
  if (!piece) return null;
  let recording: number | null = null;
  if (piece.audio.kind === "detached") {
    const at = piece.audio.media === null ? detachedAt(piece, mix, t) : null;
    recording = at ? at.fileMs : null;
  } else if (piece.audio.kind === "linked" && piece.media === null) {
    recording = piece.fromMs + (t - piece.clip.start) * piece.speed;
  }
  return recording === null ? null : levelAt(waveform, recording - spanStartMs);
}

/** A row is silenced while another row is heard alone. */
export const soloed = (row: SoloRow, solo: SoloKind): number => (solo === null || solo === row ? 1 : 0);
