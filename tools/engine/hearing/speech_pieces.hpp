#pragma once
// Where the recogniser's pieces of a recording's sound begin and end: about
// two minutes each, cut in pauses, so that several recognisers can hear one
// recording at once without losing the words at the cuts.
#include <cstdint>
#include <string_view>
#include <vector>

namespace tolvo {

// [start, end) in samples.
struct SpeechPiece {
  std::uint64_t start = 0, end = 0;
};

inline constexpr std::uint64_t kSpeechPieceMs = 120000;
inline constexpr std::uint64_t kLongestSpeechPieceMs = 180000;

// The pieces of raw little-endian 16-bit mono samples at `rate`, in order,
// covering them all (none for no samples), for `at_once` recognisers. Their
// count is the one nearest two minutes a piece among those (pieces of 90 to
// 150 s) that the recognisers finish soonest, taking the pieces in turn.
// The pieces left are evened out at every cut, so the last is no scrap; each
// cut falls in the middle of the best pause near its place, and is hard, at
// the far end of its search (never past the longest length), only where no
// pause is found.
std::vector<SpeechPiece> speech_pieces(std::string_view pcm, std::uint32_t rate, unsigned at_once);

// The most pieces `total_ms` of sound is cut into, however many recognisers hear it.
std::uint64_t most_speech_pieces(std::uint64_t total_ms);

}  // namespace tolvo
