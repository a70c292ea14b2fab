// A 2D context that records what is drawn, with the alpha, shift, scale, clip and filter in force.
import type { Surface } from "./paint";

export interface Drawn {
  what: string;
  alpha: number;
  shift: [number, number];
  scale: number;
  clip: string | null;
  filter: string;
  from?: number[];
  to: number[];
}

interface State {
  alpha: number;
  shift: [number, number];
  scale: number;
  clip: string | null;
  filter: string;
  fill: string;
}

export class RecordingSurface implements Surface {
  drawn: Drawn[] = [];
  canvas: { width: number; height: number };
  imageSmoothingEnabled = false;
  imageSmoothingQuality: ImageSmoothingQuality = "low";
  private state: State = { alpha: 1, shift: [0, 0], scale: 1, clip: null, filter: "none", fill: "#000" };
  private stack: State[] = [];
  private path: string[] = [];

  constructor(width: number, height: number, private readonly name: (image: unknown) => string = String) {
    this.canvas = { width, height };
  }

  get globalAlpha() { return this.state.alpha; }
  set globalAlpha(v: number) { this.state.alpha = v; }
  get fillStyle() { return this.state.fill; }
  set fillStyle(v: string | CanvasGradient | CanvasPattern) { this.state.fill = String(v); }
  get filter() { return this.state.filter; }
  set filter(v: string) { this.state.filter = v; }

  save() { this.stack.push({ ...this.state, shift: [...this.state.shift] }); }
  restore() { this.state = this.stack.pop() ?? this.state; }
  beginPath() { this.path = []; }
  rect(x: number, y: number, w: number, h: number) { this.path.push(`rect ${[x, y, w, h].map(r).join(",")}`); }
  arc(x: number, y: number, radius: number) { this.path.push(`circle ${[x, y, radius].map(r).join(",")}`); }
  clip() { this.state.clip = this.path.join(" "); }
  translate(x: number, y: number) {
    this.state.shift = [this.state.shift[0] + x * this.state.scale, this.state.shift[1] + y * this.state.scale];
  }
  scale(x: number) { this.state.scale *= x; }

  fillRect(x: number, y: number, w: number, h: number) { this.push(`fill ${this.state.fill}`, undefined, [x, y, w, h]); }
  drawImage(image: CanvasImageSource, sx: number, sy: number, sw: number, sh: number, dx: number, dy: number, dw: number, dh: number) {
    this.push(this.name(image), [sx, sy, sw, sh], [dx, dy, dw, dh]);
  }

  private push(what: string, from: number[] | undefined, to: number[]) {
    const { alpha, shift, scale, clip, filter } = this.state;
    this.drawn.push({ what, alpha: r(alpha), shift: [r(shift[0]), r(shift[1])], scale: r(scale), clip, filter, ...(from ? { from: from.map(r) } : {}), to: to.map(r) });
  }
}

const r = (v: number) => Math.round(v * 1000) / 1000;
