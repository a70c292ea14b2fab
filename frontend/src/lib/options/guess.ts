// Guessing a recording's content type from what its listing says about it.

export interface Listing {
  title: string;
  categories?: string[] | null;
  tags?: string[] | null;
  frame_rate?: number | null;
}

export interface Guess {
  preset: string;
  reason: string;
}

interface Rule {
  preset: string;
  fallback: boolean;
  categories: string[];
  tags: string[];
  keywords: string[];
  min_frame_rate: number | null;
}

const THRESHOLD = 3;
const CATEGORY_WEIGHT = 3;
const TAG_WEIGHT = 1.5;
const KEYWORD_WEIGHT = 1.5;
const FRAME_RATE_WEIGHT = 1.5;

const words = (text: string) => text.split(", ");

const RULES: Rule[] = [
  {
    preset: "demo",
    fallback: false,
    categories: ["Howto & Style"],
    tags: words("cooking, recipe, fitness, workout, diy, beauty, unboxing"),
    keywords: words(
      "recipe, how i make, cooking, baking, meal prep, workout, diy, unboxing, step by step, makeup, skincare",
    ),
    min_frame_rate: null,
  },
  {
    preset: "educational",
    fallback: false,
    categories: ["Education", "Science & Technology"],
    tags: words("tutorial, education, explainer, lecture, course"),
    keywords: words("tutorial, lecture, how to, webinar, explained, masterclass, workshop, course"),
    min_frame_rate: null,
  },
  {
    preset: "entertainment",
    fallback: true,
    categories: ["Entertainment"],
    tags: words("comedy, funny, prank, sketch, skit, stand up, standup, reaction"),
    keywords: words(
      "reacts to, reaction, prank, stand up, standup, sketch, skit, funny moments, try not to laugh, comedy",
    ),
    min_frame_rate: null,
  },
  {
    preset: "film",
    fallback: false,
    categories: ["Film & Animation"],
    tags: words("film, short film, animation, animated, anime, cartoon, movie, trailer"),
    keywords: words(
      "short film, animated short, animation, anime, cartoon, official trailer, teaser trailer, full movie, movie scene, film scene",
    ),
    min_frame_rate: null,
  },
  {
    preset: "gaming",
    fallback: false,
    categories: ["Gaming"],
    tags: words("gaming, gameplay, esports, speedrun, lets play, playthrough"),
    keywords: words(
      "gameplay, speedrun, walkthrough, playthrough, lets play, let's play, no commentary, boss fight, ranked, montage",
    ),
    min_frame_rate: 50,
  },
  {
    preset: "music",
    fallback: false,
    categories: ["Music"],
    tags: words("music, music video, live performance, concert, dj set"),
    keywords: words(
      "official video, official music video, official audio, lyric video, live session, live at, concert, acoustic, remix, dj set, full album",
    ),
    min_frame_rate: null,
  },
  {
    preset: "pets",
    fallback: false,
    categories: ["Pets & Animals"],
    tags: words("pets, pet, dog, dogs, cat, cats, puppy, kitten, animals, wildlife"),
    keywords: words(
      "puppy, puppies, kitten, my dog, my cat, dog training, funny cats, funny dogs, cute animals, funny animals, wildlife, rescue dog, rescue cat",
    ),
    min_frame_rate: null,
  },
  {
    preset: "podcast",
    fallback: false,
    categories: ["People & Blogs", "News & Politics"],
    tags: words("podcast, interview, talk show"),
    keywords: words("podcast, interview, episode, conversation, roundtable, fireside, in conversation, q&a"),
    min_frame_rate: null,
  },
  {
    preset: "sports",
    fallback: false,
    categories: ["Sports"],
    tags: words("sports, football, basketball, highlights, match, mma"),
    keywords: words("highlights, full match, full game, grand prix, world cup, post match, matchday"),
    min_frame_rate: 50,
  },
  {
    preset: "vlog",
    fallback: false,
    categories: ["Travel & Events"],
    tags: words("vlog, vlogging, daily vlog, travel vlog, lifestyle"),
    keywords: words(
      "vlog, day in the life, week in my life, morning routine, night routine, travel diary, get ready with me, grwm, apartment tour, haul",
    ),
    min_frame_rate: null,
  },
];

/** Lower case, runs of "_" and "-" as one space, white space collapsed and trimmed. */
export function normalised(text: string): string {
  return text.toLowerCase().replace(/[_-]+/g, " ").replace(/\s+/g, " ").trim();
}

interface Score {
  rule: Rule;
  total: number;
  filed: boolean;
  reason: string | null;
}

function score(rule: Rule, listing: Listing): Score {
  const result: Score = { rule, total: 0, filed: false, reason: null };
  let largest = 0;
  const add = (weight: number, reason: string) => {
    result.total += weight;
    if (weight > largest) {
      largest = weight;
      result.reason = reason;
    }
  };
  const categories = rule.categories.map(normalised);
  for (const category of listing.categories ?? []) {
    if (typeof category === "string" && categories.includes(normalised(category))) {
      result.filed = true;
      add(CATEGORY_WEIGHT, `the site files this under ${category}`);
    }
  }
  const tags = rule.tags.map(normalised);
  for (const tag of listing.tags ?? []) {
    if (typeof tag === "string" && tags.includes(normalised(tag))) add(TAG_WEIGHT, `it is tagged \u201c${tag}\u201d`);
  }
  const title = normalised(listing.title ?? "");
  for (const keyword of rule.keywords) {
    if (title.includes(normalised(keyword))) add(KEYWORD_WEIGHT, `\u201c${keyword}\u201d is in the name`);
  }
  const rate = listing.frame_rate;
  if (rule.min_frame_rate !== null && typeof rate === "number" && Number.isFinite(rate) && rate >= rule.min_frame_rate)
    add(FRAME_RATE_WEIGHT, `it was recorded at ${Math.round(rate)} frames a second`);
  return result;
}

/** The content type a listing suggests and why, or null when it suggests none clearly. */
export function guessContentType(listing: Listing): Guess | null {
  let scores = RULES.map((rule) => score(rule, listing));
  if (scores.some((s) => !s.rule.fallback && s.total > 0)) scores = scores.filter((s) => !s.rule.fallback);
  const kept = scores.filter((s) => s.total >= THRESHOLD && s.reason !== null).sort((a, b) => b.total - a.total);
  if (kept.length === 0) return null;
  const top = kept.filter((s) => s.total === kept[0].total);
  let winner: Score | undefined = top[0];
  if (top.length > 1) {
    const filed = top.filter((s) => s.filed);
    winner = filed.length === 1 ? filed[0] : undefined;
  }
  return winner ? { preset: winner.rule.preset, reason: winner.reason! } : null;
}
