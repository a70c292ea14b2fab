#pragma once
// Choosing the moments of a recording worth a clip: from the words when the
// run heard any (clips start at a spoken line after a pause and end at the
// end of a line, scored on what is said and how), else from the loudness.
// Also the clips' titles, made from their most distinctive words.
#include <cstdint>
#include <string>
#include <set>
#include <vector>

#include "clip/clip.hpp"

namespace tolvo {

// What a moment's score was made of: a signal's name and its share of the score.
struct Signal {
  std::string name;
  double score = 0;
  std::vector<std::string> words;  // the key words that counted, for "key words"
};

struct Moment {
  std::uint64_t rank = 0;
  std::vector<Span> segments;  // source time, in order
  double score = 0;
  std::vector<Signal> signals;  // largest share first
  std::string title;            // given once the moment is chosen
};

struct MomentRequest {
  std::uint64_t count = 5;
  std::string length = "auto";  // "short", "medium", "long", "extended", "full" or "auto"
  std::vector<Span> spans;      // the user's ranges, when named
  bool combine = false;         // one clip joined from the ranges
  std::uint64_t duration_ms = 0;
};

// Loudness as RMS per window of `window_ms`.
struct Loudness {
  std::uint64_t window_ms = 500;
  std::vector<double> rms;
};

// The shortest and longest clip a length name asks for, and the length aimed at.
struct LengthRange {
  std::uint64_t shortest_ms, longest_ms, aim_ms;
};
LengthRange length_range(const std::string& name, std::uint64_t duration_ms);

// The sound's level in dBFS every `step_ms`, from the recording's start.
struct SoundLevels {
  std::uint64_t step_ms = 10;
  std::vector<double> db;
};

// Moves each moment's start and end into the pauses around the speech
// there, by the sound's own level: the recogniser may have missed a line's
// first or last words, and its word times are rough. Each edge goes to the
// pause nearest before the sound of its first word starts (after the sound
// of its last word ends), at least 100 ms from the sound, at most 250 ms
// (400 ms at the end) and within half the pause; looked for at most a few
// seconds out, never into another moment nor past the recording's edges.
// An edge with no pause near, or levels that tell no speech from quiet,
// stays, and so do both edges of a moment chosen on its loudness alone.
void place_at_pauses(std::vector<Moment>& moments, const SoundLevels& levels, std::uint64_t duration_ms);

// The best moments, ranked from 1, never overlapping.
std::vector<Moment> select_moments(const MomentRequest& request, const std::vector<Word>& words,
                                   const Loudness& loudness);

// A short title from the most distinctive words said in the spans, against
// the whole recording's words; "" when nothing is said there.
std::string title_from_words(const std::vector<Word>& words, const std::vector<Span>& spans);

// The titles title_from_words could give, the best first, none the same.
std::vector<std::string> title_choices(const std::vector<Word>& words, const std::vector<Span>& spans);

// The first of `choices` neither `taken` (compared in lower case) nor a near
// repeat of one taken (two thirds of the shorter's words in the other), which
// it then takes; when every one is a near repeat, the first not taken; when
// all are taken, the first numbered " (2)", " (3)", ...; "" when there is no
// choice.
std::string distinct_title(const std::vector<std::string>& choices, std::set<std::string, std::less<>>& taken);

}  // namespace tolvo
