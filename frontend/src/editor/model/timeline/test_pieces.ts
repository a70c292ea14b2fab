// Pieces for the model's tests.
import { plainPiece, type SequenceClip } from "./pieces";

/** A recording piece over a source range, to be laid out. */
export function piece(id: string, start: number, end: number, more: Partial<SequenceClip> = {}): SequenceClip {
  return { ...plainPiece(id, { start, end }, { start: 0, end: 0 }), ...more };
}
