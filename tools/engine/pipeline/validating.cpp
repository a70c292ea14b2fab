// validating: the source's facts, probed, or read back from an earlier run
// of the same file; then the cores shared out by them.
#include <sched.h>

#include <thread>

#include "engine/rejections.hpp"
#include "json_files.hpp"
#include "media_probe.hpp"
#include "pipeline/run.hpp"
#include "speech_pieces.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

namespace {

// A picture this much shorter than the recording stops before its sound does.
constexpr std::uint64_t kPictureShortMs = 2000;

// The probe facts the editor reads: the stored picture size, the display
// matrix's turn and the frame rates.
json::Value media_document(const MediaFacts& facts) {
  auto fraction = [](const std::optional<std::pair<std::uint32_t, std::uint32_t>>& r) -> json::Value {
    if (!r) return nullptr;
    return {{"numerator", r->first}, {"denominator", r->second}};
  };
  const int turn = ((facts.rotation % 360) + 360) % 360;
  const char* rotation = turn == 90 ? "quarter" : turn == 270 ? "three_quarter" : turn == 180 ? "half" : "none";
  return {{"video",
           {{"rotation", rotation},
            {"coded_width", facts.coded_width ? facts.coded_width : facts.width},
            {"coded_height", facts.coded_height ? facts.coded_height : facts.height},
            {"nominal_frame_rate", fraction(facts.nominal_rate)},
            {"average_frame_rate", fraction(facts.average_rate)}}},
          {"duration_ms", facts.duration_ms}};
}

}  // namespace

unsigned offered_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::vector<int> offered_core_numbers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

bool Run::validating(bool quick_look) {
  const fs::path probe_file = o_.work / "probe.json";
  std::error_code ec;
  const auto source_size = fs::file_size(o_.source, ec);
  auto probe = read_json(probe_file);
  probe_reused_ = probe && json::member(*probe, "source") == o_.source.string() &&
                  json::member(*probe, "size") == static_cast<std::uint64_t>(source_size) && !ec;
  if (probe_reused_) {
    facts_.duration_ms = json::member(*probe, "duration_ms").get<std::uint64_t>();
    facts_.width = json::member(*probe, "width").get<std::uint32_t>();
    facts_.height = json::member(*probe, "height").get<std::uint32_t>();
    if (const auto& codec = json::member(*probe, "audio_codec"); codec.is_string()) facts_.audio_codec = codec.get<std::string>();
    if (const auto& turn = json::member(*probe, "rotation"); turn.is_number_integer()) facts_.rotation = turn.get<int>();
    if (const auto& sound = json::member(*probe, "audio_duration_ms"); sound.is_number_unsigned())
      facts_.audio_duration_ms = sound.get<std::uint64_t>();
  }
  return stage(JobState::validating, probe_reused_, [&]() -> std::expected<void, std::string> {
        auto facts = inspect_media(env_, o_.source);
        if (!facts) return std::unexpected(facts.error());
        // Only the part with a picture can be cut into clips.
        if (facts->video_duration_ms > 0 && facts->video_duration_ms + kPictureShortMs < facts->duration_ms) {
          log_.write(p::kLevelWarn, p::kTargetPipeline, "the picture ends before the sound; clips are made from the part with a picture",
                     {{"picture_ms", facts->video_duration_ms}, {"duration_ms", facts->duration_ms}});
          facts->duration_ms = facts->video_duration_ms;
        }
        auto refused = rejections(*facts);
        // The first reason, in the words the user reads for it before the run.
        if (!refused.empty()) return std::unexpected(engine::rejection_sentence(engine::rejection_of(refused[0])));
        facts_ = *facts;
        return write_json(probe_file, {{"source", o_.source.string()},
                                       {"size", static_cast<std::uint64_t>(source_size)},
                                       {"duration_ms", facts_.duration_ms},
                                       {"width", facts_.width},
                                       {"height", facts_.height},
                                       {"audio_codec", facts_.audio_codec},
                                       {"rotation", facts_.rotation},
                                       {"audio_duration_ms", facts_.audio_duration_ms}});
      }, !quick_look);
}

bool Run::write_media_facts() {
  const fs::path media_file = o_.work / p::kMediaFile;
  if (fs::exists(media_file)) return true;
  // Probed again only when validating was reused.
  auto facts = probe_reused_ ? inspect_media(env_, o_.source) : std::expected<MediaFacts, std::string>(facts_);
  if (!facts) return failed(facts.error());
  facts->duration_ms = facts_.duration_ms;  // the part a run uses, as validating found it
  if (auto written = write_json(media_file, media_document(*facts)); !written) return failed(written.error());
  return true;
}

unsigned Run::threads() const {
  return static_cast<unsigned>(std::max(1l, std::strtol(o_.threads.c_str(), nullptr, 10)));
}

void Run::share_out() {
  if (shared_) return;
  double rate = 30;
  if (const auto& r = facts_.average_rate ? facts_.average_rate : facts_.nominal_rate; r && r->second > 0)
    rate = static_cast<double>(r->first) / r->second;
  const auto pieces = static_cast<unsigned>(std::min<std::uint64_t>(most_speech_pieces(facts_.duration_ms), 1024));
  share_ = share_cores(threads(), offered_cores(), {o_.transcribe, facts_.width, facts_.height, rate, pieces});
  shared_ = true;
  log_.write(p::kLevelDebug, p::kTargetPipeline, "cores shared",
             {{"budget", share_.budget}, {"recognisers", share_.recognisers}, {"picture", share_.picture}});
}

}  // namespace tolvo::pipeline_run
