// The preview's shared audio graph: every media element through its own gain into a master gain, an
// analyser (for the meter) and a monitor gain (the preview volume). One per web view.

export const GLIDE_SECONDS = 0.015;
export const ANALYSER_FRAMES = 1_024;

/** The members of the web view's audio context the graph uses (a fake stands in for tests). */
export interface ContextLike {
  readonly state: string;
  readonly currentTime: number;
  readonly destination: AudioNode;
  createGain(): GainNode;
  createAnalyser(): AnalyserNode;
  createMediaElementSource(element: HTMLMediaElement): MediaElementAudioSourceNode;
  resume(): Promise<void>;
  suspend(): Promise<void>;
}

interface Route {
  source: MediaElementAudioSourceNode;
  gain: GainNode;
  target: number;
  joined: boolean;
}

export class AudioGraph {
  readonly master: GainNode;
  readonly analyser: AnalyserNode;
  readonly monitor: GainNode;
  private readonly routes = new Map<HTMLMediaElement, Route>();
  private readonly players = new Set<object>();
  private level = 1;

  constructor(readonly context: ContextLike) {
    this.master = context.createGain();
    this.analyser = context.createAnalyser();
    this.analyser.fftSize = ANALYSER_FRAMES;
    this.monitor = context.createGain();
    this.master.connect(this.analyser);
    this.analyser.connect(this.monitor);
    this.monitor.connect(context.destination);
    // A web view that may play on its own starts the context running: it would mix silence on a
    // thread of its own for as long as nothing plays.
    if (context.state === "running") void context.suspend().catch(() => undefined);
  }

  /** Routes an element through a gain of its own (once; later calls rejoin it). False when the element cannot be heard through the graph. */
  route(element: HTMLMediaElement): boolean {
    const known = this.routes.get(element);
    if (known) {
      this.rejoin(element);
      return true;
    }
    let source: MediaElementAudioSourceNode;
    try {
      source = this.context.createMediaElementSource(element);
    } catch {
      return false;
    }
    const gain = this.context.createGain();
    gain.gain.value = 1;
    source.connect(gain);
    gain.connect(this.master);
    this.routes.set(element, { source, gain, target: 1, joined: true });
    return true;
  }

  isRouted(element: HTMLMediaElement): boolean {
    return this.routes.has(element);
  }

  /** Glides the element's gain to a target; nothing is scheduled when the target is unchanged. */
  setGain(element: HTMLMediaElement, target: number): void {
    const route = this.routes.get(element);
    if (!route) return;
    const value = Number.isFinite(target) ? Math.max(0, target) : 0;
    if (value === route.target) return;
    route.target = value;
    route.gain.gain.setTargetAtTime(value, this.context.currentTime, GLIDE_SECONDS);
  }

  /** Disconnects the element from the master but keeps its source for later. */
  park(element: HTMLMediaElement): void {
    const route = this.routes.get(element);
    if (!route || !route.joined) return;
    route.gain.disconnect();
    route.joined = false;
  }

  rejoin(element: HTMLMediaElement): void {
    const route = this.routes.get(element);
    if (!route || route.joined) return;
    route.gain.connect(this.master);
    route.joined = true;
  }

  /** Forgets the element: nothing of it stays in the graph. */
  release(element: HTMLMediaElement): void {
    const route = this.routes.get(element);
    if (!route) return;
    route.source.disconnect();
    route.gain.disconnect();
    this.routes.delete(element);
  }

  /** A player starts playing: the context runs (the first player resumes it even while its
   *  suspension at creation is still under way). */
  join(player: object): void {
    const first = this.players.size === 0;
    this.players.add(player);
    if (first || this.context.state !== "running") void this.context.resume().catch(() => undefined);
  }

  /** A player stops; when none plays, the context is suspended (even while a resume is under way). */
  leave(player: object): void {
    if (!this.players.delete(player) || this.players.size) return;
    void this.context.suspend().catch(() => undefined);
  }

  /** The preview volume (0..1), applied to the monitor gain. */
  setVolume(volume: number): void {
    const value = Number.isFinite(volume) ? Math.min(1, Math.max(0, volume)) : 1;
    if (value === this.level) return;
    this.level = value;
    this.monitor.gain.setTargetAtTime(value, this.context.currentTime, GLIDE_SECONDS);
  }

  /** The preview volume, for an element that plays outside the graph. */
  volume(): number {
    return this.level;
  }

  /**
   * The analyser's latest samples (time domain, −1..1). A suspended context is silent, though its
   * analyser still holds the last samples it heard.
   */
  samples(into?: Float32Array<ArrayBuffer>): Float32Array<ArrayBuffer> {
    const buffer = into ?? new Float32Array(this.analyser.fftSize);
    if (this.context.state === "running") this.analyser.getFloatTimeDomainData(buffer);
    else buffer.fill(0);
    return buffer;
  }
}

let shared: AudioGraph | null | undefined;

/** The web view's one graph; null when the web view has no audio context. */
export function previewAudioGraph(): AudioGraph | null {
  if (shared !== undefined) return shared;
  const Context =
    typeof window === "undefined"
      ? undefined
      : ((window as unknown as { AudioContext?: new () => ContextLike }).AudioContext ??
        (window as unknown as { webkitAudioContext?: new () => ContextLike }).webkitAudioContext);
  try {
    shared = Context ? new AudioGraph(new Context()) : null;
  } catch {
    shared = null;
  }
  return shared;
}

/** Replaces the shared graph (tests, and a window that must start over). */
export function setPreviewAudioGraph(graph: AudioGraph | null | undefined): void {
  shared = graph;
}
