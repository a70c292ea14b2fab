// User Timing marks of the editor: reading the clip, its first painted frame, each edit to the
// frame that shows it, and the last edit to "Saved". Off (and doing nothing) until a reader turns
// them on with `window.__tolvoMarks = true`.

export const MARKS = {
  specStart: "tolvo.editor.clip_spec.start",
  specEnd: "tolvo.editor.clip_spec.end",
  document: "tolvo.editor.document",
  painted: "tolvo.editor.painted",
  edit: "tolvo.editor.edit",
  editPainted: "tolvo.editor.edit.painted",
  saved: "tolvo.editor.saved",
  paletteKey: "tolvo.editor.palette.key",
  paletteShown: "tolvo.editor.palette.shown",
} as const;

export const MEASURES = {
  spec: "tolvo.editor.clip_spec",
  firstPaint: "tolvo.editor.first-paint",
  editPaint: "tolvo.editor.edit-paint",
  editSaved: "tolvo.editor.edit-saved",
  paletteKey: "tolvo.editor.palette-key",
} as const;

/** Whether anybody reads the marks. */
export function marking(): boolean {
  return (globalThis as { __tolvoMarks?: unknown }).__tolvoMarks === true && typeof performance?.mark === "function";
}

// What is waiting for a paint: the document's first frame, and the earliest edit not yet shown.
let firstPaintDue: string | null = null;
let editDue: string | null = null;
let lastEdit: string | null = null;
let counter = 0;

function mark(name: string): string {
  const unique = `${name}#${++counter}`;
  performance.mark(unique);
  performance.mark(name);
  return unique;
}

function measure(name: string, from: string, to: string): void {
  try {
    performance.measure(name, { start: from, end: to, detail: { from, to } });
  } catch {
    // A mark cleared by the reader meanwhile: nothing to measure.
  }
}

/** Measures reading the clip's document around the given request. */
export function measureSpec<T>(request: () => Promise<T>): Promise<T> {
  if (!marking()) return request();
  const start = mark(MARKS.specStart);
  const settled = () => measure(MEASURES.spec, start, mark(MARKS.specEnd));
  const sent = request();
  sent.then(settled, settled);
  return sent;
}

/** The clip's document has arrived: its first painted frame is awaited. */
export function markDocument(): void {
  if (!marking()) return;
  firstPaintDue = mark(MARKS.document);
  editDue = null;
}

/** An edit has been recorded. */
export function markEdit(): void {
  if (!marking()) return;
  lastEdit = mark(MARKS.edit);
  editDue ??= lastEdit;
}

/** A frame has been painted (the canvas calls this after each paint). */
export function markPainted(): void {
  if (!marking() || (firstPaintDue === null && editDue === null)) return;
  const painted = mark(firstPaintDue !== null ? MARKS.painted : MARKS.editPainted);
  if (firstPaintDue !== null) measure(MEASURES.firstPaint, firstPaintDue, painted);
  if (editDue !== null) measure(MEASURES.editPaint, editDue, painted);
  firstPaintDue = null;
  editDue = null;
}

/** Whether something is waiting to be painted. */
export function paintDue(): boolean {
  return firstPaintDue !== null || editDue !== null;
}

/** The save state has reached "Saved". */
export function markSaved(): void {
  if (!marking()) return;
  const saved = mark(MARKS.saved);
  if (lastEdit !== null) measure(MEASURES.editSaved, lastEdit, saved);
  lastEdit = null;
}

/** Calls markPainted once the frame committed now has been painted. */
export function afterNextPaint(): void {
  if (!marking() || !paintDue() || typeof requestAnimationFrame !== "function") return;
  // The animation frame runs before the paint; the task queued from it runs after.
  requestAnimationFrame(() => setTimeout(markPainted, 0));
}

let paletteKeyDue: string | null = null;

/** A keystroke has changed the palette's query. */
export function markPaletteKey(): void {
  if (!marking()) return;
  paletteKeyDue ??= mark(MARKS.paletteKey);
}

/** The palette's rows for the query are in the page: measures the keystroke to them (filtering and drawing). */
export function markPaletteRows(): void {
  if (!marking() || paletteKeyDue === null) return;
  measure(MEASURES.paletteKey, paletteKeyDue, mark(MARKS.paletteShown));
  paletteKeyDue = null;
}
