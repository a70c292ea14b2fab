// @vitest-environment node
import { goldenViews } from "../../../testing/editor_views";
import { timelineLanes } from "./lanes";
import type { EditorView } from "../view";
import { clip_length, piecesOf } from "./pieces";

function lanesOf(name: string, change: (view: EditorView) => EditorView = (v) => v) {
  const view = change(JSON.parse(goldenViews.find((v) => v.name === name)!.text) as EditorView);
  return timelineLanes({
    projectName: view.project.name,
    lengthMs: clip_length(view),
    clips: piecesOf(view),
    media: view.media,
    overlays: view.overlays,
    phrases: view.captions.phrases,
    layers: view.audio.layers,
    music: view.audio.music,
  });
}

describe("timeline lanes", () => {
  it("draws every lane a full clip has, in order", () => {
    const lanes = lanesOf("every-section");
    expect(lanes.map((l) => [l.id, l.label, l.soloable])).toEqual([
      ["video", "Video", false],
      ["overlay", "Images", false],
      ["text", "Text", false],
      ["captions", "Captions", false],
      ["audio", "Audio", true],
      ["voiceover", "Voiceover", true],
      ["music", "Music", true],
      ["sfx", "Effects", true],
    ]);
    const items = Object.fromEntries(lanes.map((l) => [l.id, l.items.map((i) => [i.id, i.label, i.start, i.end, i.movable])]));
    expect(items.video).toEqual([
      ["clip-0", "Weekly show", 0, 300, true],
      ["clip-1", "Cutaway", 300, 2300, true],
      ["clip-2", "Weekly show", 2300, 2700, true],
    ]);
    expect(items.overlay).toEqual([["overlay-1", "logo.png", 0, 2700, true]]);
    expect(items.text).toEqual([["overlay-0", "Plant more", 100, 600, true]]);
    expect(items.captions).toEqual([
      ["phrase-0", "We planted", 10, 410, true],
      ["phrase-1", "flowers", 420, 650, true],
    ]);
    expect(items.audio).toEqual([["speech", "Speech", 0, 2700, false]]);
    expect(items.music).toEqual([["music", "Music", 0, 2700, false]]);
    expect(items.sfx).toEqual([["layer-1", "whoosh.wav", 290, 800, true]]);
  });

  it("keeps only the video and audio lanes of a bare clip, and names a missing file", () => {
    const lanes = lanesOf("every-section", (view) => ({
      ...view,
      media: [],
      overlays: [],
      captions: { ...view.captions, phrases: [{ range: { start: 0, end: 100 }, words: [] }] },
      audio: { ...view.audio, layers: [], music: null },
    }));
    expect(lanes.map((l) => [l.id, l.soloable])).toEqual([["video", false], ["captions", false], ["audio", true]]);
    expect(lanes[0].items[1].label).toBe("Missing file");
    expect(lanes[1].items[0].movable).toBe(false);
  });
});
