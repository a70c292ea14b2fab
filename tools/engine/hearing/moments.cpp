// Moments and titles. A spoken line is a run of words without a pause of
// kPauseMs between them; a clip runs from the start of one line to the end of
// a later one, its edges inside the pauses around them.
#include "hearing/moments.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "util/text.hpp"

namespace tolvo {

namespace {

constexpr std::uint64_t kPauseMs = 500;  // a gap between words this long ends a line
constexpr std::uint64_t kLeadMs = 250;   // kept before a clip's first word, within its pause
constexpr std::uint64_t kTailMs = 400;   // kept after its last word
constexpr double kSureWord = 0.3;        // the recogniser's confidence below which a word may be misheard
constexpr std::uint64_t kStepMs = 500;   // the loudness windows' step when no words lead

// Shares of the score; they add up to 1.
constexpr double kSpeechWeight = 0.35, kLoudnessWeight = 0.25, kKeyWordWeight = 0.2, kQuestionWeight = 0.1,
                 kEdgeWeight = 0.1;

const std::set<std::string, std::less<>>& stop_words() {
  static const std::set<std::string, std::less<>> words = {
      "a", "about", "above", "actually", "after", "again", "against", "ah", "all", "also", "am", "an", "and", "any",
      "are", "around", "as", "at", "back", "be", "because", "been", "before", "being", "below", "between", "both",
      "but", "by", "can", "could", "did", "do", "does", "doing", "don't", "down", "during", "each", "even", "ever",
      "every", "few", "for", "from", "further", "get", "gets", "getting", "go", "goes", "going", "gonna", "got", "had",
      "has", "have", "having", "he", "her", "here", "hers", "herself", "him", "himself", "his", "how", "i", "i'm",
      "if", "in", "into", "is", "it", "it's", "its", "itself", "just", "kind", "know", "let", "let's", "like", "lot",
      "made", "make", "many", "may", "me", "mean", "might", "more", "most", "much", "must", "my", "myself", "no",
      "nor", "not", "now", "of", "off", "oh", "ok", "okay", "on", "once", "one", "only", "or", "other", "our", "ours",
      "ourselves", "out", "over", "own", "really", "right", "said", "same", "say", "says", "see", "she", "should",
      "so", "some", "something", "sort", "still", "such", "than", "that", "that's", "the", "their", "theirs", "them",
      "themselves", "then", "there", "there's", "these", "they", "thing", "things", "think", "this", "those",
      "through", "to", "too", "uh", "um", "under", "until", "up", "us", "very", "want", "was", "way", "we", "well",
      "were", "what", "when", "where", "which", "while", "who", "whom", "why", "will", "with", "would", "yeah", "yes",
      "you", "your", "yours", "yourself", "yourselves", "you're"};
  return words;
}

// A word without the punctuation around it.
std::string_view trimmed(std::string_view text) {
  auto edge = [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && !std::isalnum(static_cast<unsigned char>(c)) && c != '\'';
  };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && (edge(text.back()) || text.back() == '\'')) text.remove_suffix(1);
  return text;
}

// A word as compared: trimmed, in lower case.
std::string bare(std::string_view text) { return util::to_lower(trimmed(text)); }

bool content_word(const std::string& bare_word) {
  if (bare_word.size() < 3 && !(bare_word.size() == 2 && std::isdigit(static_cast<unsigned char>(bare_word[0]))))
    return false;
  return !stop_words().contains(bare_word);
}

// A line that asks: it opens with a question word, or a word of it ends in "?".
bool asks(const std::vector<Word>& words, std::size_t first, std::size_t last) {
  static const std::set<std::string, std::less<>> openers = {"what", "why", "how", "who", "whom", "whose", "when",
                                                             "where", "which"};
  static const std::set<std::string, std::less<>> auxiliaries = {"do", "does", "did", "can", "could", "would", "should",
                                                                 "will", "is", "are", "was", "were", "have", "has"};
  static const std::set<std::string, std::less<>> subjects = {"you", "we", "i", "it", "they", "he", "she", "there",
                                                              "that", "this", "anyone", "anybody"};
  for (std::size_t i = first; i <= last; ++i)
    if (words[i].text.ends_with('?')) return true;
  const std::string opener = bare(words[first].text);
  if (openers.contains(opener)) return true;
  return first < last && auxiliaries.contains(opener) && subjects.contains(bare(words[first + 1].text));
}

struct Line {
  std::size_t first = 0, last = 0;  // word indices
  std::uint64_t start_ms = 0, end_ms = 0;
  std::uint64_t pause_before = 0, pause_after = 0;  // to the neighbouring line, or the recording's edge
};

std::vector<Line> lines_of(const std::vector<Word>& words, std::uint64_t duration_ms) {
  std::vector<Line> lines;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (lines.empty() || words[i].start_ms >= lines.back().end_ms + kPauseMs) {
      lines.push_back({i, i, words[i].start_ms, words[i].end_ms, 0, 0});
    } else {
      lines.back().last = i;
      lines.back().end_ms = std::max(lines.back().end_ms, words[i].end_ms);
    }
  }
  for (std::size_t k = 0; k < lines.size(); ++k) {
    lines[k].pause_before = k == 0 ? lines[k].start_ms : lines[k].start_ms - lines[k - 1].end_ms;
    const std::uint64_t next = k + 1 < lines.size() ? lines[k + 1].start_ms : std::max(duration_ms, lines[k].end_ms);
    lines[k].pause_after = next - lines[k].end_ms;
  }
  return lines;
}

double mean_rms(const Loudness& loudness, std::uint64_t start_ms, std::uint64_t end_ms) {
  const std::uint64_t window = std::max<std::uint64_t>(1, loudness.window_ms);
  const std::size_t a = start_ms / window;
  const std::size_t b = std::min<std::size_t>(loudness.rms.size(), (end_ms + window - 1) / window);
  if (a >= b) return 0;
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += loudness.rms[i];
  return sum / static_cast<double>(b - a);
}

double rounded(double v) { return std::round(v * 1000) / 1000; }

// What the whole recording says, for telling a clip's words apart from it.
struct Vocabulary {
  std::map<std::string, std::size_t, std::less<>> counts;  // content words
  std::size_t total = 0;                                   // every word
  std::vector<int> ids;               // per word: its content word's number, or -1
  std::vector<std::size_t> id_counts;  // per content word number: how often it is said

  explicit Vocabulary(const std::vector<Word>& words) {
    total = words.size();
    std::map<std::string, int, std::less<>> numbers;
    for (const auto& w : words) {
      auto b = bare(w.text);
      if (!content_word(b)) {
        ids.push_back(-1);
        continue;
      }
      ++counts[b];
      auto [it, added] = numbers.emplace(b, static_cast<int>(numbers.size()));
      if (added) id_counts.push_back(0);
      ++id_counts[static_cast<std::size_t>(it->second)];
      ids.push_back(it->second);
    }
  }
  // How much rarer the word is in the recording than a word said once.
  double weight(const std::string& b) const {
    auto it = counts.find(b);
    const double n = it == counts.end() ? 1.0 : static_cast<double>(it->second);
    return std::log(1.0 + static_cast<double>(std::max<std::size_t>(total, 1)) / n);
  }
};

// Scores the words [first, last] as a clip from start_ms to end_ms.
struct Scorer {
  const std::vector<Word>& words;
  const Loudness& loudness;
  const Vocabulary& vocabulary;
  const std::vector<Line>& lines;
  double overall_rms;
  LengthRange range;

  Moment score(std::size_t first_line, std::size_t last_line, std::uint64_t start_ms, std::uint64_t end_ms) const {
    const std::size_t first = lines[first_line].first, last = lines[last_line].last;
    const double length = static_cast<double>(std::max<std::uint64_t>(1, end_ms - start_ms));
    double speaking = 0;
    std::map<int, std::size_t> said;   // content word number -> times said here
    std::map<int, std::size_t> where;  // content word number -> where it is first said here
    for (std::size_t i = first; i <= last; ++i) {
      speaking += static_cast<double>(words[i].end_ms - std::min(words[i].end_ms, words[i].start_ms));
      if (vocabulary.ids[i] >= 0) ++said[vocabulary.ids[i]], where.emplace(vocabulary.ids[i], i);
    }
    const double count = static_cast<double>(last - first + 1);
    const double speech = 0.5 * std::min(1.0, count / (length / 1000) / 2.8) + 0.5 * std::min(1.0, speaking / length);

    double lift = 0.5;
    if (overall_rms > 0) {
      const double here = mean_rms(loudness, start_ms, end_ms);
      lift = here > 0 ? std::clamp(0.5 + 0.5 * std::log2(here / overall_rms), 0.0, 1.0) : 0.0;
    }

    // Key words: said at least twice here, and at least twice as often as in the whole recording.
    std::size_t key = 0;
    std::vector<std::string> key_said;
    for (const auto& [id, n] : said) {
      const double whole = static_cast<double>(vocabulary.id_counts[static_cast<std::size_t>(id)]);
      if (n >= 2 && static_cast<double>(n) / count >= 2 * whole / static_cast<double>(std::max<std::size_t>(1, vocabulary.total)))
        ++key, key_said.push_back(bare(words[where[id]].text));
    }
    const double key_words = std::min(1.0, static_cast<double>(key) / 3);

    double question = 0;
    for (std::size_t l = first_line; l <= last_line && question < 1; ++l)
      if (asks(words, lines[l].first, lines[l].last)) question = l == first_line ? 1.0 : 0.6;

    auto strength = [](std::uint64_t pause) { return std::min(1.0, static_cast<double>(pause) / 1500); };
    const double edges = (strength(lines[first_line].pause_before) + strength(lines[last_line].pause_after)) / 2;

    // A length near the one aimed at counts a little.
    const double spread = static_cast<double>(std::max<std::uint64_t>(1, range.longest_ms - range.shortest_ms));
    const double fit = 1 - std::min(1.0, std::abs(length - static_cast<double>(range.aim_ms)) / spread);
    const double factor = 0.85 + 0.15 * fit;

    Moment m;
    m.segments = {{start_ms, end_ms}};
    std::vector<Signal> parts = {{"speech density", kSpeechWeight * speech * factor},
                                 {"loudness lift", kLoudnessWeight * lift * factor},
                                 {"key words", kKeyWordWeight * key_words * factor, std::move(key_said)},
                                 {"question", kQuestionWeight * question * factor},
                                 {"clean edges", kEdgeWeight * edges * factor}};
    for (auto& s : parts) {
      m.score += s.score;
      s.score = rounded(s.score);
      if (s.score > 0) m.signals.push_back(s);
    }
    std::stable_sort(m.signals.begin(), m.signals.end(), [](const Signal& a, const Signal& b) { return a.score > b.score; });
    m.score = rounded(m.score);
    return m;
  }
};

bool overlaps(const Moment& a, const Moment& b) {
  for (auto x : a.segments)
    for (auto y : b.segments)
      if (x.start_ms < y.end_ms && y.start_ms < x.end_ms) return true;
  return false;
}

// Whether a time falls inside a word (not on a pause between words).
bool inside_a_word(const std::vector<Word>& words, std::uint64_t at_ms) {
  auto it = std::upper_bound(words.begin(), words.end(), at_ms, [](std::uint64_t t, const Word& w) { return t < w.start_ms; });
  return it != words.begin() && std::prev(it)->start_ms < at_ms && at_ms < std::prev(it)->end_ms;
}

// Candidates from the loudness alone: windows of the aimed length in the
// region, a step apart, scored by their loudness against the loudest window.
void loudness_candidates(const Loudness& loudness, Span region, std::uint64_t len, std::vector<Moment>& out) {
  const double loudest = loudness.rms.empty() ? 0 : *std::max_element(loudness.rms.begin(), loudness.rms.end());
  auto add = [&](Span s) {
    const double value = loudest > 0 ? rounded(mean_rms(loudness, s.start_ms, s.end_ms) / loudest) : 0.0;
    Moment m{0, {s}, value, {}};
    if (value > 0) m.signals.push_back({"loudness", value});
    out.push_back(std::move(m));
  };
  if (region.end_ms - region.start_ms <= len) return add(region);
  for (std::uint64_t s = region.start_ms; s + len <= region.end_ms; s += kStepMs) add({s, s + len});
}

// The signals of one fixed stretch (a named range, the whole recording).
Moment scored_span(const std::vector<Span>& spans, const Scorer* scorer, const Loudness& loudness) {
  std::vector<Moment> one;
  if (scorer && spans.size() == 1) {
    // The lines inside the span, when it holds any.
    std::optional<std::size_t> a, b;
    for (std::size_t l = 0; l < scorer->lines.size(); ++l)
      if (scorer->lines[l].start_ms >= spans[0].start_ms && scorer->lines[l].end_ms <= spans[0].end_ms) {
        if (!a) a = l;
        b = l;
      }
    if (a) {
      Moment m = scorer->score(*a, *b, spans[0].start_ms, spans[0].end_ms);
      m.segments = spans;
      return m;
    }
  }
  double sum = 0, total = 0;
  const double loudest = loudness.rms.empty() ? 0 : *std::max_element(loudness.rms.begin(), loudness.rms.end());
  for (auto s : spans) {
    sum += mean_rms(loudness, s.start_ms, s.end_ms) * static_cast<double>(s.end_ms - s.start_ms);
    total += static_cast<double>(s.end_ms - s.start_ms);
  }
  const double value = loudest > 0 && total > 0 ? rounded(sum / total / loudest) : 0.0;
  Moment m{0, spans, value, {}};
  if (value > 0) m.signals.push_back({"loudness", value});
  return m;
}

}  // namespace

LengthRange length_range(const std::string& name, std::uint64_t duration_ms) {
  LengthRange r = name == "short"      ? LengthRange{12000, 29500, 20000}
                  : name == "medium"   ? LengthRange{30000, 60000, 45000}
                  : name == "long"     ? LengthRange{60000, 90000, 75000}
                  : name == "extended" ? LengthRange{90000, 150000, 100000}
                  : name == "full"     ? LengthRange{duration_ms, duration_ms, duration_ms}
                                       : LengthRange{15000, 60000, 30000};
  r.shortest_ms = std::min(r.shortest_ms, duration_ms);
  r.longest_ms = std::min(r.longest_ms, duration_ms);
  r.aim_ms = std::min(r.aim_ms, duration_ms);
  return r;
}

std::vector<Moment> select_moments(const MomentRequest& request, const std::vector<Word>& words_in,
                                   const Loudness& loudness) {
  std::vector<Moment> out;
  if (request.count == 0) return out;
  const std::uint64_t duration = request.duration_ms;
  std::vector<Word> words;
  for (const auto& w : words_in)
    if (w.start_ms < duration && w.end_ms >= w.start_ms) words.push_back(w);
  std::stable_sort(words.begin(), words.end(), [](const Word& a, const Word& b) { return a.start_ms < b.start_ms; });

  const LengthRange range = length_range(request.length, duration);
  const std::vector<Line> lines = lines_of(words, duration);
  const Vocabulary vocabulary(words);
  double overall = 0;
  for (double v : loudness.rms) overall += v;
  overall = loudness.rms.empty() ? 0 : overall / static_cast<double>(loudness.rms.size());
  const Scorer scorer{words, loudness, vocabulary, lines, overall, range};
  const Scorer* heard = lines.empty() ? nullptr : &scorer;

  std::vector<Span> regions;
  for (auto s : request.spans) {
    s.end_ms = std::min(s.end_ms, duration);
    if (s.start_ms < s.end_ms) regions.push_back(s);
  }
  auto ranked = [&](Moment m) {
    m.rank = 1;
    out.push_back(std::move(m));
    return out;
  };
  if (request.combine && !regions.empty()) return ranked(scored_span(regions, heard, loudness));
  if (request.length == "full") return ranked(scored_span({{0, duration}}, heard, loudness));
  if (request.spans.empty()) regions.push_back({0, duration});

  std::vector<Moment> spoken, loud;
  for (auto region : regions) {
    // A named range no longer than a clip is the clip.
    if (!request.spans.empty() && region.end_ms - region.start_ms <= range.longest_ms) {
      spoken.push_back(scored_span({region}, heard, loudness));
      continue;
    }
    for (std::size_t a = 0; a < lines.size(); ++a) {
      if (lines[a].start_ms < region.start_ms) continue;
      const std::uint64_t start =
          std::max(region.start_ms, lines[a].start_ms - std::min({kLeadMs, lines[a].pause_before / 2, lines[a].start_ms}));
      for (std::size_t b = a; b < lines.size(); ++b) {
        if (lines[b].end_ms > region.end_ms) break;
        const std::uint64_t end = std::min(region.end_ms, lines[b].end_ms + std::min(kTailMs, lines[b].pause_after / 2));
        if (end - start > range.longest_ms) break;
        if (end - start < range.shortest_ms) continue;
        spoken.push_back(scorer.score(a, b, start, end));
      }
    }
    loudness_candidates(loudness, region, range.aim_ms, loud);
  }
  auto best_first = [](const Moment& a, const Moment& b) {
    return a.score != b.score ? a.score > b.score : a.segments.front().start_ms < b.segments.front().start_ms;
  };
  std::stable_sort(spoken.begin(), spoken.end(), best_first);
  std::stable_sort(loud.begin(), loud.end(), best_first);
  auto take = [&](const std::vector<Moment>& candidates, bool on_pauses_only) {
    for (const auto& c : candidates) {
      if (out.size() >= request.count) return;
      if (std::any_of(out.begin(), out.end(), [&](const Moment& m) { return overlaps(m, c); })) continue;
      // A loudness window stands only where it cuts no word in two.
      if (on_pauses_only && (inside_a_word(words, c.segments.front().start_ms) ||
                             inside_a_word(words, c.segments.back().end_ms)))
        continue;
      Moment m = c;
      m.rank = out.size() + 1;
      out.push_back(std::move(m));
    }
  };
  take(spoken, false);
  // Stretches nobody speaks through are chosen on their sound.
  take(loud, true);
  return out;
}

namespace {

// The titles of the words said in the spans; with `sure_only`, of runs of
// words the recogniser was sure of.
std::vector<std::string> titles_of(const std::vector<Word>& words, const std::vector<Span>& spans, bool sure_only) {
  const Vocabulary vocabulary(words);
  std::vector<const Word*> said;
  for (const auto& w : words)
    if (std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return w.start_ms >= s.start_ms && w.start_ms < s.end_ms; }))
      said.push_back(&w);
  auto unsure = [&](std::size_t i) { return sure_only && said[i]->confidence < kSureWord; };
  // How much a word says about this clip: how often it is said here, and how rare it is elsewhere.
  std::map<std::string, double, std::less<>> weight;
  for (const Word* w : said)
    if (auto b = bare(w->text); content_word(b)) weight[b] += vocabulary.weight(b);

  // Runs of two to six words of one line, starting and ending on a word that
  // carries meaning, by their value; then single words by theirs.
  struct Run {
    double value;
    std::size_t from, to;
  };
  std::vector<Run> runs, singles;
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (!content_word(bare(said[i]->text)) || unsure(i)) continue;
    singles.push_back({weight[bare(said[i]->text)], i, i});
    std::set<std::string, std::less<>> seen;
    double sum = 0;
    for (std::size_t j = i; j < said.size() && j < i + 6; ++j) {
      if (j > i && (said[j]->start_ms >= said[j - 1]->end_ms + kPauseMs || unsure(j))) break;
      const std::string b = bare(said[j]->text);
      if (!content_word(b)) continue;
      if (seen.insert(b).second) sum += weight[b];
      const double value = sum / (1 + 0.2 * static_cast<double>(j - i));
      if (j > i && value > 0) runs.push_back({value, i, j});
    }
  }
  auto by_value = [](const Run& a, const Run& b) { return a.value > b.value; };
  std::stable_sort(runs.begin(), runs.end(), by_value);
  std::stable_sort(singles.begin(), singles.end(), by_value);
  runs.insert(runs.end(), singles.begin(), singles.end());
  std::vector<std::string> out;
  std::set<std::string, std::less<>> made;
  for (const auto& r : runs) {
    if (r.value <= 0) continue;
    std::string title;
    for (std::size_t k = r.from; k <= r.to; ++k) {
      std::string w(trimmed(said[k]->text));
      if (w == "i" || w.starts_with("i'")) w[0] = 'I';
      if (!title.empty()) title += ' ';
      title += w;
    }
    if (!title.empty() && std::islower(static_cast<unsigned char>(title[0])))
      title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    if (made.insert(util::to_lower(title)).second) out.push_back(std::move(title));
  }
  return out;
}

}  // namespace

std::vector<std::string> title_choices(const std::vector<Word>& words, const std::vector<Span>& spans) {
  // Words the recogniser was unsure of are likely misheard: titles come from
  // the others while they give any.
  auto sure = titles_of(words, spans, true);
  return sure.empty() ? titles_of(words, spans, false) : sure;
}

std::string title_from_words(const std::vector<Word>& words, const std::vector<Span>& spans) {
  auto choices = title_choices(words, spans);
  return choices.empty() ? std::string() : std::move(choices.front());
}

namespace {

// A title's words as they are compared: bare, each once.
std::set<std::string, std::less<>> title_words(std::string_view title) {
  std::set<std::string, std::less<>> out;
  std::size_t at = 0;
  while (at < title.size()) {
    const std::size_t end = std::min(title.find(' ', at), title.size());
    if (auto b = bare(title.substr(at, end - at)); !b.empty()) out.insert(std::move(b));
    at = end + 1;
  }
  return out;
}

// Whether the shorter of two titles has at least two thirds of its words in the other.
bool near_repeat(std::string_view a, std::string_view b) {
  const auto x = title_words(a), y = title_words(b);
  const auto& fewer = x.size() <= y.size() ? x : y;
  const auto& more = x.size() <= y.size() ? y : x;
  if (fewer.empty()) return false;
  const auto shared = std::count_if(fewer.begin(), fewer.end(), [&](const std::string& w) { return more.contains(w); });
  return 3 * static_cast<std::size_t>(shared) >= 2 * fewer.size();
}

}  // namespace

std::string distinct_title(const std::vector<std::string>& choices, std::set<std::string, std::less<>>& taken) {
  // A choice that nearly repeats a title taken yields to the next; when every one does, the first not taken.
  for (const auto& c : choices)
    if (std::none_of(taken.begin(), taken.end(), [&](const std::string& t) { return near_repeat(c, t); }) &&
        taken.insert(util::to_lower(c)).second)
      return c;
  for (const auto& c : choices)
    if (taken.insert(util::to_lower(c)).second) return c;
  if (choices.empty()) return "";
  // Every choice is taken: the first, numbered.
  for (std::size_t n = 2;; ++n) {
    std::string numbered = fmt::format("{} ({})", choices.front(), n);
    if (taken.insert(util::to_lower(numbered)).second) return numbered;
  }
}

namespace {

constexpr std::uint64_t kShortestPauseMs = 200;  // quiet this long between sounds is a pause
constexpr std::uint64_t kFromSoundMs = 100;      // the least an edge keeps from the sound
constexpr std::uint64_t kSearchMs = 3000;        // how far out a pause is looked for
// Quiet: below this share of the way from the recording's floor to its loud speech (in dB).
constexpr double kQuietShare = 1.0 / 3;
constexpr double kLeastRangeDb = 12;  // levels closer together than this tell nothing

double level_at_fraction(std::vector<double> values, double f) {
  const auto k = static_cast<std::size_t>(f * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

// Where the pause next to an edge is, walking from `at` (a step index) one
// way (`dir` -1 back, +1 on) at most `limit` steps: the first run of quiet
// steps at least kShortestPauseMs long. Its first and last step (in the walk's
// order), or none.
std::optional<std::pair<std::size_t, std::size_t>> pause_from(const std::vector<bool>& quiet, std::size_t at, int dir,
                                                              std::size_t limit, std::size_t shortest) {
  std::size_t run = 0;
  for (std::size_t n = 0; n <= limit; ++n) {
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(at) + dir * static_cast<std::ptrdiff_t>(n);
    if (i < 0 || i >= static_cast<std::ptrdiff_t>(quiet.size())) {
      // The recording's edge counts as quiet beyond it.
      return run > 0 ? std::optional(std::pair{static_cast<std::size_t>(i - dir * static_cast<std::ptrdiff_t>(run)),
                                                static_cast<std::size_t>(i - dir)})
                     : std::nullopt;
    }
    if (quiet[static_cast<std::size_t>(i)]) {
      if (++run >= shortest) {
        // Go on to the pause's far end, within the limit.
        std::ptrdiff_t j = i;
        while (n < limit && j + dir >= 0 && j + dir < static_cast<std::ptrdiff_t>(quiet.size()) &&
               quiet[static_cast<std::size_t>(j + dir)])
          j += dir, ++n;
        return std::pair{static_cast<std::size_t>(i - dir * static_cast<std::ptrdiff_t>(run - 1)), static_cast<std::size_t>(j)};
      }
    } else {
      run = 0;
    }
  }
  return std::nullopt;
}

}  // namespace

void place_at_pauses(std::vector<Moment>& moments, const SoundLevels& levels, std::uint64_t duration_ms) {
  if (levels.db.size() < 2 || levels.step_ms == 0 || moments.empty()) return;
  const double floor = level_at_fraction(levels.db, 0.1), loud = level_at_fraction(levels.db, 0.9);
  if (loud - floor < kLeastRangeDb) return;
  const double line = floor + kQuietShare * (loud - floor);
  std::vector<bool> quiet(levels.db.size());
  for (std::size_t i = 0; i < quiet.size(); ++i) quiet[i] = levels.db[i] < line;
  const std::uint64_t step = levels.step_ms;
  const std::size_t shortest = (kShortestPauseMs + step - 1) / step, limit = kSearchMs / step;
  // The moments' edges in time order, to keep each inside its neighbours.
  std::vector<Moment*> order;
  for (auto& m : moments)
    if (!m.segments.empty()) order.push_back(&m);
  // A moment chosen on its loudness alone is a window of its own length; only those of words move.
  const auto of_words = [](const Moment* m) {
    return std::any_of(m->signals.begin(), m->signals.end(), [](const Signal& s) { return s.name != "loudness"; });
  };
  std::sort(order.begin(), order.end(),
            [](const Moment* a, const Moment* b) { return a->segments.front().start_ms < b->segments.front().start_ms; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (!of_words(order[k])) continue;
    Span& first = order[k]->segments.front();
    Span& last = order[k]->segments.back();
    const std::uint64_t earliest = k > 0 ? order[k - 1]->segments.back().end_ms : 0;
    const std::uint64_t latest = k + 1 < order.size() ? order[k + 1]->segments.front().start_ms : duration_ms;
    // The start: the sound of the first word begins after the pause before it.
    const std::size_t from = std::min<std::size_t>((first.start_ms + kLeadMs) / step, quiet.size() - 1);
    if (const auto pause = pause_from(quiet, from, -1, limit, shortest)) {
      // pause->first is its step nearest the speech, pause->second its far one.
      const std::uint64_t sound = (pause->first + 1) * step, pause_start = pause->second * step;
      const std::uint64_t lead = std::clamp<std::uint64_t>((sound - pause_start) / 2, kFromSoundMs, kLeadMs);
      const std::uint64_t start = sound > lead ? sound - lead : 0;
      if (start >= earliest && start < last.end_ms) first.start_ms = start;
    }
    // The end: the sound of the last word ends before the pause after it.
    const std::uint64_t end_from = last.end_ms > kTailMs ? last.end_ms - kTailMs : 0;
    if (const auto pause = pause_from(quiet, std::min<std::size_t>(end_from / step, quiet.size() - 1), +1, limit, shortest)) {
      const std::uint64_t sound = pause->first * step, pause_end = (pause->second + 1) * step;
      const std::uint64_t tail = std::clamp<std::uint64_t>((pause_end - sound) / 2, kFromSoundMs, kTailMs);
      const std::uint64_t end = std::min(sound + tail, duration_ms);
      if (end <= latest && end > first.start_ms) last.end_ms = end;
    }
  }
}

}  // namespace tolvo
