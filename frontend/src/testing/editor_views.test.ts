// Every golden editor view reaches the front end's tests and reads as a view: the members the
// editor draws from, each of the kind it expects.
import { goldenViews } from "./editor_views";

const OBJECTS = ["clip", "project", "source", "edit", "frame", "captions", "audio", "render", "capabilities"];
const LISTS = ["media", "sequence", "overlays", "shapes", "markers"];
const NULLABLE = ["follow", "waveform", "silence", "cover", "editedAtMs"];

describe("golden editor views", () => {
  it("are all there", () => {
    expect(goldenViews.map((v) => v.name)).toEqual(
      expect.arrayContaining(["empty-document", "every-section", "missing-media", "no-audio", "quarter-rotated"]),
    );
  });

  it.each(goldenViews.map((v) => [v.name, v.text]))("%s parses as an editor view", (_name, text) => {
    const view = JSON.parse(text) as Record<string, unknown>;
    for (const key of OBJECTS) expect(typeof view[key], key).toBe("object");
    for (const key of OBJECTS) expect(view[key], key).not.toBeNull();
    for (const key of LISTS) expect(Array.isArray(view[key]), key).toBe(true);
    for (const key of NULLABLE) expect(key in view, key).toBe(true);
    expect(["manual_upload", "generated_clip"]).toContain(view.origin);
    expect(typeof (view.render as { needsRender: unknown }).needsRender).toBe("boolean");
    expect(Object.keys(view)).toEqual([...Object.keys(view)].sort());
  });
});
