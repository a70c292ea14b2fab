#pragma once
// Clip documents of the stand-in engine: what the pipeline writes beside each
// clip, what `edit` changes in it and what `render` draws from it. A document
// holds the recording and the work folder, so `edit` and `render` need
// nothing else.
#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/arguments.hpp"
#include "clip/clip_document.hpp"
#include "engine/clip_files.hpp"
#include "json/value.hpp"
#include "common/log.hpp"
#include "settings/encoding.hpp"
#include "common/tools.hpp"

namespace tolvo {

using clip_model::kDocumentVersion;

// A member read as the type asked for, else the fallback.
std::uint64_t unsigned_at(const json::Value& v, std::string_view key, std::uint64_t fallback = 0);
double number_at(const json::Value& v, std::string_view key, double fallback);

struct Span {
  std::uint64_t start_ms = 0, end_ms = 0;
};

// One word heard in the recording, in source time.
struct Word {
  std::string text;
  std::uint64_t start_ms = 0, end_ms = 0;
  double confidence = 1;  // how sure the recogniser was of it, 0 to 1 (1 when it does not say)
};

// The words of a transcript ("segments"[]."words"[]), in order.
std::vector<Word> transcript_words(const json::Value& transcript);

// The words of a transcript that lie in the given spans, joined by spaces.
std::string excerpt_of(const std::vector<Word>& words, const std::vector<Span>& spans);

struct NewClip {
  std::uint64_t rank = 0;
  std::vector<Span> segments;  // source time, in order
  std::string aspect;          // "9:16"
  std::string layout;
  std::string caption_style;
  std::string title;
  std::uint32_t source_width = 0, source_height = 0;
  std::filesystem::path recording, work_dir, output, cover;
};

// A fresh document, derived members included.
ClipDocument new_document(const NewClip& clip);

// The work folder's files a new document's framing is made from (the
// speaker's path, what moves, who speaks), besides its transcript.json: a
// document built in another folder holding copies of these is the same.
inline constexpr std::array<std::string_view, 3> kFramingInputs = {"faces.json", "visual.json", "loudness.json"};

// Recomputes what follows from the document's choices: edit segments, output
// frame, caption phrases, `render_digest`. Reads the transcript in the work
// folder.
void derive(ClipDocument& document);

// Applies one edit (as the editor sends it) to the document and derives it
// again; revision and time stamp are left to the caller. Why not, when the
// change cannot be made.
std::expected<void, std::string> apply_change(ClipDocument& document, const json::Value& change);

// The digest of what the picture and sound depend on (not wording, markers
// or cover).
std::string render_digest(const ClipDocument& document);
// The digest a derived document holds, if any.
std::optional<std::string> stored_render_digest(const ClipDocument& document);

// Records that the document's file was just drawn from it, beside `spec`
// (nothing for a file not named as a clip document).
std::expected<void, std::string> write_render_record(const std::filesystem::path& spec, const ClipDocument& document);

// Whether the document's rendered file and render record match it.
bool needs_render(const std::filesystem::path& spec, const ClipDocument& document);

// The document as its caller places it: the work folder `--work-dir` names
// and, with `recording`, the recording `--recording` names, over those the
// document names; the files it names in an earlier place of the data folder
// `--data-folder` names, in its present place; its "output" the file its
// render draws beside it (engine::drawn_files), whatever it named.
void take_place(ClipDocument& document, const Args& args, const std::filesystem::path& spec, bool recording);

// The recording's sound as the pipeline decodes it, once, for loudness, the
// editor's outline and recognition: raw little-endian 16-bit mono samples.
inline constexpr std::uint32_t kSoundRate = 16000;
inline constexpr std::string_view kSoundFile = "sound.pcm";

// Writes transcript.json for the recording: from its subtitle stream when it
// carries one, else by speech recognition (English only) of `sound`, in
// pieces, `threads` at once. Recognition logs the transcribing stage's
// progress as the recogniser hears the sound; its first record lists the
// pieces ("pieces_ms": [[start, end], ...]).
struct TranscribeOptions {
  std::filesystem::path source, work_dir;
  std::optional<std::string> language;
  std::optional<std::filesystem::path> vocabulary;
  unsigned threads = 1;
  std::filesystem::path sound;
  // Told, as the words come, what has been heard so far: its transcript (as
  // transcript.json will hold it, without the words not heard yet), the
  // source ranges whose every word it holds, and how many pieces are still
  // being heard or waiting. Called from recognition's threads, one at a time.
  std::function<void(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left)> heard_so_far;
};
std::expected<void, std::string> transcribe(const Environment& env, const Log& log, const TranscribeOptions& options);

// The brand kit's logo drawn over a whole clip, as the editor places a kit's
// watermark: a picture in a corner, its width a share of the frame's.
struct Watermark {
  std::string path;
  std::string corner = "top_right";
  double scale = 0.16;
  double opacity = 1;
};

// How one clip is drawn into one file.
struct DrawOptions {
  // Written through a partial file of this drawing's own and renamed into place once whole.
  std::filesystem::path target;
  // The captions' ASS file; each drawing writes its scripts under names of its own beside it.
  std::filesystem::path script;
  bool captions = true;
  std::optional<Watermark> watermark;  // none: nothing is drawn in its place
  std::optional<std::string> height;  // a scale height expression
  // The picture scaled so that its shorter side is this many pixels, the
  // other side following the clip's shape ("1080" of 9:16 is 1080x1920).
  std::optional<std::uint32_t> short_side;
  // The caption phrases also written as a subtitle stream of this codec.
  std::optional<std::string> subtitle_codec;
  std::optional<std::uint64_t> range_start_ms, range_end_ms;  // clip time
  std::function<void(double)> progress;  // also told the share drawn
  bool log_progress = true;               // the share drawn as "render progress" records
  ToolStop* stop = nullptr;               // ends the drawing early, when given
  std::optional<unsigned> threads;        // for decoding and encoding each, when limited
  // Up to this many stretches of a long plain clip drawn side by side and
  // joined; one pass otherwise.
  unsigned parts = 1;
  std::vector<std::string> codec_arguments = clip_codec_arguments();
  // The picture shown at `cover_ms` (clip time) also written here as a still,
  // when given; a clip drawn in stretches gives it once its stretch is drawn.
  std::optional<std::filesystem::path> cover;
  std::uint64_t cover_ms = 0;
};

// Writes the picture `video` shows at `at_ms` as a still.
std::expected<void, std::string> take_still(const Environment& env, const std::filesystem::path& video,
                                            std::uint64_t at_ms, const std::filesystem::path& still);

// The size a picture of w x h takes when its shorter side is `side` pixels:
// the longer side follows the clip's shape (aspect aw:ah, when known) and
// is rounded to an even number.
std::pair<std::uint32_t, std::uint32_t> short_side_size(std::uint32_t w, std::uint32_t h, double aw, double ah,
                                                        std::uint32_t side);

// Draws the document's clip in one ffmpeg pass, logging "render progress".
std::expected<void, std::string> draw_clip(const Environment& env, const Log& log, const std::filesystem::path& spec,
                                           const ClipDocument& document, const DrawOptions& options);

// Holds the one drawing of `target` this machine makes at a time (a lock on
// a hidden file beside it), from construction to destruction; drawings of
// other files go on meanwhile. A lock that cannot be taken holds nothing.
class DrawingLock {
 public:
  explicit DrawingLock(const std::filesystem::path& target);
  ~DrawingLock();
  DrawingLock(const DrawingLock&) = delete;
  DrawingLock& operator=(const DrawingLock&) = delete;

 private:
  int fd_ = -1;
};

// An export's video bitrate, given in kb/s, as encoder arguments: the rate,
// a ceiling at it and a buffer of two seconds' worth. Refused outside the
// protocol's bounds or when not a whole number.
std::expected<std::vector<std::string>, std::string> video_rate_arguments(std::string_view kbps);

// Subcommands.
int edit(const Args& args, const Environment& env, const Log& log);
int render(const Args& args, const Environment& env, const Log& log);
int export_clips(const Args& args, const Environment& env, const Log& log);
// The encoder's arguments an export's flags ask for (container, codec,
// bitrate or quality, rate, sound), or why the engine cannot write them.
std::expected<std::vector<std::string>, std::string> export_codec_arguments(const Args& args);
int track(const Args& args, const Environment& env, const Log& log);

}  // namespace tolvo
