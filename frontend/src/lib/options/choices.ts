// The choices every screen offers for a project's options, with their labels and hints.

export interface Choice {
  value: string;
  label: string;
  hint: string;
}

export interface LayoutChoice extends Choice {
  /** What the layout needs on screen, or null. */
  needs: string | null;
}

export interface LanguageChoice {
  value: string;
  label: string;
  /** Whether the script can be burned into the picture. */
  burnable: boolean;
}

export interface KitChoice {
  id: number;
  name: string;
}

export interface OptionChoices {
  presets: Choice[];
  captionStyles: Choice[];
  clipLengths: Choice[];
  aspectRatios: Choice[];
  layouts: LayoutChoice[];
  languages: LanguageChoice[];
  englishOnly: boolean;
  /** Only for the project form. */
  brandKits?: KitChoice[];
}

const choice = (value: string, label: string, hint: string): Choice => ({ value, label, hint });

export const PRESETS: Choice[] = [
  choice("demo", "Demo & how-to", "Cooking, training, making"),
  choice("educational", "Educational", "Explainers and lectures"),
  choice("entertainment", "Entertainment", "Comedy, shows and reactions"),
  choice("film", "Film & Animation", "Scenes and animated stories"),
  choice("gaming", "Gaming", "Gameplay, narrated or not"),
  choice("music", "Music", "Performances, sets, videos"),
  choice("pets", "Pets & Animals", "Companions and animal moments"),
  choice("podcast", "Podcast", "Interviews and conversation"),
  choice("sports", "Sports", "Matches and highlights"),
  choice("vlog", "Vlog", "Travel and daily life"),
];

export const PACES: Choice[] = [
  choice("natural", "Natural", "Only cuts genuine dead air"),
  choice("fast", "Fast", "Tightens pauses and drops \u201cum\u201d"),
  choice("aggressive", "Aggressive", "Cuts hard, and sounds like it"),
];

export const CLIP_LENGTHS: Choice[] = [
  choice("auto", "Auto", "Whatever suits the material"),
  choice("short", "Under 30s", "One idea, landing at once"),
  choice("medium", "30 to 60s", "The most common shape"),
  choice("long", "60 to 90s", "A claim and its support"),
  choice("extended", "Over 90s", "Room to build"),
  choice("full", "Full Video", "The whole recording, start to finish"),
];

/** The value is the ratio itself, shown on the card beside the label. */
export const SHAPES: Choice[] = [
  choice("9:16", "Vertical", "TikTok, Reels, Shorts"),
  choice("4:5", "Portrait", "Instagram and Facebook feeds"),
  choice("1:1", "Square", "Feeds that crop to a square"),
  choice("16:9", "Landscape", "YouTube and X"),
];

const layout = (value: string, label: string, hint: string, needs: string | null = null): LayoutChoice => ({
  value,
  label,
  hint,
  needs,
});

export const LAYOUTS: LayoutChoice[] = [
  layout("active_speaker", "Follow the speaker", "Keep subject in frame"),
  layout("action_crop", "Crop into the action", "Focus on key moments"),
  layout("action_over_frame", "Action, whole frame below", "Focus on action, bars below"),
  layout("split_screen", "A pane each", "Split screen layout", "2 people on screen"),
  layout("grid", "A grid", "Multiple clips on screen", "3\u20134 people on screen"),
  layout("screenshare", "Screen share", "Screen above, speaker below", "a face on camera"),
  layout("gameplay", "Gameplay", "Speaker above, game below", "a face on camera"),
  layout("blurred_background", "Whole frame, blurred edges", "Fill frame with soft blur"),
  layout("letterbox", "Whole frame, bars", "Cinematic bars"),
];

export const AUTOMATIC_LAYOUT: Choice = choice("", "Automatic", "Decided per clip");

/** The layouts Automatic may choose from, in choice order. */
export const AUTO_LAYOUTS = ["active_speaker", "action_crop", "split_screen", "grid", "blurred_background"];

export const PANE_LAYOUTS = ["split_screen", "grid"];

const language = (value: string, label: string, burnable = true): LanguageChoice => ({ value, label, burnable });

export const LANGUAGES: LanguageChoice[] = [
  language("en", "English"),
  language("es", "Spanish"),
  language("pt", "Portuguese"),
  language("fr", "French"),
  language("de", "German"),
  language("it", "Italian"),
  language("nl", "Dutch"),
  language("pl", "Polish"),
  language("tr", "Turkish"),
  language("ru", "Russian"),
  language("uk", "Ukrainian"),
  language("el", "Greek"),
  language("ja", "Japanese", false),
  language("ko", "Korean", false),
  language("zh", "Chinese", false),
  language("hi", "Hindi", false),
  language("ar", "Arabic", false),
  language("he", "Hebrew", false),
];

/** The caption styles in the order the brand kit commands list them. */
export const CAPTION_STYLES: Choice[] = [
  choice("spotlight", "Spotlight", "The spoken word on a red block"),
  choice("bold_social", "Bold social", "Large, outlined, word highlighting"),
  choice("clean", "Clean", "Sentence case with a soft backing box"),
  choice("karaoke", "Karaoke", "The spoken word in green"),
  choice("reveal", "Reveal", "Words appear as they are spoken"),
  choice("neon", "Neon", "Cyan and magenta, for saturated footage"),
  choice("boxed", "Boxed", "White on solid black, for screen recordings"),
  choice("contrast", "Contrast", "Black on white, for bright footage"),
  choice("headline", "Headline", "Very large, high in the frame"),
  choice("subtitle", "Subtitle", "Small and plain, out of the way"),
  choice("warm", "Warm", "Cream and amber, for warm light"),
  choice("centred", "Centred", "In the middle, for a quote or a punchline"),
  choice("ticker", "Ticker", "A small line along the bottom"),
];

/** A caption style's entry; a value without one is shown as it is. */
export function captionStyleChoice(value: string): Choice {
  return CAPTION_STYLES.find((style) => style.value === value) ?? { value, label: value, hint: "" };
}

const FORM_STYLE_ORDER = [
  "spotlight",
  "bold_social",
  "boxed",
  "centred",
  "clean",
  "contrast",
  "headline",
  "karaoke",
  "neon",
  "reveal",
  "subtitle",
  "ticker",
  "warm",
];

/** The choices the project form and the template editor are given. */
export function optionChoices(brandKits?: KitChoice[]): OptionChoices {
  const choices: OptionChoices = {
    presets: PRESETS,
    captionStyles: FORM_STYLE_ORDER.map(captionStyleChoice),
    clipLengths: CLIP_LENGTHS,
    aspectRatios: SHAPES,
    layouts: LAYOUTS,
    languages: LANGUAGES,
    englishOnly: false,
  };
  if (brandKits) choices.brandKits = brandKits.map(({ id, name }) => ({ id, name }));
  return choices;
}
