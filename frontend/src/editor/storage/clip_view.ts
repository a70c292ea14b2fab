// Keeps where the timeline of the open clip was left: on zoom changes (at most one write per 200 ms),
// every two seconds while the editor is open, and when it closes.
import { writeClipView, type ClipView } from "./settings";

export const ZOOM_WRITE_GAP_MS = 200;
export const REGULAR_WRITE_MS = 2_000;

export class ClipViewKeeper {
  private last_write = -Infinity;
  private later: ReturnType<typeof setTimeout> | null = null;
  private regular: ReturnType<typeof setInterval> | null = null;

  constructor(
    private readonly clip_id: string,
    private readonly current: () => ClipView,
    private readonly now: () => number = () => Date.now(),
  ) {}

  open(): void {
    this.regular ??= setInterval(() => this.write(), REGULAR_WRITE_MS);
  }

  /** The timeline zoom changed. */
  zoomed(): void {
    if (this.regular === null || this.later !== null) return;
    if (this.now() - this.last_write > ZOOM_WRITE_GAP_MS) this.write();
    else this.later = setTimeout(() => this.write(), ZOOM_WRITE_GAP_MS);
  }

  close(): void {
    if (this.regular === null) return;
    clearInterval(this.regular);
    this.regular = null;
    this.write();
  }

  private write(): void {
    if (this.later !== null) clearTimeout(this.later);
    this.later = null;
    this.last_write = this.now();
    writeClipView(this.clip_id, this.current());
  }
}
