// Every edit the user makes is one EditAction; against the current view it becomes a ChangeStep
// (what it is called, the change that makes it and the change that takes it back), or nothing
// when it would change nothing.
import {
  encodeCleanup,
  encodeFollow,
  encodeLayers,
  encodeLook,
  encodeManualFraming,
  encodeMarkers,
  encodeMix,
  encodeMusic,
  encodeOverlays,
  encodeSequence,
  highlightColour,
  mergeAll,
  same,
  whole,
  wordAt,
  type ClipChange,
  type MusicChoice,
} from "./change";
import { cutPieces, restoreAllCuts, subtract } from "./timeline/cuts";
import { piecesOf } from "./timeline/pieces";
import { colourFault } from "./colours";
import type {
  CaptionLook,
  CaptionWord,
  Cleanup,
  EditorView,
  FollowPlan,
  Highlight,
  ManualFraming,
  Marker,
  Mix,
  Overlay,
  Range,
  SequenceItem,
  SoundLayer,
} from "./view";

export type EditAction =
  | { kind: "trim"; startMs: number; endMs: number }
  | { kind: "sequence"; clips: SequenceItem[]; describing: string }
  | { kind: "media"; paths: string[]; clips: SequenceItem[] | null }
  | { kind: "cut"; ranges: Range[] }
  | { kind: "restoreCuts" }
  | { kind: "layout"; layout: string }
  | { kind: "aspectRatio"; aspectRatio: string }
  | { kind: "captionStyle"; style: string }
  | { kind: "captionPlacement"; placement: number }
  | { kind: "captionsEnabled"; enabled: boolean }
  | { kind: "colourWord"; phrase: number; word: number; color: string | null }
  | { kind: "correctWord"; phrase: number; word: number; text: string }
  | { kind: "overlays"; overlays: Overlay[]; describing: string }
  | { kind: "framing"; framing: ManualFraming | null; describing: string }
  | { kind: "follow"; following: FollowPlan | null; fitTo: Range | null; describing: string }
  | { kind: "cover"; atMs: number }
  | ({ kind: "music" } & MusicChoice)
  | { kind: "audioLayers"; layers: SoundLayer[]; describing: string }
  | { kind: "audioMix"; mix: Mix }
  | { kind: "speechCleanup"; cleanup: Cleanup }
  | { kind: "removeMusic" }
  | { kind: "filler"; filler: { path: string; fromMs: number } | null }
  | { kind: "markers"; markers: Marker[]; describing: string }
  | { kind: "hideWords"; words: CaptionWord[]; hidden: boolean }
  | { kind: "wordTiming"; word: CaptionWord; startShiftMs: number; endShiftMs: number }
  | { kind: "captionBoundary"; word: CaptionWord; to: "split" | "join" | "auto" }
  | { kind: "captionHighlights"; highlights: Highlight[] }
  | { kind: "captionLook"; look: CaptionLook }
  | { kind: "batch"; commands: EditAction[]; describing: string }
  | { kind: "wording"; title: string | null; description: string | null; hashtags: string[] };

export type EditKind = EditAction["kind"];

export interface ChangeStep {
  describing: string;
  forward: ClipChange;
  backward: ClipChange;
}

const PLACEMENT_DEFAULT = 0.72;

const step = (describing: string, forward: ClipChange, backward: ClipChange): ChangeStep => ({
  describing,
  forward,
  backward,
});

/** The same change both ways round: only the values differ. */
const both = <K extends keyof ClipChange>(describing: string, key: K, now: ClipChange[K], was: ClipChange[K]) =>
  step(describing, { [key]: now } as ClipChange, { [key]: was } as ClipChange);

const span = (view: EditorView): Range => ({ start: view.source.spanStartMs, end: view.source.spanEndMs });

const wholeRanges = (ranges: Range[]) => ranges.map((r) => ({ start_ms: whole(r.start), end_ms: whole(r.end) }));

/** The removals as a change that puts them back as they are. */
function removalsChange(view: EditorView): ClipChange {
  const removals = view.edit.removals.map((r) => r.range);
  return removals.length ? { cuts: wholeRanges(removals) } : { restore_cuts: true };
}

const wholeRangesOf = (ranges: Range[]) => ranges.map((r) => [whole(r.start), whole(r.end)]);

/** Cuts are made on the pieces when the clip has a timeline of its own, or segments its cuts don't explain. */
function cutsOnPieces(view: EditorView): boolean {
  if (view.sequence.length) return true;
  const left = subtract(span(view), view.edit.removals.map((r) => r.range));
  const segments = view.edit.segments.map((s) => s.source);
  return !same(wholeRangesOf(left), wholeRangesOf(segments));
}

const currentPieces = (view: EditorView): SequenceItem[] => piecesOf(view) as SequenceItem[];

function sequenceStep(view: EditorView, describing: string, next: SequenceItem[]): ChangeStep | null {
  const now = encodeSequence(next);
  const was = encodeSequence(currentPieces(view));
  return same(now, was) ? null : both(describing, "sequence", now, was);
}

const manualChange = (view: EditorView): ClipChange =>
  view.frame.manual ? { framing: encodeManualFraming(view.frame.manual) } : {};

const currentMusic = (view: EditorView) => {
  const m = view.audio.music;
  return m
    ? encodeMusic({ path: m.path, gainDb: m.gainDb, duck: m.ducking, fadeInMs: m.fadeInMs, fadeOutMs: m.fadeOutMs })
    : null;
};

const currentFiller = (view: EditorView) => {
  const f = view.frame.filler;
  return f ? { path: f.path, from_ms: Math.max(0, whole(f.fromMs)) } : null;
};

/** The view's own word for a word the action names (the action may hold an older copy). */
const viewWord = (view: EditorView, word: CaptionWord): CaptionWord | undefined =>
  wordAt(view.captions, word.phrase, word.index);

const sourceStart = (word: CaptionWord) => whole(word.sourceRange.start);

/** What the action does to the view, or null when it would change nothing. */
export function stepOf(view: EditorView, action: EditAction): ChangeStep | null {
  switch (action.kind) {
    case "trim": {
      if (action.startMs === view.source.spanStartMs && action.endMs === view.source.spanEndMs) return null;
      return step(
        "trimming",
        { start_ms: whole(action.startMs), end_ms: whole(action.endMs) },
        { start_ms: whole(view.source.spanStartMs), end_ms: whole(view.source.spanEndMs) },
      );
    }
    case "sequence":
      return sequenceStep(view, action.describing, action.clips);
    case "media": {
      const was = view.media.map((m) => m.path);
      if (same(action.paths, was) && action.clips === null) return null;
      const forward: ClipChange = { media: action.paths };
      const backward: ClipChange = { media: was };
      if (action.clips) {
        forward.sequence = encodeSequence(action.clips);
        backward.sequence = encodeSequence(currentPieces(view));
      }
      return step("adding a file", forward, backward);
    }
    case "cut": {
      const ranges = wholeRanges(action.ranges);
      if (same(ranges, wholeRanges(view.edit.removals.map((r) => r.range)))) return null;
      const asRanges = ranges.map((r) => ({ start: r.start_ms, end: r.end_ms }));
      if (cutsOnPieces(view)) {
        const pieces = cutPieces(currentPieces(view), asRanges, {
          span: span(view),
          removals: view.edit.removals.map((r) => r.range),
        }) as SequenceItem[];
        if (!pieces.length) return null;
        return sequenceStep(view, "cutting", pieces);
      }
      if (!subtract(span(view), asRanges).length) return null;
      return step("cutting", { cuts: ranges }, removalsChange(view));
    }
    case "restoreCuts": {
      if (!view.edit.removals.length) return null;
      if (cutsOnPieces(view))
        return sequenceStep(view, "restoring", restoreAllCuts(currentPieces(view), span(view)) as SequenceItem[]);
      return step("restoring", { restore_cuts: true }, removalsChange(view));
    }
    case "layout": {
      const { manual, layout } = view.frame;
      if (!manual && !view.follow && layout === action.layout) return null;
      // A layout that fell back to another is put back as the one asked for.
      const asked = (view.frame as { fallback?: { asked?: string } | null }).fallback?.asked;
      const backward: ClipChange = view.follow
        ? { layout: view.follow.automatic, follow: encodeFollow(view.follow) }
        : manual
          ? { layout: manual.automatic, framing: encodeManualFraming(manual) }
          : { layout: asked ?? layout };
      return step("reframing", { layout: action.layout }, backward);
    }
    case "aspectRatio":
      if (action.aspectRatio === view.frame.aspectRatio) return null;
      return both("reshaping", "aspect_ratio", action.aspectRatio, view.frame.aspectRatio);
    case "captionStyle": {
      const style = view.captions.style;
      if (style === null || style === action.style) return null;
      return both("restyling", "caption_style", action.style, style);
    }
    case "captionPlacement": {
      if (action.placement === view.captions.placement) return null;
      return both("moving the captions", "caption_placement", action.placement, view.captions.placement ?? PLACEMENT_DEFAULT);
    }
    case "captionsEnabled":
      if (action.enabled === view.captions.enabled) return null;
      return both("changing the captions", "captions_enabled", action.enabled, view.captions.enabled);
    case "colourWord": {
      const word = wordAt(view.captions, action.phrase, action.word);
      if (!word) return null;
      const highlighted = highlightColour(view.captions, word.text);
      const own =
        word.color !== null && highlighted !== null && word.color.toLowerCase() === highlighted.toLowerCase()
          ? null
          : word.color;
      if (own === action.color) return null;
      const at = { phrase: action.phrase, word: action.word };
      return both("colouring a word", "word_colors", [{ ...at, color: action.color }], [{ ...at, color: own }]);
    }
    case "correctWord": {
      const word = wordAt(view.captions, action.phrase, action.word);
      if (!word || word.text === action.text) return null;
      const at = { phrase: action.phrase, word: action.word };
      return both("correcting a word", "word_text", [{ ...at, text: action.text }], [{ ...at, text: word.text }]);
    }
    case "overlays": {
      const now = encodeOverlays(action.overlays);
      const was = encodeOverlays(view.overlays);
      // A changed overlay with a colour the engine cannot read is never sent.
      const kept = new Set(was.map((o) => JSON.stringify(o)));
      if (colourFault(action.overlays.filter((_, i) => !kept.has(JSON.stringify(now[i]))))) return null;
      return same(now, was) ? null : both(action.describing, "overlays", now, was);
    }
    case "framing": {
      const now = action.framing ? encodeManualFraming(action.framing) : null;
      const was = view.frame.manual ? encodeManualFraming(view.frame.manual) : null;
      if (same(now, was) && !view.follow) return null;
      const forward: ClipChange = now ? { framing: now } : { restore_framing: true };
      const backward: ClipChange = was
        ? { framing: was }
        : view.follow
          ? { follow: encodeFollow(view.follow) }
          : { restore_framing: true };
      return step(action.describing, forward, backward);
    }
    case "follow": {
      const fit =
        action.fitTo && !view.sequence.length && !same(wholeRanges([action.fitTo]), wholeRanges([span(view)]))
          ? action.fitTo
          : null;
      const now = action.following ? encodeFollow(action.following) : null;
      const was = view.follow ? encodeFollow(view.follow) : null;
      if (same(now, was) && !fit) return null;
      const forward: ClipChange = now ? { follow: now } : { remove_follow: true };
      const backward: ClipChange = was
        ? { follow: was }
        : view.frame.manual
          ? manualChange(view)
          : { remove_follow: true };
      if (fit) {
        Object.assign(forward, { start_ms: whole(fit.start), end_ms: whole(fit.end) });
        Object.assign(backward, { start_ms: whole(view.source.spanStartMs), end_ms: whole(view.source.spanEndMs) });
      }
      return step(action.describing, forward, backward);
    }
    case "cover": {
      const was = view.cover?.atMs ?? 0;
      if (action.atMs === was) return null;
      return both("choosing a still", "cover_ms", whole(action.atMs), whole(was));
    }
    case "music": {
      const now = encodeMusic(action);
      const was = currentMusic(view);
      if (was && same(now, was)) return null;
      return step(
        was ? "changing the music" : "adding music",
        { music: now },
        was ? { music: was } : { remove_music: true },
      );
    }
    case "audioLayers": {
      const now = encodeLayers(action.layers);
      const was = encodeLayers(view.audio.layers);
      return same(now, was) ? null : both(action.describing, "audio_layers", now, was);
    }
    case "audioMix": {
      const now = encodeMix(action.mix);
      const was = encodeMix(view.audio.mix);
      return same(now, was) ? null : both("changing the mix", "mix", now, was);
    }
    case "speechCleanup": {
      const now = encodeCleanup(action.cleanup);
      const was = encodeCleanup(view.audio.cleanup);
      return same(now, was) ? null : both("cleaning up the speech", "speech_cleanup", now, was);
    }
    case "removeMusic": {
      const was = currentMusic(view);
      return was ? step("removing the music", { remove_music: true }, { music: was }) : null;
    }
    case "filler": {
      const was = currentFiller(view);
      if (!action.filler) return was ? step("taking the video below away", { remove_filler: true }, { filler: was }) : null;
      const now = { path: action.filler.path, from_ms: Math.max(0, whole(action.filler.fromMs)) };
      if (was && same(now, was)) return null;
      const describing = !was
        ? "putting a video below"
        : was.path === now.path
          ? "moving where the video below starts"
          : "changing the video below";
      return step(describing, { filler: now }, was ? { filler: was } : { remove_filler: true });
    }
    case "markers": {
      const now = encodeMarkers(action.markers);
      const was = encodeMarkers(view.markers);
      return same(now, was) ? null : both(action.describing, "markers", now, was);
    }
    case "hideWords": {
      const changing = action.words
        .map((w) => viewWord(view, w) ?? w)
        .filter((w) => w.hidden !== action.hidden);
      if (!changing.length) return null;
      return both(
        action.hidden ? "taking words out of the captions" : "putting words back in the captions",
        "word_hidden",
        changing.map((w) => ({ source_start_ms: sourceStart(w), hidden: action.hidden })),
        changing.map((w) => ({ source_start_ms: sourceStart(w), hidden: w.hidden })),
      );
    }
    case "wordTiming": {
      const word = viewWord(view, action.word) ?? action.word;
      const was = word.shift ?? { startMs: 0, endMs: 0 };
      const start = whole(action.startShiftMs);
      const end = whole(action.endShiftMs);
      if (start === was.startMs && end === was.endMs) return null;
      const at = sourceStart(word);
      return both(
        start === 0 && end === 0 ? "resetting a word’s timing" : "retiming a word",
        "word_timing",
        [{ source_start_ms: at, start_shift_ms: start, end_shift_ms: end }],
        [{ source_start_ms: at, start_shift_ms: was.startMs, end_shift_ms: was.endMs }],
      );
    }
    case "captionBoundary": {
      const at = sourceStart(action.word);
      const was = (view.captions.boundaries.find((b) => whole(b.sourceStartMs) === at)?.kind ?? "auto") as
        | "split"
        | "join"
        | "auto";
      if (was === action.to) return null;
      const describing =
        action.to === "split" ? "splitting a caption" : action.to === "join" ? "joining captions" : "resetting a caption break";
      return both(
        describing,
        "caption_boundaries",
        [{ source_start_ms: at, kind: action.to }],
        [{ source_start_ms: at, kind: was }],
      );
    }
    case "captionHighlights": {
      const now = action.highlights.map((h) => ({ text: h.text.trim(), color: h.color }));
      const was = view.captions.highlights.map((h) => ({ text: h.text, color: h.color }));
      return same(now, was) ? null : both("changing the highlighted words", "caption_highlights", now, was);
    }
    case "captionLook": {
      const now = encodeLook(action.look);
      const was = encodeLook(view.captions.look);
      return same(now, was) ? null : both("restyling the captions", "caption_look", now, was);
    }
    case "batch": {
      const steps = action.commands.map((c) => stepOf(view, c)).filter((s): s is ChangeStep => s !== null);
      if (!steps.length) return null;
      return step(
        action.describing,
        mergeAll(steps.map((s) => s.forward)),
        mergeAll(steps.map((s) => s.backward)),
      );
    }
    case "wording": {
      const { title, description, hashtags } = view.clip;
      if (
        (action.title ?? "") === (title ?? "") &&
        (action.description ?? "") === (description ?? "") &&
        action.hashtags.join(" ") === hashtags.join(" ")
      )
        return null;
      return step(
        "renaming",
        { title: action.title, description: action.description, hashtags: action.hashtags },
        { title, description, hashtags },
      );
    }
  }
}
