// The view the editor shows: the back end's last view with the change it has not yet answered laid
// over it. Sections the change does not touch are passed on as they are (the same objects), so
// screens redraw only what changed.
import { decodeLook, highlightColour, NEUTRAL_COLOUR, roundBox, whole, type ClipChange, type FramingChange, type PieceChange } from "./change";
import { layoutFraming } from "./framing/boxes";
import { manualPlan } from "./framing/manual";
import { frameAspect, sourceAspect } from "./framing/window";
import { subtract } from "./timeline/cuts";
import { fileName } from "./timeline/lanes";
import { layOut } from "./timeline/pieces";
import type {
  AudioFacts,
  CaptionPhrase,
  CaptionWord,
  Captions,
  CropPlan,
  EditorView,
  Filler,
  FollowPlan,
  FrameFacts,
  ManualFraming,
  MediaItem,
  Music,
  PaneBox,
  Overlay,
  PieceAudio,
  PieceFraming,
  Range,
  Removal,
  SequenceItem,
  SoundLayer,
} from "./view";

/** Copy-on-write over one section: the section is copied once, on its first change. */
class Section<T extends object> {
  private copied = false;
  constructor(public value: T) {}
  set<K extends keyof T>(key: K, next: T[K]): void {
    if (this.value[key] === next) return;
    if (!this.copied) {
      this.value = { ...this.value };
      this.copied = true;
    }
    this.value[key] = next;
  }
}

function applyFrame(view: EditorView, change: ClipChange, frame: Section<FrameFacts>): void {
  if (change.layout !== undefined) frame.set("layout", change.layout);
  if (change.aspect_ratio !== undefined) frame.set("aspectRatio", change.aspect_ratio);
  // A layout of its own hands the framing back to the engine, as the back end does.
  if (change.restore_framing || (change.layout !== undefined && !change.framing)) frame.set("manual", null);
  else if (change.framing) {
    const manual: ManualFraming = {
      zoom: change.framing.zoom,
      keyframes: change.framing.keyframes.map((k) => ({ sourceMs: k.source_ms, x: k.x, y: k.y, punch: k.punch ?? 1 })),
      automatic: frame.value.manual?.automatic ?? frame.value.layout,
    };
    const plan = manualPlan(manual, frame.value, view.source);
    frame.set("manual", manual);
    frame.set("keyframes", plan.keyframes);
    frame.set("cropWidth", plan.cropWidth);
    frame.set("cropHeight", plan.cropHeight);
    frame.set("layout", frame.value.layout === "action_crop" ? "action_crop" : "active_speaker");
    frame.set("panes", []);
    frame.set("frameStrip", 0);
  }
  if (change.remove_filler) frame.set("filler", null);
  else if (change.filler) frame.set("filler", fillerOf(view, change.filler));
}

function fillerOf(view: EditorView, given: { path: string; from_ms: number }): Filler {
  const { path, from_ms: fromMs } = given;
  const current = view.frame.filler;
  if (current?.path === path) return { ...current, path, fromMs };
  const media = view.media.find((m) => m.path === path);
  if (media)
    return { path, fromMs, name: media.name, url: media.url, proxyUrl: media.proxyUrl, durationMs: media.durationMs };
  return { path, fromMs, name: fileName(path), url: null, proxyUrl: null, durationMs: null };
}

function followOf(view: EditorView, given: NonNullable<ClipChange["follow"]>): FollowPlan {
  const old = view.follow;
  const targets = given.targets.map((t) => ({
    id: t.id,
    label: t.label ?? null,
    kind: t.kind,
    anchors: t.anchors.map((a) => ({
      sourceMs: a.source_ms,
      area: { x: a.x, y: a.y, width: a.width, height: a.height },
      corrected: a.corrected === true,
    })),
    track: t.track,
  }));
  const tracks = new Set(targets.map((t) => t.track));
  const trackOf = (id: string) => old?.targets.find((t) => t.id === id)?.track;
  return {
    targets,
    range: { start: given.range.start_ms, end: given.range.end_ms },
    style: given.style,
    padding: given.padding ?? 0,
    group: given.group,
    priority: given.priority ?? null,
    showMarker: given.show_marker === true,
    automatic: old?.automatic ?? view.frame.manual?.automatic ?? view.frame.layout,
    review: (old?.review ?? []).filter((r) => {
      const track = trackOf(r.target);
      return track !== undefined && tracks.has(track);
    }),
    apart: old?.apart ?? [],
  };
}

/** The span laid end to end without the cuts, as segments. */
function segmentsWithout(span: Range, cuts: Range[]) {
  let at = 0;
  return subtract(span, cuts).map((source) => {
    const output = { start: at, end: at + (source.end - source.start) };
    at = output.end;
    return { source, output };
  });
}

// --- Caption words ---------------------------------------------------------------------------

function applyWords(change: ClipChange, captions: Section<Captions>): void {
  const hidden = new Map((change.word_hidden ?? []).map((h) => [h.source_start_ms, h.hidden]));
  const timing = new Map((change.word_timing ?? []).map((t) => [t.source_start_ms, t]));
  const colours = new Map((change.word_colors ?? []).map((c) => [`${c.phrase}:${c.word}`, c.color]));
  const texts = new Map((change.word_text ?? []).map((t) => [`${t.phrase}:${t.word}`, t.text]));
  const retimed = hidden.size > 0 || timing.size > 0;
  if (!retimed && !colours.size && !texts.size) return;

  // Wording and colours name their words: only the phrases holding them are looked at.
  const named = retimed ? null : new Set([...texts.keys(), ...colours.keys()].map((key) => Number(key.split(":")[0])));
  let phrases = captions.value.phrases.map((phrase, p): CaptionPhrase => {
    if (named && !named.has(p)) return phrase;
    let moved = false;
    const words = phrase.words.map((word, w): CaptionWord => {
      let next = word;
      const at = whole(word.sourceRange.start);
      const hide = hidden.get(at);
      if (hide !== undefined && hide !== word.hidden) next = { ...next, hidden: hide };
      const t = timing.get(at);
      if (t) {
        const was = word.shift ?? { startMs: 0, endMs: 0 };
        const dStart = t.start_shift_ms - was.startMs;
        const dEnd = t.end_shift_ms - was.endMs;
        const shift = t.start_shift_ms === 0 && t.end_shift_ms === 0 ? null : { startMs: t.start_shift_ms, endMs: t.end_shift_ms };
        next = { ...next, range: { start: word.range.start + dStart, end: word.range.end + dEnd }, shift };
        moved = true;
      }
      const key = `${p}:${w}`;
      const text = texts.get(key);
      if (text !== undefined && text !== next.text) next = { ...next, text };
      if (colours.has(key)) {
        const color = colours.get(key) ?? highlightColour(captions.value, next.text);
        if (color !== next.color) next = { ...next, color };
      }
      return next;
    });
    if (words.every((w, i) => w === phrase.words[i])) return phrase;
    if (!moved) return { ...phrase, words };
    const first = words[0];
    const last = words[words.length - 1];
    const range = {
      start: phrase.range.start + (first.range.start - phrase.words[0].range.start),
      end: phrase.range.end + (last.range.end - phrase.words[phrase.words.length - 1].range.end),
    };
    return { ...phrase, range, words };
  });
  if (retimed)
    phrases = phrases.map((phrase, i) => {
      const next = phrases[i + 1];
      if (!next || phrase.range.end <= next.range.start) return phrase;
      return { ...phrase, range: { start: phrase.range.start, end: Math.max(phrase.range.start, next.range.start) } };
    });
  if (phrases.some((phrase, i) => phrase !== captions.value.phrases[i])) captions.set("phrases", phrases);
}

function applyCaptions(change: ClipChange, captions: Section<Captions>): void {
  if (change.caption_style !== undefined) captions.set("style", change.caption_style);
  if (change.captions_enabled !== undefined) captions.set("enabled", change.captions_enabled);
  if (change.caption_placement !== undefined) {
    // A placement set by hand holds for every phrase: none keeps a height of its own.
    captions.set("placement", change.caption_placement);
    if (captions.value.phrases.some((phrase) => phrase.placement !== undefined))
      captions.set("phrases", captions.value.phrases.map((phrase) => ({ ...phrase, placement: undefined })));
  }
  // Words are coloured against the highlights this change leaves.
  if (change.caption_highlights) captions.set("highlights", change.caption_highlights.map((h) => ({ text: h.text, color: h.color })));
  if (change.caption_look) captions.set("look", decodeLook(change.caption_look));
  if (change.caption_boundaries) {
    const touched = new Set(change.caption_boundaries.map((b) => b.source_start_ms));
    captions.set("boundaries", [
      ...captions.value.boundaries.filter((b) => !touched.has(whole(b.sourceStartMs))),
      ...change.caption_boundaries
        .filter((b) => b.kind !== "auto")
        .map((b) => ({ kind: b.kind, sourceStartMs: b.source_start_ms })),
    ]);
  }
  applyWords(change, captions);
}

// --- Over the picture and the sound ----------------------------------------------------------

/** Each overlay keeps the url of an old overlay showing the same file; only a new file falls back to its place. */
function overlaysOf(old: Overlay[], given: NonNullable<ClipChange["overlays"]>): Overlay[] {
  const used = new Set<number>();
  return given.map((o, n): Overlay => {
    const path = o.path === "" ? null : o.path;
    let url: string | null = null;
    if (path !== null) {
      const same = old.findIndex((item, i) => !used.has(i) && item.path === path);
      if (same >= 0) {
        used.add(same);
        url = old[same].url;
      } else if (!old.some((item) => item.path === path)) {
        url = old[n]?.url ?? null;
      }
    }
    return {
      id: `overlay-${n}`,
      kind: o.kind,
      path,
      url,
      text: o.text ?? null,
      size: o.size ?? null,
      color: o.color ?? null,
      fromMs: o.from_ms,
      keepAudio: o.keep_audio === true,
      range: { start: o.start_ms, end: o.end_ms },
      placement: o.placement,
      area: o.area ?? null,
      corner: o.corner ?? null,
      scale: o.scale ?? null,
      opacity: o.opacity,
      look: (o.look ?? null) as Overlay["look"],
      motion: o.motion ?? { enter: "none", exit: "none", ms: 400 },
      crop: o.crop ?? { x: 0.5, y: 0.5, zoom: 1 },
      framing: (o.framing ?? null) as Overlay["framing"],
    };
  });
}

function musicOf(audio: AudioFacts, given: NonNullable<ClipChange["music"]>): Music {
  const old = audio.music;
  const samePath = old?.path === given.path;
  const layer = audio.layers.find((l) => l.path === given.path);
  return {
    path: given.path,
    url: samePath ? old!.url : null,
    gainDb: given.gain_db,
    ducking: given.duck,
    fadeInMs: given.fade_in_ms ?? old?.fadeInMs ?? 0,
    fadeOutMs: given.fade_out_ms ?? old?.fadeOutMs ?? 0,
    beatsMs: layer ? layer.beatsMs : samePath ? old!.beatsMs : [],
    durationMs: samePath ? old!.durationMs : null,
  };
}

function layersOf(audio: AudioFacts, given: NonNullable<ClipChange["audio_layers"]>): SoundLayer[] {
  return given.map((l, n): SoundLayer => {
    const old = audio.layers[n];
    const beats =
      audio.layers.find((o) => o.path === l.path)?.beatsMs ?? (audio.music?.path === l.path ? audio.music.beatsMs : []);
    return {
      id: `layer-${n}`,
      kind: l.kind,
      path: l.path,
      url: old?.path === l.path ? old.url : null,
      range: { start: l.start_ms, end: l.end_ms },
      fromMs: l.from_ms,
      gainDb: l.gain_db,
      fadeInMs: l.fade_in_ms,
      fadeOutMs: l.fade_out_ms,
      muted: l.muted,
      envelope: (l.envelope ?? []).map((p) => ({ atMs: p.at_ms, gainDb: p.gain_db })),
      beatsMs: beats,
    };
  });
}

function applyAudio(change: ClipChange, audio: Section<AudioFacts>): void {
  const before = audio.value;
  if (change.remove_music) audio.set("music", null);
  if (change.music) audio.set("music", musicOf(before, change.music));
  if (change.audio_layers) audio.set("layers", layersOf({ ...audio.value, layers: before.layers }, change.audio_layers));
  if (change.mix) {
    const m = change.mix;
    audio.set("mix", {
      speech: { gainDb: m.speech.gain_db, muted: m.speech.muted },
      voiceover: { gainDb: m.voiceover.gain_db, muted: m.voiceover.muted },
      music: { gainDb: m.music.gain_db, muted: m.music.muted },
      effects: { gainDb: m.effects.gain_db, muted: m.effects.muted },
    });
  }
  if (change.speech_cleanup) audio.set("cleanup", { ...change.speech_cleanup });
}

// --- The timeline ----------------------------------------------------------------------------

// Boxes are written as a change writes them, so a view's boxes and a change's give the same key.
const planKey = (media: string | null, start: number, end: number, layout: string, boxes: PaneBox[] | undefined) =>
  [media ?? "recording", whole(start), whole(end), layout, boxes?.length ? JSON.stringify(boxes.map(roundBox)) : ""].join(":");

function audioOf(given: PieceChange["audio"] | undefined): PieceAudio {
  if (!given || given.kind !== "detached") return { kind: given?.kind === "muted" ? "muted" : "linked" };
  return {
    kind: "detached",
    media: given.media,
    sourceStartMs: given.source_start_ms,
    sourceEndMs: given.source_end_ms,
    gainDb: given.gain_db ?? 0,
    fadeInMs: given.fade_in_ms ?? 0,
    fadeOutMs: given.fade_out_ms ?? 0,
  };
}

function framingOf(
  view: EditorView,
  filled: boolean,
  given: FramingChange | undefined,
  piece: PieceChange,
  remembered: Map<string, CropPlan | null>,
): PieceFraming {
  if (!given) return { kind: "auto" };
  if (given.kind !== "layout") return given.kind === "fill" ? { kind: "fill", x: given.x, y: given.y } : { kind: given.kind };
  if (given.boxes?.length) {
    const F = frameAspect(view.frame.aspectRatio);
    const S = sourceAspect(view.source.width, view.source.height);
    return layoutFraming(given.layout, given.boxes, F, S, filled);
  }
  const key = planKey(piece.media ?? null, piece.source_start_ms, piece.source_end_ms, given.layout, undefined);
  return { kind: "layout", layout: given.layout, frame: remembered.get(key) ?? null };
}

/** The timeline of the change; `filled` when a video shows below the speaker. */
function sequenceOf(view: EditorView, given: PieceChange[], filled: boolean): SequenceItem[] {
  const remembered = new Map<string, CropPlan | null>();
  for (const clip of view.sequence)
    if (clip.framing.kind === "layout")
      remembered.set(
        planKey(clip.media, clip.sourceStartMs, clip.sourceEndMs, clip.framing.layout, clip.framing.boxes),
        clip.framing.frame,
      );
  const clips = given.map(
    (piece, n): SequenceItem => ({
      id: view.sequence[n]?.id ?? `clip-${n}`,
      media: piece.media ?? null,
      sourceStartMs: piece.source_start_ms,
      sourceEndMs: piece.source_end_ms,
      timelineStartMs: 0,
      timelineEndMs: 0,
      audio: audioOf(piece.audio),
      transition: piece.transition ?? null,
      framing: framingOf(view, filled, piece.framing, piece, remembered),
      speed: piece.speed ?? 1,
      colour: { ...NEUTRAL_COLOUR, ...piece.colour },
    }),
  );
  return layOut(clips) as SequenceItem[];
}

/** The parts of the span no recording piece covers, keeping the reason of a removal of the same range. */
function removalsOf(view: EditorView, span: Range, clips: SequenceItem[]): Removal[] {
  const covered = clips.filter((c) => c.media === null).map((c) => ({ start: c.sourceStartMs, end: c.sourceEndMs }));
  return subtract(span, covered).map((range) => ({
    range,
    reason:
      view.edit.removals.find((r) => r.range.start === range.start && r.range.end === range.end)?.reason ?? "by_hand",
  }));
}

function mediaOf(view: EditorView, paths: string[]): MediaItem[] {
  return paths.map((path, n): MediaItem => {
    const found = view.media.find((m) => m.path === path) ?? view.media[n];
    if (found) return found;
    return {
      id: `media-${n}`,
      kind: "video",
      name: fileName(path),
      state: "preparing",
      failure: null,
      sourceUrl: null,
      path,
      url: null,
      proxyUrl: null,
      thumbnailsUrl: null,
      thumbnailColumns: null,
      thumbnailRows: null,
      durationMs: null,
      width: null,
      height: null,
      frameRate: null,
      videoCodec: null,
      audioCodec: null,
      audioChannels: null,
      audioSampleRate: null,
      sizeBytes: null,
      hasAudio: true,
      peaks: [],
      beatsMs: [],
    };
  });
}

/** The view with the change laid over it; the view itself when there is no change. */
export function applyChange(view: EditorView, change: ClipChange | null): EditorView {
  if (!change || !Object.keys(change).length) return view;
  const out = new Section<EditorView>(view);
  const frame = new Section(view.frame);
  const source = new Section(view.source);
  const edit = new Section(view.edit);
  const captions = new Section(view.captions);
  const clip = new Section(view.clip);
  const audio = new Section(view.audio);

  // 1-2: the frame and the video below.
  applyFrame(view, change, frame);

  // 3: what the framing follows.
  if (change.remove_follow) out.set("follow", null);
  else if (change.follow) {
    out.set("follow", followOf(view, change.follow));
    frame.set("manual", null);
  } else if (change.layout !== undefined || change.framing || change.restore_framing) out.set("follow", null);
  if (!out.value.follow?.showMarker) frame.set("marker", null);

  // 4-5: the span and the cuts.
  if (change.start_ms !== undefined) source.set("spanStartMs", change.start_ms);
  if (change.end_ms !== undefined) source.set("spanEndMs", change.end_ms);
  const span = { start: source.value.spanStartMs, end: source.value.spanEndMs };
  if (change.restore_cuts) {
    edit.set("removals", []);
    if (!change.sequence) edit.set("segments", []);
  }
  if (change.cuts) {
    const cuts = change.cuts.map((c) => ({ start: c.start_ms, end: c.end_ms }));
    edit.set("removals", cuts.map((range) => ({ range, reason: "by_hand" })));
    if (!change.sequence) edit.set("segments", segmentsWithout(span, cuts));
  }

  // 6: wording and the caption switches.
  if (change.title !== undefined) clip.set("title", change.title);
  if (change.description !== undefined) clip.set("description", change.description);
  if (change.hashtags) clip.set("hashtags", change.hashtags);

  // 7-10: the captions.
  applyCaptions(change, captions);

  // 11: what lies over the picture.
  if (change.overlays) out.set("overlays", overlaysOf(view.overlays, change.overlays));

  // 12-13: the sound and the cover.
  applyAudio(change, audio);
  if (change.cover_ms !== undefined) out.set("cover", { atMs: change.cover_ms });

  // 14: the timeline.
  if (change.sequence) {
    const clips = sequenceOf(view, change.sequence, frame.value.filler !== null);
    out.set("sequence", clips);
    edit.set("removals", removalsOf(view, span, clips));
  } else if (change.restore_cuts || change.cuts) out.set("sequence", []);

  // 15: markers.
  if (change.markers)
    out.set(
      "markers",
      change.markers.map((m, n) => ({
        id: `marker-${n}`,
        atMs: m.at_ms,
        durationMs: m.duration_ms,
        name: m.name,
        description: m.description,
        category: m.category,
        notes: (m.notes ?? []).map((note) => ({ atMs: note.at_ms, author: note.author, text: note.text })),
        resolved: m.resolved === true,
      })),
    );

  // 16: the media files.
  if (change.media) out.set("media", mediaOf(view, change.media));

  out.set("frame", frame.value);
  out.set("source", source.value);
  out.set("edit", edit.value);
  out.set("captions", captions.value);
  out.set("clip", clip.value);
  out.set("audio", audio.value);
  return out.value;
}
