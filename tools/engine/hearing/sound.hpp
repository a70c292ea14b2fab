#pragma once
// What the stand-in reads from a file's sound while it streams past: a
// loudness outline of bounded length and the times of sharp onsets. Takes
// mono signed 16-bit samples in pieces of any size and keeps only a few
// hundred values, however long the sound runs.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "clip/clip_document.hpp"

namespace tolvo {

class SoundReading {
 public:
  static constexpr std::uint32_t kRate = 8000;       // samples per second fed in
  static constexpr std::size_t kMostPeaks = 1000;    // the outline never holds more

  // `expected_ms`: the sound's length as the probe tells it (0 when unknown),
  // to spread the outline over it.
  explicit SoundReading(std::uint64_t expected_ms);

  // Raw little-endian 16-bit samples; a piece may end inside a sample.
  void take(std::string_view bytes);
  // Ends the reading; call once after the last piece.
  void finish();

  // Each value is the loudest sample of its stretch, from 0 to 1.
  const std::vector<double>& peaks() const { return peaks_; }
  const std::vector<std::uint64_t>& beats_ms() const { return beats_; }

 private:
  void sample(std::int16_t value);
  void push_peak(double value);
  void end_frame();

  // Outline.
  std::uint64_t bucket_;  // samples per peak
  std::uint64_t in_bucket_ = 0;
  double bucket_max_ = 0;
  std::vector<double> peaks_;

  // Onsets: energy in 10 ms frames against the half second before.
  static constexpr std::size_t kFrame = kRate / 100;
  static constexpr std::size_t kHistory = 50;
  std::size_t in_frame_ = 0;
  double frame_energy_ = 0;
  std::uint64_t frames_ = 0;
  std::deque<double> history_;
  double history_sum_ = 0;
  std::uint64_t last_onset_frame_ = 0;
  bool any_onset_ = false;
  std::vector<std::uint64_t> beats_;

  bool has_odd_byte_ = false;
  unsigned char odd_byte_ = 0;
};

// The levels a render gives the sounds laid under the speech.

// A layer's volume over time as a `volume` filter, or "" when it has no
// points. The filter's time runs from where the layer starts playing, which
// is `from_ms` into its file; points ({"at_ms" (file time), "gain_db"}) are
// kept within -60..+12 dB, one per time (the later wins), sorted, the first
// 64 kept; the level runs straight (in dB) from one point to the next and
// holds its first and last value outside them.
std::string envelope_filter(const std::vector<GainPoint>& points, double from_ms);

// A stretch of sound the clip plays: of the recording, or of a file of its
// own (a piece's detached sound).
struct SpokenPiece {
  std::uint64_t clip_start_ms = 0, length_ms = 0;  // on the clip's timeline
  std::uint64_t source_start_ms = 0;                // where it starts in its file
  double speed = 1;
  std::string file;  // "" for the recording
};

// The loudness of 16-bit mono samples in dBFS, one value per `per_window`
// samples (the last window may be shorter), never below -100.
std::vector<double> window_levels_db(std::string_view pcm, std::size_t per_window);

// The recording's sound level (dBFS) in windows of kSpeechWindowMs from
// `from_ms` to `to_ms`; empty when it has no sound or cannot be read.
inline constexpr std::uint64_t kSpeechWindowMs = 100;
std::vector<double> speech_levels(const std::filesystem::path& ffmpeg, const std::string& recording,
                                  std::uint64_t from_ms, std::uint64_t to_ms);

// Where the clip's timeline holds speech above -35 dB, as [start, end) ms
// stretches in order, from levels read from `levels_from_ms` on.
struct Stretch {
  std::uint64_t start_ms = 0, end_ms = 0;
  bool operator==(const Stretch&) const = default;
};
std::vector<Stretch> speaking_stretches(const std::vector<double>& levels, std::uint64_t levels_from_ms,
                                        const std::vector<SpokenPiece>& pieces);

// Stretches sorted and joined where they touch or overlap, at most 1000 of
// them (past that the shortest gaps are closed).
std::vector<Stretch> joined_stretches(std::vector<Stretch> marked);

// The music bed 12 dB lower over those stretches (its time is the clip's),
// as a `volume` filter; "" when there are none.
std::string ducking_filter(const std::vector<Stretch>& speaking);

// The render's sound mix and each piece's own sound.

// The speech ("[speech]") with the music bed and the sound layers mixed in
// at their gains, fades, envelopes and the mix's buses, the bed ducked under
// the speech, and the sound of b-roll footage that keeps it, as "[ca]". Adds
// the inputs it reads after those already given (four arguments each,
// numbered from 1 on). `has_sound` tells whether a file carries sound.
std::string sound_mix(const ClipDocument& doc, std::uint64_t total_ms, std::vector<std::string>& inputs,
                      const std::function<std::vector<Stretch>()>& speaking,
                      const std::function<bool(const std::string&)>& has_sound);

// The sound a piece plays: its own (linked), none (muted), or a stretch of a
// file of its own (detached), from the recording when it names no other file.
struct PieceSound {
  enum class Kind { linked, muted, detached } kind = Kind::linked;
  std::string file;  // detached: the file read ("" for the recording)
  std::uint64_t start_ms = 0, end_ms = 0;
  double gain_db = 0, fade_in_ms = 0, fade_out_ms = 0;
};

// The sound the piece of a document's edit plays; `recording` names the
// recording's own file.
PieceSound piece_sound_of(const clip_model::Segment& piece, const std::string& recording);

// The chain that gives a piece of `length_ms` its detached sound from input
// `input`: the stretch plays from the piece's start at its own pace, as long
// as the piece at most, at its gain (the speech's own gain, applied to the
// whole clip later, taken back out) with its fades over the piece, then
// silence to the piece's end.
std::string detached_chain(const PieceSound& sound, std::size_t input, std::uint64_t length_ms, double speech_gain_db);

}  // namespace tolvo
