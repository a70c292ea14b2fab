#pragma once
// One drawing of a clip, as render.cpp builds it and draws it in one pass or
// render_stretches.cpp draws it in stretches: what it reads of the recording,
// the pieces cut, the whole filter graph, and the steps both share.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "common/log.hpp"
#include "hearing/sound.hpp"
#include "common/tools.hpp"

namespace tolvo {

// What a drawing reads of its document's recording and frame, checked.
struct ClipSource {
  std::string recording;
  std::uint64_t span_start = 0;
  std::uint32_t sw = 0, sh = 0;     // the recording, in pixels
  std::uint32_t cw = 0, ch = 0;     // the crop, in source pixels, and the frame's size
  std::uint32_t ww = 0, wh = 0;     // the window the framing cuts out
  double aw = 0, ah = 0;            // the clip's shape, when the frame names one
  // The stretch of the recording the input seek reads: every piece of it.
  std::uint64_t seek_start = UINT64_MAX, seek_end = 0;
  // Where the recording's first picture and its sound come, when a piece
  // starts before either: the recording is then read from its start, as a
  // seek would land on the first picture and drop the sound before it; the
  // pieces' pictures are held on the first until it comes, and their sound
  // is silent until it comes.
  std::uint64_t picture_start = 0, sound_start = 0;
  bool seeks() const { return picture_start == 0 && sound_start == 0; }
  // After the recording's cut: its stored pixels made square, at the size
  // shown; empty when they are square already.
  std::string square;

  // The chain cutting the window at (x, y), scaled up to the frame's size.
  std::string window_of(const std::string& x, const std::string& y) const {
    std::string f = fmt::format("crop=w={}:h={}:x='{}':y='{}'", ww, wh, x, y);
    if (ww != cw || wh != ch) f += fmt::format(",scale={}:{}", cw, ch);
    return f;
  }
};

// One piece as drawn: its length at its speed, and how far it overlaps the
// one before it by its transition.
struct Drawn {
  std::uint64_t length_ms, overlap_ms;
  std::string transition;
};

// The pieces cut out of the recording, each as "[v<n>]" and "[a<n>]", and
// the inputs they read beside the recording.
struct Pieces {
  std::string graph;
  std::vector<std::string> inputs;  // four arguments each, numbered from 1 on
  std::vector<Drawn> drawn;
  std::vector<SpokenPiece> spoken;  // what the music ducks under
  std::uint64_t total_ms = 0;
  std::string rate;                 // the one rate retimed pieces join at; none when none is
  bool one_by_one = false;          // each piece framed on its own
};

// The whole filter graph, from the pieces to the picture "[ov]" and the sound
// `audio_out`, with the scripts it reads written beside the target.
struct ClipGraph {
  std::string graph;
  std::string audio_out = "[ca]";
  std::optional<std::filesystem::path> subtitles;  // the words as SubRip text, a further input
  std::uint64_t total_ms = 0;                      // the length drawn
};

// Tells the share drawn as a "render progress" record.
void say_progress(const Log& log, double fraction);
// How much more of a drawing `length_ms` long is drawn before its progress is
// told again: a fiftieth, or a second of it when that is less.
double told_step(double length_ms);
// Moves a whole partial file over its target, the folder flushed.
std::expected<void, std::string> put_in_place(const std::filesystem::path& partial, const std::filesystem::path& target);

}  // namespace tolvo
