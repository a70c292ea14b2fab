// The work beside the stages: the playback copy, then the picture analysis
// that reads it (faces and what moves), run from validating's end until
// tracking_faces joins it.
#include <cmath>

#include "json_files.hpp"
#include "pipeline/run.hpp"
#include "playback_copy.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;

void Run::start_picture_work() {
  const fs::path visual_file = o_.work / p::kVisualFile;
  picture_reused_ = fs::exists(o_.work / "video.json") && fs::exists(visual_file) &&
                    (!o_.tracking || fs::exists(o_.work / "faces.json"));
  if (picture_reused_ && fs::exists(o_.work / p::kProxyFile)) return;
  side_.start([this, picture_reusable = picture_reused_](const std::atomic<bool>& stopping,
                                                         std::atomic<double>& share) -> std::expected<void, std::string> {
    // Faces are looked for in the pictures the copy decodes, as it decodes them.
    if (!picture_reusable && o_.tracking && !fs::exists(o_.work / p::kProxyFile))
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

std::expected<void, std::string> Run::keep_picture(const PictureAnalysis& seen) const {
  if (!seen.warning.empty()) log_.write("WARN", "tolvo::faces", seen.warning);
  // Compact: every edit of a clip reads it.
  const fs::path faces_file = o_.work / "faces.json";
  if (auto written = util::write_atomically(faces_file, json::compact(seen.faces) + "\n"); !written)
    return std::unexpected(fmt::format("could not write {}: {}", faces_file.string(), written.error().message()));
  if (auto written = write_json(o_.work / p::kVisualFile, seen.visual); !written) return written;
  return write_json(o_.work / "video.json", {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

std::expected<void, std::string> Run::copy_and_read_picture(std::optional<FaceFinder> finder,
                                                            const std::atomic<bool>& stopping,
                                                            const std::function<void(double)>& progress) const {
  const CopyRequest request{o_.source, o_.work, facts_.has_audio, facts_.audio_codec == "aac"};
  const unsigned workers = share().budget;
  // The picture's share while recognition runs, then the whole budget.
  auto width = [this] { return side_threads(); };
  if (!finder)
    return make_copy_in_pieces(env_, request, copy_pieces(facts_.duration_ms, kCopyPieceMs), std::nullopt, workers,
                               width, stopping, progress);
  // The pictures upright, as the copy's decoding turns them.
  const bool turned = std::abs(facts_.rotation % 180) == 90;
  const auto size = face_search_size(turned ? facts_.height : facts_.width, turned ? facts_.width : facts_.height);
  const double rate = face_picture_rate(facts_);
  auto analysis =
      PieceAnalysis::open(facts_.duration_ms, share().picture, size, rate, std::move(*finder), workers, kCopyPieceMs);
  std::vector<CopyPiece> pieces;
  for (const auto& piece : analysis.pieces()) pieces.push_back({piece.from_ms, piece.to_ms});
  CopyPictures pictures{[size, rate](std::uint64_t from_ms) { return face_pictures_filter(size, rate, from_ms); },
                        [&](std::size_t piece, std::string_view seen, std::size_t worker) {
                          analysis.look(piece, seen, worker);
                        }};
  if (auto made = make_copy_in_pieces(env_, request, pieces, pictures, workers, width, stopping, progress); !made)
    return made;
  return keep_picture(analysis.summary());
}

std::expected<void, std::string> Run::read_picture(const std::function<void(double)>& progress) const {
  const fs::path proxy = o_.work / p::kProxyFile, visual_file = o_.work / p::kVisualFile;
  if (o_.tracking) {
    // The faces in it joined into tracks, and what moves where none is.
    auto seen = analyse_picture(env_, proxy, facts_.duration_ms, side_threads(), progress);
    if (!seen) return std::unexpected(seen.error());
    return keep_picture(*seen);
  } else {
    auto visual = moving_subjects(env_, proxy, facts_.duration_ms);
    if (!visual) return std::unexpected(visual.error());
    if (auto written = write_json(visual_file, *visual); !written) return written;
  }
  return write_json(o_.work / "video.json", {{"width", facts_.width}, {"height", facts_.height}, {"scored", false}});
}

}  // namespace tolvo::pipeline_run
