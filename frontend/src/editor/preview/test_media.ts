// Stand-ins for the preview's media elements and the views it plays, for its tests.
import { layOut, type SequenceClip } from "../model/timeline/pieces";
import { piece } from "../model/timeline/test_pieces";
import type { EditorView, MediaItem } from "../model/view";

/** A video or audio element that plays only when a test moves its time. */
export class FakeMedia extends EventTarget {
  src = "";
  crossOrigin: string | null = "anonymous";
  currentTime = 0;
  paused = true;
  ended = false;
  seeking = false;
  error: { code: number } | null = null;
  readyState = 4;
  playbackRate = 1;
  muted = false;
  volume = 1;
  loop = false;
  preload = "";
  duration = NaN;
  loads = 0;
  seeks: number[] = [];
  /** Each play request, to be settled by the test; null settles at once. */
  refusals: ((error: Error) => void)[] = [];
  holdPlays = false;
  /** Seeks stay in flight (seeking) until settleSeek(); else each ends at once with "seeked". */
  holdSeeks = false;

  constructor() {
    super();
    let time = 0;
    Object.defineProperty(this, "currentTime", {
      get: () => time,
      set: (value: number) => {
        time = value;
        this.seeks.push(value);
        if (this.moving) return;
        this.seeking = true;
        if (!this.holdSeeks) this.settleSeek();
      },
    });
  }

  /** How many times play() was called. */
  plays = 0;

  play(): Promise<void> {
    this.plays += 1;
    this.paused = false;
    if (!this.holdPlays) return Promise.resolve();
    return new Promise((_resolve, reject) => this.refusals.push(reject));
  }

  pause(): void {
    this.paused = true;
  }

  load(): void {
    this.loads += 1;
    this.ended = false;
  }

  removeAttribute(name: string): void {
    if (name === "src") this.src = "";
    if (name === "crossorigin") this.crossOrigin = null;
  }

  private moving = false;

  /** Moves the element's own time without counting it as a seek. */
  advance(toSeconds: number): void {
    const seeks = this.seeks.length;
    this.moving = true;
    this.currentTime = toSeconds;
    this.moving = false;
    this.seeks.length = seeks;
  }

  /** Ends the seek in flight. */
  settleSeek(): void {
    this.seeking = false;
    this.dispatchEvent(new Event("seeked"));
  }

  fail(): void {
    this.dispatchEvent(new Event("error"));
  }

  private frameCallbacks = new Map<number, (now: number, metadata: { mediaTime: number }) => void>();
  private nextFrame = 1;
  requestVideoFrameCallback(callback: (now: number, metadata: { mediaTime: number }) => void): number {
    const handle = this.nextFrame++;
    this.frameCallbacks.set(handle, callback);
    return handle;
  }
  cancelVideoFrameCallback(handle: number): void {
    this.frameCallbacks.delete(handle);
  }

  /** Presents the frame at a media time (seconds) to the callbacks waiting for one. */
  present(mediaTime: number): void {
    const due = [...this.frameCallbacks.values()];
    this.frameCallbacks.clear();
    for (const callback of due) callback(0, { mediaTime });
  }

  asVideo(): HTMLVideoElement {
    return this as unknown as HTMLVideoElement;
  }
}

/** A clock whose frames run only when the test says so. */
export class FakeClock {
  time = 0;
  private pending = new Map<number, () => void>();
  private next = 1;
  now = () => this.time;
  frame = (callback: () => void) => {
    const handle = this.next++;
    this.pending.set(handle, callback);
    return handle;
  };
  cancel = (handle: number) => {
    this.pending.delete(handle);
  };
  /** Runs the frames asked for so far, after moving the time on. */
  tick(ms = 16): void {
    this.time += ms;
    const due = [...this.pending.values()];
    this.pending.clear();
    for (const callback of due) callback();
  }
  get waiting(): number {
    return this.pending.size;
  }
}

export function mediaItem(path: string, more: Partial<MediaItem> = {}): MediaItem {
  return {
    id: path, kind: "video", name: path, state: "ready", failure: null, sourceUrl: null, path, url: `asset://${path}`,
    proxyUrl: null, thumbnailsUrl: null, thumbnailColumns: null, thumbnailRows: null, durationMs: 60_000, width: 1920,
    height: 1080, frameRate: 30, videoCodec: "h264", audioCodec: "aac", audioChannels: 2, audioSampleRate: 48_000,
    sizeBytes: 1, hasAudio: true, peaks: [], beatsMs: [], ...more,
  };
}

/** A view that plays the given pieces, laid end to end. */
export function viewOf(clips: SequenceClip[], media: MediaItem[] = []): EditorView {
  const sequence = layOut(clips);
  return {
    source: { durationMs: 600_000, spanStartMs: 0, spanEndMs: 600_000, width: 1920, height: 1080, frameRate: 30 },
    edit: { segments: [], removals: [] },
    sequence,
    media,
  } as unknown as EditorView;
}

export { piece };
