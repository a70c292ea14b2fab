/// <reference types="vite/client" />
// Views for the model's tests: the golden views the back end pins, and the shared edit cases
// (testdata/editor_view/edits/<case>/{before,change,after}.json).
import type { ClipChange } from "./change";
import type { EditorView } from "./view";

const golden = import.meta.glob("../../../../testdata/editor_view/*/view.json", {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

const edits = import.meta.glob("../../../../testdata/editor_view/edits/*/*.json", {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

const folder = (path: string) => path.split("/").at(-2) ?? path;

/** A fresh copy of a golden view by its case name. */
export function goldenView(name: string): EditorView {
  const entry = Object.entries(golden).find(([path]) => folder(path) === name);
  if (!entry) throw new Error(`no golden view ${name}`);
  return JSON.parse(entry[1]) as EditorView;
}

export const goldenNames = Object.keys(golden).map(folder).sort();

export interface EditCase {
  name: string;
  before: EditorView;
  change: ClipChange;
  after: EditorView;
}

export const editCases: EditCase[] = [...new Set(Object.keys(edits).map(folder))].sort().map((name) => {
  const read = (file: string) => JSON.parse(edits[Object.keys(edits).find((p) => p.endsWith(`/${name}/${file}`))!]);
  return { name, before: read("before.json"), change: read("change.json"), after: read("after.json") };
});
