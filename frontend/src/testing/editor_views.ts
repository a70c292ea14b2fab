/// <reference types="vite/client" />
// The golden editor views the back end's tests pin (testdata/editor_view/<case>/view.json): the
// exact text `clip_spec` answers for each case, with "{dir}" standing for the case's folder.
const files = import.meta.glob("../../../testdata/editor_view/*/view.json", {
  query: "?raw",
  import: "default",
  eager: true,
}) as Record<string, string>;

export interface GoldenView {
  name: string;
  text: string;
}

export const goldenViews: GoldenView[] = Object.entries(files)
  .map(([path, text]) => ({ name: path.split("/").at(-2) ?? path, text: text.trim() }))
  .sort((a, b) => a.name.localeCompare(b.name));
