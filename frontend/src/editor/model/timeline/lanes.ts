// The rows the timeline draws and what each holds.
import type { CaptionPhrase, MediaItem, Music, Overlay, SoundLayer } from "../view";
import type { SequenceClip } from "./pieces";

export type LaneId = "video" | "broll" | "overlay" | "text" | "captions" | "audio" | "voiceover" | "music" | "sfx";

export interface LaneItem {
  id: string;
  start: number;
  end: number;
  label: string;
  movable: boolean;
}

export interface Lane {
  id: LaneId;
  label: string;
  items: LaneItem[];
  /** Whether the lane has sound to solo. */
  soloable: boolean;
}

export interface LanesView {
  projectName: string;
  lengthMs: number;
  clips: readonly SequenceClip[];
  media: readonly Pick<MediaItem, "path" | "name">[];
  overlays: readonly Pick<Overlay, "id" | "kind" | "path" | "text" | "range">[];
  phrases: readonly { range: CaptionPhrase["range"]; words: readonly { text: string }[] }[];
  layers: readonly Pick<SoundLayer, "id" | "kind" | "path" | "range">[];
  music: Music | null;
}

/** The last part of a path. */
export function fileName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

// A phrase's item, kept while the phrase object and its place stay the same: an edit that
// changes one phrase builds one item, not one per phrase of a long clip.
const phraseItems = new WeakMap<object, LaneItem>();

function phraseItem(phrase: LanesView["phrases"][number], n: number): LaneItem {
  const id = `phrase-${n}`;
  const kept = phraseItems.get(phrase);
  if (kept && kept.id === id) return kept;
  const item = {
    id,
    start: phrase.range.start,
    end: phrase.range.end,
    label: phrase.words.map((w) => w.text).join(" "),
    movable: phrase.words.length > 0,
  };
  phraseItems.set(phrase, item);
  return item;
}

export function timelineLanes(view: LanesView): Lane[] {
  const pieceLabel = (clip: SequenceClip) =>
    clip.media === null ? view.projectName : (view.media.find((m) => m.path === clip.media)?.name ?? "Missing file");
  const overlays = (kind: string) =>
    view.overlays
      .filter((o) => o.kind === kind)
      .map((o) => ({
        id: o.id,
        start: o.range.start,
        end: o.range.end,
        label: o.kind === "text" ? (typeof o.text === "string" ? o.text : "") : fileName(o.path ?? ""),
        movable: true,
      }));
  const layers = (kind: string) =>
    view.layers
      .filter((l) => l.kind === kind)
      .map((l) => ({ id: l.id, start: l.range.start, end: l.range.end, label: fileName(l.path), movable: true }));
  const whole = (id: string, label: string) => ({ id, start: 0, end: view.lengthMs, label, movable: false });

  const music = [...(view.music ? [whole("music", "Music")] : []), ...layers("music")];
  const lanes: Lane[] = [
    {
      id: "video",
      label: "Video",
      items: view.clips.map((clip) => ({
        id: clip.id,
        start: clip.timelineStartMs,
        end: clip.timelineEndMs,
        label: pieceLabel(clip),
        movable: true,
      })),
      soloable: false,
    },
    { id: "broll", label: "B-roll", items: overlays("video"), soloable: false },
    { id: "overlay", label: "Images", items: overlays("image"), soloable: false },
    { id: "text", label: "Text", items: overlays("text"), soloable: false },
    {
      id: "captions",
      label: "Captions",
      // Phrases of words that were cut out last no time and have no block.
      items: view.phrases.map(phraseItem).filter((item) => item.end > item.start),
      soloable: false,
    },
    { id: "audio", label: "Audio", items: [whole("speech", "Speech")], soloable: true },
    { id: "voiceover", label: "Voiceover", items: layers("voiceover"), soloable: false },
    { id: "music", label: "Music", items: music, soloable: false },
    { id: "sfx", label: "Effects", items: layers("effect"), soloable: false },
  ];
  return lanes
    .filter((lane) => lane.id === "video" || lane.id === "audio" || lane.items.length > 0)
    .map((lane) => ({ ...lane, soloable: lane.soloable || (["voiceover", "music", "sfx"].includes(lane.id) && lane.items.length > 0) }));
}
