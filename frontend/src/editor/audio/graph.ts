// The preview's shared audio graph: every media element through its own gain into a master gain, an
// analyser (for the meter) and a monitor gain (the preview volume). One per web view.

export const GLIDE_SECONDS = 0.015;
export const ANALYSER_FRAMES = 1_024;

/** The members of the web view's audio context the graph uses (a fake stands in for tests). */
export interface ContextLike {
  readonly state: string;
  readonly currentTime: number;
  readonly sampleRate: number;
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
  // A resumed context's analyser still holds what it heard before it was suspended until it has
  // run a window's worth of new samples: until then (context time) the graph hears silence.
  private heardFrom = 0;

  constructor(readonly context: ContextLike) {
    this.master = context.createGain();
    this.analyser = context.createAnalyser();
    this.analyser.fftSize = ANALYSER_FRAMES;
    this.monitor = context.createGain();
    this.master.connect(this.analyser);
    this.analyser.connect(this.monitor);
    this.monitor.connect(context.destination);
  }

  /** Routes an element through a gain of its own (once; later calls rejoin it). False when the element cannot be heard through the graph. */
  route(element: HTMLMediaElement, gain = 1): boolean {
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
    // It starts at the gain it is wanted at: a first glide from 1 would be heard.
    const start = Number.isFinite(gain) ? Math.max(0, gain) : 0;
    const node = this.context.createGain();
    node.gain.value = start;
    source.connect(node);
    node.connect(this.master);
    this.routes.set(element, { source, gain: node, target: start, joined: true });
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

  /** A player starts playing: the context runs (it starts suspended in a web view). */
  join(player: object): void {
    this.players.add(player);
    if (this.context.state !== "running") {
      this.heardFrom = this.context.currentTime + this.analyser.fftSize / this.context.sampleRate;
      void this.context.resume().catch(() => undefined);
    }
  }

  /** A player stops; when none plays, the context is suspended. */
  leave(player: object): void {
    if (!this.players.delete(player) || this.players.size) return;
    if (this.context.state === "running") void this.context.suspend().catch(() => undefined);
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
   * analyser still holds the last samples it heard, and so is one just resumed until it has run an
   * analyser window.
   */
  samples(into?: Float32Array<ArrayBuffer>): Float32Array<ArrayBuffer> {
    const buffer = into ?? new Float32Array(this.analyser.fftSize);
    if (this.context.state === "running" && this.context.currentTime >= this.heardFrom) this.analyser.getFloatTimeDomainData(buffer);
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
