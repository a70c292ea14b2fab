// @vitest-environment node
import { stepOf, type EditAction } from "./actions";
import { DERIVING_KEYS, type ClipChange } from "./change";
import { applyChange } from "./overlay";
import { editCases, goldenView } from "./test_views";
import type { EditorView } from "./view";

/** The view sections each key of a change writes. */
const SECTIONS: Record<string, (keyof EditorView)[]> = {
  title: ["clip"],
  description: ["clip"],
  hashtags: ["clip"],
  markers: ["markers"],
  media: ["media"],
  cover_ms: ["cover"],
  overlays: ["overlays"],
  music: ["audio"],
  remove_music: ["audio"],
  audio_layers: ["audio"],
  mix: ["audio"],
  speech_cleanup: ["audio"],
  captions_enabled: ["captions"],
  caption_placement: ["captions"],
  word_colors: ["captions"],
  word_text: ["captions"],
  word_hidden: ["captions"],
};

const sectionsOf = (change: ClipChange) => [
  ...new Set(
    Object.keys(change)
      .filter((key) => !(DERIVING_KEYS as string[]).includes(key))
      .flatMap((key) => SECTIONS[key] ?? []),
  ),
];

/** The shown value with the back end's url filled in where the overlay cannot know it yet (a new file). */
function urlsFrom(shown: unknown, after: unknown): unknown {
  if (Array.isArray(shown) && Array.isArray(after)) return shown.map((item, i) => urlsFrom(item, after[i]));
  if (!shown || typeof shown !== "object" || !after || typeof after !== "object") return shown;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(shown)) {
    const theirs = (after as Record<string, unknown>)[key];
    out[key] = key === "url" && value === null ? theirs : urlsFrom(value, theirs);
  }
  return out;
}

describe("a change laid over the view", () => {
  it.each(editCases.map((c) => [c.name, c] as const))("agrees with the back end: %s", (_name, c) => {
    const shown = applyChange(c.before, c.change);
    const sections = sectionsOf(c.change);
    expect(sections.length).toBeGreaterThan(0);
    for (const section of sections) expect(urlsFrom(shown[section], c.after[section]), section).toEqual(c.after[section]);
  });
});
