// Showing the captions, and what can be done with words chosen in the transcript.
import type { EditAction } from "../model/actions";
import { normalisedWord } from "../model/change";
import { subtract } from "../model/timeline/cuts";
import type { CaptionWord, Marker, Overlay } from "../model/view";
import { editingHeld, isLocked, lockSentence, SELECT_WORDS } from "./context";
import { AVAILABLE, disabled, HIDDEN, type Availability, type CommandContext, type EditorCommand } from "./types";

const DEFAULT_HIGHLIGHT = "#ffd60a";
const MOST_EVERYWHERE = 10;

/** The words aimed at, in reading order; null when the target names no words. */
export function aimedWords(context: CommandContext): CaptionWord[] | null {
  const target = context.target;
  const phrases = context.state.view.captions.phrases;
  const all = phrases.flatMap((p) => p.words);
  const place = (ref: { phrase: number; word: number }) => all.findIndex((w) => w.phrase === ref.phrase && w.index === ref.word);
  if (target.kind === "word") {
    const at = place(target.word);
    return at < 0 ? [] : [all[at]];
  }
  if (target.kind === "words") {
    const a = place(target.from);
    const b = place(target.to);
    if (a < 0 || b < 0) return [];
    return all.slice(Math.min(a, b), Math.max(a, b) + 1);
  }
  return null;
}

/** Hidden without words, refused when none were found; otherwise the next check decides. */
function wordsRefusal(context: CommandContext): Availability | null {
  const words = aimedWords(context);
  if (words === null) return HIDDEN;
  if (words.length === 0) return disabled(SELECT_WORDS);
  return null;
}

function captionEdit(context: CommandContext): Availability | null {
  return wordsRefusal(context) ?? editingHeld(context.state) ?? (isLocked(context.state, "captions") ? disabled(lockSentence(["captions"])) : null);
}

const words = (context: CommandContext) => aimedWords(context) ?? [];
const firstWord = (context: CommandContext) => words(context)[0];

const handBroken = (context: CommandContext, word: CaptionWord) =>
  context.state.view.captions.boundaries.some((b) => Math.round(b.sourceStartMs) === Math.round(word.sourceRange.start) && b.kind !== "auto");

const newTexts = (context: CommandContext): string[] => {
  const known = new Set(context.state.view.captions.highlights.map((h) => normalisedWord(h.text)));
  const texts: string[] = [];
  for (const word of words(context)) {
    const text = normalisedWord(word.text);
    if (text && !known.has(text) && !texts.includes(text)) texts.push(text);
  }
  return texts;
};

const highlightColourOf = (context: CommandContext) => context.state.view.captions.look.highlightColor ?? DEFAULT_HIGHLIGHT;

const everywhereTexts = (context: CommandContext): Set<string> => {
  const chosen = new Set(words(context).map((w) => normalisedWord(w.text)));
  return new Set(context.state.view.captions.highlights.map((h) => normalisedWord(h.text)).filter((t) => chosen.has(t)));
};

const phraseText = (context: CommandContext) => words(context).map((w) => w.text).join(" ");

function transcript(command: Omit<EditorCommand, "palette" | "category" | "menus"> & Partial<EditorCommand>): EditorCommand {
  return { category: "Transcript", menus: ["word", "words"], palette: false, ...command };
}

export const captions: EditorCommand[] = [
  {
    id: "captions.toggle",
    label: ({ state }) => (state.view.captions.enabled ? "Hide captions" : "Show captions"),
    category: "Captions",
    menus: ["canvas"],
    when: ({ state }) => {
      if (isLocked(state, "captions")) return disabled(lockSentence(["captions"]));
      const held = editingHeld(state);
      if (held) return held;
      return state.view.captions.phrases.some((p) => p.words.length) ? AVAILABLE : disabled("This clip has no words to caption.");
    },
    run: ({ store }, { state }) => store.run({ kind: "captionsEnabled", enabled: !state.view.captions.enabled }),
  },
  transcript({
    id: "transcript.word.seek",
    label: "Jump to this word",
    when: (context) => wordsRefusal(context) ?? AVAILABLE,
    run: ({ player }, context) => player.seek(firstWord(context).range.start),
  }),
  transcript({
    id: "transcript.word.edit",
    label: "Edit caption text…",
    menus: ["word"],
    when: (context) => {
      const refused = wordsRefusal(context);
      if (refused) return refused;
      if (words(context).length !== 1) return HIDDEN;
      return editingHeld(context.state) ?? (isLocked(context.state, "captions") ? disabled(lockSentence(["captions"])) : AVAILABLE);
    },
    run: ({ screen }, context) => screen.editWord?.({ phrase: firstWord(context).phrase, word: firstWord(context).index }),
  }),
  transcript({
    id: "transcript.word.toggleCaption",
    label: (context) => (words(context).length && words(context).every((w) => w.hidden) ? "Put back in the captions" : "Take out of the captions only"),
    when: (context) => captionEdit(context) ?? AVAILABLE,
    run: ({ store }, context) => {
      const chosen = words(context);
      store.run({ kind: "hideWords", words: chosen, hidden: !chosen.every((w) => w.hidden) });
    },
  }),
  transcript({
    id: "transcript.words.split",
    label: "Start a new caption here",
    when: (context) =>
      captionEdit(context) ?? (firstWord(context).index === 0 ? disabled("This word already starts a caption.") : AVAILABLE),
    run: ({ store }, context) => store.run({ kind: "captionBoundary", word: firstWord(context), to: "split" }),
  }),
  transcript({
    id: "transcript.words.join",
    label: "Join to the caption before",
    when: (context) => captionEdit(context) ?? (firstWord(context).phrase === 0 ? disabled("This is the first caption.") : AVAILABLE),
    run: ({ store }, context) => {
      const start = context.state.view.captions.phrases[firstWord(context).phrase].words[0];
      store.run({ kind: "captionBoundary", word: start, to: "join" });
    },
  }),
  transcript({
    id: "transcript.words.merge",
    label: "Merge into one caption",
    menus: ["words"],
    when: (context) =>
      captionEdit(context) ??
      (new Set(words(context).map((w) => w.phrase)).size === 1 ? disabled("These words are already one caption.") : AVAILABLE),
    run: ({ store }, context) => {
      const phrases = [...new Set(words(context).map((w) => w.phrase))].slice(1);
      const commands: EditAction[] = phrases.map((p) => ({
        kind: "captionBoundary",
        word: context.state.view.captions.phrases[p].words[0],
        to: "join",
      }));
      store.run({ kind: "batch", commands, describing: "merging captions" });
    },
  }),
  transcript({
    id: "transcript.words.resetBreaks",
    label: "Let the template break these captions",
    menus: ["words"],
    when: (context) =>
      captionEdit(context) ??
      (words(context).some((w) => handBroken(context, w)) ? AVAILABLE : disabled("Nobody broke these captions by hand.")),
    run: ({ store }, context) => {
      const commands: EditAction[] = words(context)
        .filter((w) => handBroken(context, w))
        .map((word) => ({ kind: "captionBoundary", word, to: "auto" }));
      store.run({ kind: "batch", commands, describing: "resetting caption breaks" });
    },
  }),
  transcript({
    id: "transcript.words.highlight",
    label: (context) => (words(context).length > 1 ? `Highlight ${words(context).length} words` : "Highlight word"),
    category: "Captions",
    when: (context) => captionEdit(context) ?? AVAILABLE,
    run: ({ store }, context) => {
      const color = highlightColourOf(context);
      const commands: EditAction[] = words(context).map((w) => ({ kind: "colourWord", phrase: w.phrase, word: w.index, color }));
      store.run({ kind: "batch", commands, describing: "highlighting words" });
    },
  }),
  transcript({
    id: "transcript.words.highlightEverywhere",
    label: (context) => (newTexts(context).length > MOST_EVERYWHERE ? "Highlight the first 10 wherever they are said" : "Highlight wherever it is said"),
    category: "Captions",
    when: (context) =>
      captionEdit(context) ?? (newTexts(context).length ? AVAILABLE : disabled("Already highlighted wherever it is said.")),
    run: ({ store }, context) => {
      const color = highlightColourOf(context);
      const added = newTexts(context).slice(0, MOST_EVERYWHERE).map((text) => ({ text, color }));
      store.run({ kind: "captionHighlights", highlights: [...context.state.view.captions.highlights, ...added] });
    },
  }),
  transcript({
    id: "transcript.words.clearHighlight",
    label: "Clear highlight",
    category: "Captions",
    when: (context) => {
      const refused = captionEdit(context);
      if (refused) return refused;
      if (words(context).some((w) => w.color !== null)) return AVAILABLE;
      return everywhereTexts(context).size
        ? disabled("Highlighted wherever it is said. Stop that instead.")
        : disabled("None of these words is highlighted.");
    },
    run: ({ store }, context) => {
      const commands: EditAction[] = words(context)
        .filter((w) => w.color !== null)
        .map((w) => ({ kind: "colourWord", phrase: w.phrase, word: w.index, color: null }));
      store.run({ kind: "batch", commands, describing: "clearing highlights" });
    },
  }),
  transcript({
    id: "transcript.words.stopHighlightEverywhere",
    label: "Stop highlighting wherever it is said",
    category: "Captions",
    when: (context) =>
      captionEdit(context) ?? (everywhereTexts(context).size ? AVAILABLE : disabled("Not highlighted wherever it is said.")),
    run: ({ store }, context) => {
      const stop = everywhereTexts(context);
      const highlights = context.state.view.captions.highlights.filter((h) => !stop.has(normalisedWord(h.text)));
      store.run({ kind: "captionHighlights", highlights });
    },
  }),
  transcript({
    id: "transcript.word.remove",
    label: (context) => (words(context).length > 1 ? `Remove ${words(context).length} words from the video` : "Remove word from the video"),
    destructive: true,
    when: (context) => {
      const refused = wordsRefusal(context) ?? editingHeld(context.state);
      if (refused) return refused;
      if (isLocked(context.state, "video")) return disabled(lockSentence(["video"]));
      const { source } = context.state.view;
      const left = subtract({ start: source.spanStartMs, end: source.spanEndMs }, removalRanges(context));
      return left.length ? AVAILABLE : disabled("That would take out the whole clip.");
    },
    run: ({ store }, context) => store.run({ kind: "cut", ranges: removalRanges(context) }),
  }),
  transcript({
    id: "transcript.words.addMarker",
    label: "Mark these words",
    category: "Markers",
    when: (context) => wordsRefusal(context) ?? editingHeld(context.state) ?? AVAILABLE,
    run: ({ store }, context) => {
      const chosen = words(context);
      const atMs = chosen[0].range.start;
      const marker: Marker = {
        id: "",
        atMs,
        durationMs: chosen.length > 1 ? Math.max(0, chosen[chosen.length - 1].range.end - atMs) : 0,
        name: phraseText(context).slice(0, 60),
        description: "",
        category: "general",
        notes: [],
        resolved: false,
      };
      const markers = [...context.state.view.markers, marker].sort((a, b) => a.atMs - b.atMs);
      store.run({ kind: "markers", markers, describing: "marking words" });
    },
  }),
  transcript({
    id: "transcript.words.addText",
    label: "Put these words on screen as text",
    category: "Canvas",
    when: (context) =>
      wordsRefusal(context) ?? editingHeld(context.state) ?? (isLocked(context.state, "text") ? disabled(lockSentence(["text"])) : AVAILABLE),
    run: ({ store }, context) => {
      const chosen = words(context);
      const start = chosen[0].range.start;
      const id = `overlay-${context.state.view.overlays.length}`;
      const overlay: Overlay = {
        id,
        kind: "text",
        path: null,
        url: null,
        text: phraseText(context).slice(0, 500),
        size: 0.06,
        color: "#ffffff",
        fromMs: 0,
        keepAudio: false,
        range: { start, end: Math.max(chosen[chosen.length - 1].range.end, start + 500) },
        placement: "rect",
        area: { x: 0.1, y: 0.35, width: 0.8, height: 0.14 },
        corner: null,
        scale: null,
        opacity: 1,
        look: { bold: false, uppercase: false, background: null, outline: null, shadow: false, typeface: "inter", align: "center", tracking: 0 },
        motion: { enter: "none", exit: "none", ms: 400 },
        crop: { x: 0.5, y: 0.5, zoom: 1 },
        framing: null,
      };
      store.run({ kind: "overlays", overlays: [...context.state.view.overlays, overlay], describing: "adding text" });
      store.select({ kind: "overlay", id });
    },
  }),
  transcript({
    id: "transcript.words.setRange",
    label: "Set In and Out to these words",
    category: "Range",
    when: (context) => wordsRefusal(context) ?? AVAILABLE,
    run: ({ store }, context) => {
      const chosen = words(context);
      store.selectExportRange({ start: chosen[0].range.start, end: chosen[chosen.length - 1].range.end });
    },
  }),
];

function removalRanges(context: CommandContext) {
  return [...context.state.view.edit.removals.map((r) => r.range), ...words(context).map((w) => w.sourceRange)];
}
