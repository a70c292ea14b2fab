// The work beside the stages: the playback copy, then the picture analysis
// that reads it (faces and what moves), run from validating's end until
// tracking_faces joins it.
#include <cmath>

#include "common/json_files.hpp"
#include "pipeline/run.hpp"
#include "picture/playback_copy.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;

void PictureWork::start(const MediaFacts& facts, const CoreShare& share) {
  const Options& o = stages_.options;
  const fs::path visual_file = stages_.file(p::kVisualFile);
  reused_ = fs::exists(stages_.file("video.json")) && fs::exists(visual_file) &&
            (!o.tracking || fs::exists(stages_.file("faces.json")));
  if (reused_ && fs::exists(stages_.file(p::kProxyFile))) return;
  facts_ = facts;
  share_ = share;
  side_.start([this, &o, picture_reusable = reused_](const std::atomic<bool>& stopping,
                                                      std::atomic<double>& share) -> std::expected<void, std::string> {
    // Faces are looked for in the pictures the copy decodes, as it decodes them.
    if (!picture_reusable && o.tracking && !fs::exists(stages_.file(p::kProxyFile)))
      if (auto finder = FaceFinder::open())
        return copy_and_read_picture(std::move(*finder), stopping, [&](double made) { share = made; });
    // The copy is most of the work; reading the picture from it is quicker.
    const double copy_share = picture_reusable ? 1.0 : 0.75;
    if (auto copied = copy_and_read_picture(std::nullopt, stopping, [&](double made) { share = made * copy_share; });
        !copied)
      return copied;
    if (picture_reusable || stopping) return {};
    return read_picture([&](double read) { share = copy_share + read * (1 - copy_share); });
  });
}

std::expected<void, std::string> PictureWork::keep_picture(const PictureAnalysis& seen) const {
  if (!seen.warning.empty()) stages_.log.write("WARN", "tolvo::faces", seen.warning);
  // Compact: every edit of a clip reads it.
  const fs::path faces_file = stages_.file("faces.json");
  if (auto written = util::write_atomically(faces_file, json::compact(seen.faces) + "\n"); !written)
    return std::unexpected(fmt::format("could not write {}: {}", faces_file.string(), written.error().message()));
  if (auto written = write_json(stages_.file(p::kVisualFile), seen.visual); !written) return written;
  return write_json(stages_.file("video.json"), {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

std::expected<void, std::string> PictureWork::copy_and_read_picture(std::optional<FaceFinder> finder,
                                                            const std::atomic<bool>& stopping,
                                                            const std::function<void(double)>& progress) const {
  const CopyRequest request{stages_.options.source, stages_.options.work, facts_.has_audio, facts_.audio_codec == "aac"};
  // Once every word is heard the cores offered beyond a small budget would
  // stand idle while the faces are still looked for: each piece keeps about
  // two busy (its copy and its finder), so pieces up to half the cores go,
  // never more than twice the budget.
  const unsigned offered = std::max(1u, offered_cores());
  const unsigned workers = std::clamp((offered + 1) / 2, share_.budget, 2 * share_.budget);
  // The picture's share while recognition runs, then the whole budget or
  // more; a piece whose pictures are looked at keeps two of those cores busy.
  auto width = [this, workers, pair = finder.has_value()] {
    if (hearing_.words_heard) return workers;
    const unsigned cores = hearing_.side_threads(share_);
    return pair ? (cores + 1) / 2 : cores;
  };
  if (!finder)
    return make_copy_in_pieces(stages_.env, request, copy_pieces(facts_.duration_ms, kCopyPieceMs), std::nullopt, workers,
                               width, stopping, progress);
  // The pictures upright, as the copy's decoding turns them.
  const bool turned = std::abs(facts_.rotation % 180) == 90;
  const auto size = face_search_size(turned ? facts_.height : facts_.width, turned ? facts_.width : facts_.height);
  const double rate = face_picture_rate(facts_);
  auto analysis =
      PieceAnalysis::open(facts_.duration_ms, share_.picture, size, rate, std::move(*finder), workers, kCopyPieceMs);
  std::vector<CopyPiece> pieces;
  for (const auto& piece : analysis.pieces()) pieces.push_back({piece.from_ms, piece.to_ms});
  CopyPictures pictures{[size, rate](std::uint64_t from_ms) { return face_pictures_filter(size, rate, from_ms); },
                        [&](std::size_t piece, const PictureStream& seen, std::size_t worker) {
                          analysis.look(piece, seen, worker);
                        },
                        [&](std::size_t piece) { return analysis.room(piece); }};
  if (auto made = make_copy_in_pieces(stages_.env, request, pieces, pictures, workers, width, stopping, progress); !made)
    return made;
  return keep_picture(analysis.summary());
}

std::expected<void, std::string> PictureWork::read_picture(const std::function<void(double)>& progress) const {
  const fs::path proxy = stages_.file(p::kProxyFile), visual_file = stages_.file(p::kVisualFile);
  if (stages_.options.tracking) {
    // The faces in it joined into tracks, and what moves where none is.
    auto seen = analyse_picture(stages_.env, proxy, facts_.duration_ms, hearing_.side_threads(share_), progress);
    if (!seen) return std::unexpected(seen.error());
    return keep_picture(*seen);
  } else {
    auto visual = moving_subjects(stages_.env, proxy, facts_.duration_ms);
    if (!visual) return std::unexpected(visual.error());
    if (auto written = write_json(visual_file, *visual); !written) return written;
  }
  return write_json(stages_.file("video.json"), {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

}  // namespace tolvo::pipeline_run
