// Pictures on the timeline: filmstrips of the pieces, their sound, the speech level and the hover preview.
import { memo, useEffect, useRef, useState } from "react";
import { piecesToPlay, type SequenceClip } from "../model/timeline/pieces";
import { msToPx } from "../model/timeline/scale";
import { formatTimecode } from "../model/timeline/time";
import type { EditorView, MediaItem } from "../model/view";
import { usePlatform } from "../context/providers";
import { useEditorState } from "../context/providers";

export const THUMB_PX = 72;
export const WAIT_MS = 5_000;
/** How long a piece's times must stay put (as at the end of a drag) before its frames are painted again. */
export const SETTLE_MS = 150;
const SEEK_CLOSE_MS = 40;

/** The thumbnails a piece's width needs, at least one. */
export const thumbCount = (widthPx: number): number => Math.max(1, Math.ceil(widthPx / THUMB_PX));

/** How far apart painted frames are: the piece's span per thumbnail in whole seconds, at least 1 s. */
export const paintEvery = (spanMs: number, count: number): number => Math.max(1_000, Math.round(spanMs / count / 1000) * 1000);

/** Where the recording plays from: the platform's address for it. */
function useSourceUrl(): string | null {
  const platform = usePlatform() as unknown as { sourceUrl?: string };
  try {
    return typeof platform.sourceUrl === "string" && platform.sourceUrl ? platform.sourceUrl : null;
  } catch {
    return null;
  }
}

const fileOf = (view: EditorView, piece: SequenceClip): MediaItem | undefined =>
  piece.media === null ? undefined : view.media.find((m) => m.path === piece.media);

/** Paints frames of one file from a hidden muted video, one at a time, as `data:` JPEGs. */
class FramePainter {
  private readonly video: HTMLVideoElement;
  private queue: { atMs: number; height: number; owner: object; done: (url: string | null) => void }[] = [];
  private busy = false;
  private readonly cache = new Map<string, string>();

  constructor(url: string) {
    this.video = document.createElement("video");
    this.video.muted = true;
    this.video.preload = "auto";
    // Without it the canvas is tainted and toDataURL throws.
    this.video.crossOrigin = "anonymous";
    this.video.src = url;
  }

  paint(atMs: number, height: number, owner: object): Promise<string | null> {
    const key = `${Math.round(atMs)}@${height}`;
    const known = this.cache.get(key);
    if (known) return Promise.resolve(known);
    return new Promise((done) => {
      this.queue.push({
        atMs,
        height,
        owner,
        done: (url) => {
          if (url) this.cache.set(key, url);
          done(url);
        },
      });
      void this.next();
    });
  }

  /** Forgets what one strip still waits for: its piece changed or it went away. */
  cancel(owner: object): void {
    const kept = this.queue.filter((job) => job.owner !== owner);
    for (const job of this.queue) if (job.owner === owner) job.done(null);
    this.queue = kept;
  }

  private waitFor(event: string): Promise<boolean> {
    return new Promise((resolve) => {
      const timer = setTimeout(() => finish(false), WAIT_MS);
      const finish = (ok: boolean) => {
        clearTimeout(timer);
        this.video.removeEventListener(event, on);
        resolve(ok);
      };
      const on = () => finish(true);
      this.video.addEventListener(event, on);
    });
  }

  private async next(): Promise<void> {
    if (this.busy) return;
    const job = this.queue.shift();
    if (!job) return;
    this.busy = true;
    let url: string | null = null;
    try {
      if (this.video.readyState < 1 && !(await this.waitFor("loadedmetadata"))) throw new Error("no metadata");
      this.video.currentTime = job.atMs / 1000;
      if (!(await this.waitFor("seeked"))) throw new Error("no frame");
      const { videoWidth: w, videoHeight: h } = this.video;
      const canvas = document.createElement("canvas");
      canvas.height = job.height;
      canvas.width = Math.max(1, Math.round((job.height * (w || 16)) / (h || 9)));
      canvas.getContext("2d")?.drawImage(this.video, 0, 0, canvas.width, canvas.height);
      url = canvas.toDataURL("image/jpeg", 0.5);
    } catch {
      url = null;
    }
    job.done(url);
    this.busy = false;
    void this.next();
  }
}

const painters = new Map<string, FramePainter>();
function painterFor(url: string): FramePainter {
  let painter = painters.get(url);
  if (!painter) {
    painter = new FramePainter(url);
    painters.set(url, painter);
  }
  return painter;
}

/** The painted frames within a piece's part of its file (the same object when none fall outside). */
export function keptFrames(painted: Record<number, string>, fromMs: number, toMs: number): Record<number, string> {
  const times = Object.keys(painted).map(Number);
  const kept = times.filter((t) => t >= fromMs && t <= toMs);
  return kept.length === times.length ? painted : Object.fromEntries(kept.map((t) => [t, painted[t]]));
}

interface StripProps {
  piece: SequenceClip;
  view: EditorView;
  width: number;
  height: number;
  /** The part of the piece in the seen window, in px from its left edge. */
  seen: { from: number; to: number };
}

export const Filmstrip = memo(function Filmstrip({ piece, view, width, height, seen }: StripProps) {
  const sourceUrl = useSourceUrl();
  const file = fileOf(view, piece);
  const count = thumbCount(width);
  const span = piece.sourceEndMs - piece.sourceStartMs;
  const [painted, setPainted] = useState<Record<number, string>>({});

  const sheet = file?.thumbnailsUrl && file.thumbnailColumns && file.thumbnailRows ? file : null;
  const url = piece.media === null ? sourceUrl : (file?.proxyUrl ?? file?.url ?? null);

  useEffect(() => setPainted({}), [url]);
  // The first frames are asked for at once; after a change (a drag moves the piece on every frame)
  // only once the piece has stayed put, and meanwhile the nearest frames already painted stand in.
  const asked = useRef(false);
  useEffect(() => {
    if (sheet || !url || typeof document === "undefined" || /jsdom/i.test(navigator.userAgent)) return;
    const painter = painterFor(url);
    const owner = {};
    let live = true;
    const every = paintEvery(span, count);
    const from = piece.sourceStartMs + Math.max(0, seen.from / width) * span;
    const to = piece.sourceStartMs + Math.min(1, seen.to / width) * span;
    const ask = () => {
      setPainted((now) => keptFrames(now, piece.sourceStartMs, piece.sourceEndMs));
      for (let at = piece.sourceStartMs + Math.floor((from - piece.sourceStartMs) / every) * every; at < to; at += every) {
        const time = at;
        void painter.paint(time, height, owner).then((frame) => {
          if (live && frame) setPainted((now) => ({ ...now, [time]: frame }));
        });
      }
    };
    const timer = asked.current ? setTimeout(ask, SETTLE_MS) : null;
    if (!asked.current) ask();
    asked.current = true;
    return () => {
      live = false;
      if (timer !== null) clearTimeout(timer);
      painter.cancel(owner);
    };
  }, [sheet, url, piece.sourceStartMs, piece.sourceEndMs, span, count, height, seen.from, seen.to, width]);

  // Only the thumbnails in the seen window exist.
  const first = Math.max(0, Math.floor(seen.from / THUMB_PX));
  const last = Math.min(count - 1, Math.ceil(seen.to / THUMB_PX));
  const shown: number[] = [];
  for (let n = first; n <= last; n += 1) shown.push(n);
  return (
    <span className="edtl-filmstrip" aria-hidden>
      {shown.map((n) => {
        const t = piece.sourceStartMs + ((n + 0.5) / count) * span;
        if (sheet && file?.durationMs) {
          const cells = sheet.thumbnailColumns! * sheet.thumbnailRows!;
          const cell = Math.min(cells - 1, Math.max(0, Math.floor((t / file.durationMs) * cells)));
          const col = cell % sheet.thumbnailColumns!;
          const row = Math.floor(cell / sheet.thumbnailColumns!);
          return (
            <span
              key={n}
              className="edtl-thumb"
              style={{
                left: n * THUMB_PX,
                backgroundImage: `url("${sheet.thumbnailsUrl}")`,
                backgroundSize: `${sheet.thumbnailColumns! * 100}% ${sheet.thumbnailRows! * 100}%`,
                backgroundPosition: `${(col / Math.max(1, sheet.thumbnailColumns! - 1)) * 100}% ${(row / Math.max(1, sheet.thumbnailRows! - 1)) * 100}%`,
              }}
            />
          );
        }
        const keys = Object.keys(painted).map(Number);
        const nearest = keys.length ? keys.reduce((a, b) => (Math.abs(b - t) < Math.abs(a - t) ? b : a)) : null;
        return nearest === null ? (
          <span key={n} className="edtl-thumb" style={{ left: n * THUMB_PX }} />
        ) : (
          <img key={n} className="edtl-thumb" style={{ left: n * THUMB_PX }} src={painted[nearest]} alt="" draggable={false} />
        );
      })}
    </span>
  );
});

/** The outline of a file's peaks over the piece's part of it, around the middle of a 14 px strip. */
export function peaksPath(peaks: readonly number[], fromFrac: number, toFrac: number, width: number, height = 14): string {
  if (!peaks.length || width <= 0 || toFrac <= fromFrac) return "";
  const first = Math.floor(fromFrac * peaks.length);
  const last = Math.max(first + 1, Math.ceil(toFrac * peaks.length));
  const part = peaks.slice(first, last);
  const mid = height / 2;
  const step = width / Math.max(1, part.length - 1);
  const top = part.map((p, n) => `${(n * step).toFixed(1)},${(mid - Math.min(1, Math.abs(p)) * height * 0.48).toFixed(1)}`);
  const bottom = part.map((p, n) => `${(n * step).toFixed(1)},${(mid + Math.min(1, Math.abs(p)) * height * 0.48).toFixed(1)}`).reverse();
  return `M${top.join("L")}L${bottom.join("L")}Z`;
}

export const Waveform = memo(function Waveform({ piece, view, width }: { piece: SequenceClip; view: EditorView; width: number }) {
  const file = fileOf(view, piece);
  const peaks = file?.peaks ?? [];
  const length = file?.durationMs ?? view.source.durationMs;
  if (!peaks.length || !length) return null;
  const d = peaksPath(peaks, piece.sourceStartMs / length, piece.sourceEndMs / length, width);
  return (
    <svg className="edtl-waveform" width={width} height={14} aria-hidden>
      <path d={d} />
    </svg>
  );
});

/** A speech level (dB) as a height from 0 to 1. */
export const levelHeight = (db: number): number => Math.min(1, Math.max(0, (db + 60) / 60));

/** The speech level bars of the recording's pieces within the seen window. */
export const SpeechLevels = memo(function SpeechLevels({ view, pps, seen }: { view: EditorView; pps: number; seen: { start: number; end: number } }) {
  const wave = view.waveform;
  if (!wave || !wave.levelsDb.length || !(wave.windowMs > 0)) return null;
  const px = (ms: number) => msToPx(ms, pps);
  const bars: { left: number; width: number; h: number }[] = [];
  for (const piece of piecesToPlay(view)) {
    if (piece.media !== null) continue;
    const pieceEnd = piece.clip.end;
    for (let t = Math.max(piece.clip.start, seen.start); t < Math.min(pieceEnd, seen.end); ) {
      const source = piece.fromMs + (t - piece.clip.start) * piece.speed - view.source.spanStartMs;
      const i = Math.floor(source / wave.windowMs);
      const next = Math.min(pieceEnd, piece.clip.start + ((i + 1) * wave.windowMs + view.source.spanStartMs - piece.fromMs) / piece.speed);
      if (i >= 0 && i < wave.levelsDb.length) bars.push({ left: px(t), width: Math.max(1, px(next) - px(t)), h: levelHeight(wave.levelsDb[i]) });
      t = next > t ? next : t + wave.windowMs;
    }
  }
  return (
    <span className="edtl-levels" aria-hidden>
      {bars.map((b, n) => (
        <span key={n} style={{ left: b.left, width: b.width, height: `${b.h * 100}%` }} />
      ))}
    </span>
  );
});

/** The recording (or the borrowed file) at the hovered time, in a 160 × 90 box above the timeline. */
export function HoverPreview({ view, atMs, x, area }: { view: EditorView; atMs: number; x: number; area: HTMLElement | null }) {
  const state = useEditorState();
  const sourceUrl = useSourceUrl();
  const canvas = useRef<HTMLCanvasElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const pieces = piecesToPlay(view);
  const piece = pieces.find((p) => atMs >= p.clip.start && atMs < p.clip.end) ?? pieces.at(-1);
  const file = piece && piece.media !== null ? view.media.find((m) => m.path === piece.media) : undefined;
  const url = piece?.media === null ? sourceUrl : (file?.proxyUrl ?? file?.url ?? null);
  const sourceMs = piece ? piece.fromMs + (atMs - piece.clip.start) * piece.speed : 0;

  useEffect(() => {
    const v = video.current;
    const c = canvas.current;
    if (!v || !c || !url) return;
    const draw = () => {
      const g = c.getContext("2d");
      if (!g) return;
      g.fillStyle = "#000";
      g.fillRect(0, 0, 320, 180);
      const w = v.videoWidth || 16;
      const h = v.videoHeight || 9;
      const scale = Math.min(320 / w, 180 / h);
      g.drawImage(v, (320 - w * scale) / 2, (180 - h * scale) / 2, w * scale, h * scale);
    };
    if (Math.abs(v.currentTime * 1000 - sourceMs) <= SEEK_CLOSE_MS) {
      draw();
      return;
    }
    v.addEventListener("seeked", draw, { once: true });
    try {
      v.currentTime = sourceMs / 1000;
    } catch {
      // Not loaded yet: the next move asks again.
    }
    return () => v.removeEventListener("seeked", draw);
  }, [url, sourceMs]);

  if (state.busy === "previewing" || !piece) return null;
  const r = area?.getBoundingClientRect();
  const left = Math.min(Math.max(x - (r?.left ?? 0) - 80, 85), Math.max(85, (r?.width ?? 0) - 85 - 160));
  return (
    <div className="edtl-hover" style={{ left }} aria-hidden>
      {url && <video ref={video} src={url} muted preload="auto" crossOrigin="anonymous" hidden />}
      <canvas ref={canvas} width={320} height={180} />
      <span>{formatTimecode(atMs, view.source.frameRate)}</span>
    </div>
  );
}
