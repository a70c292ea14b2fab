// validating: the source's facts, probed, or read back from an earlier run
// of the same file; then the cores shared out by them.
#include <sched.h>

#include <thread>

#include "engine/rejections.hpp"
#include "common/json_files.hpp"
#include "common/media_probe.hpp"
#include "pipeline/run.hpp"
#include "hearing/speech_pieces.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

namespace {

// A picture this much shorter than the recording stops before its sound does.
constexpr std::uint64_t kPictureShortMs = 2000;

// The probe facts the editor reads: the stored picture size, the display
// matrix's turn and the frame rates.
json::Value media_document(const MediaFacts& facts) {
  // An absent rate is written as null, so the key stays in the document either way.
  auto fraction = [](const std::optional<std::pair<std::uint32_t, std::uint32_t>>& r) -> json::Value {
    if (!r) return nullptr;
    return {{"numerator", r->first}, {"denominator", r->second}};
  };
  // C++'s remainder keeps the sign of the angle, so a full turn is added before the second one:
  // -90 stays -90, becomes 270, and ends as 270; 450 becomes 90, then 450, then 90.
  const int turn = ((facts.rotation % 360) + 360) % 360;
  // An angle that is not a multiple of 90 counts as "none".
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

// Counts the cores this process may run on, from its affinity mask, so a process held to 4 cores
// of a 16-core machine gets 4. When the mask can't be read it falls back on the hardware count,
// which the standard lets be 0, hence the floor of 1.
unsigned offered_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The same mask as core numbers, in rising order. There is no fallback here: when the mask can't
// be read the list is empty, though offered_cores() still answers at least 1.
std::vector<int> offered_core_numbers() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// Compares the core times now with those kept by the previous call, so the answer covers the
// stretch between the two. The first call has nothing to compare with and gives 0. Each call
// replaces the kept reading, so an extra call shortens the stretch the next one measures.
unsigned IdleLook::look() {
  auto now = read_core_times(util::read_file("/proc/stat").value_or(""));
  const unsigned idle = seen_.empty() ? 0 : idle_cores(seen_, now, offered_core_numbers());
  seen_ = std::move(now);
  return idle;
}

std::expected<Validated, std::string> validating(Stages& stages, bool quick_look, const MediaFacts& known) {
  const Options& o = stages.options;
  const fs::path probe_file = stages.file("probe.json");
  std::error_code ec;
  // With an error code this doesn't throw when the source can't be read; the `!ec` below then
  // rules out reuse, whatever size came back.
  const auto source_size = fs::file_size(o.source, ec);
  auto probe = read_json(probe_file);
  Validated v{known, probe && json::member(*probe, "source") == o.source.string() &&
                         json::member(*probe, "size") == static_cast<std::uint64_t>(source_size) && !ec};
  // Facts that probe.json doesn't hold, such as the frame rates and the coded size, keep the
  // values `known` came with.
  if (v.reused) {
    v.facts.duration_ms = json::member(*probe, "duration_ms").get<std::uint64_t>();
    v.facts.width = json::member(*probe, "width").get<std::uint32_t>();
    v.facts.height = json::member(*probe, "height").get<std::uint32_t>();
    if (const auto& codec = json::member(*probe, "audio_codec"); codec.is_string()) v.facts.audio_codec = codec.get<std::string>();
    if (const auto& turn = json::member(*probe, "rotation"); turn.is_number_integer()) v.facts.rotation = turn.get<int>();
    if (const auto& sound = json::member(*probe, "audio_duration_ms"); sound.is_number_unsigned())
      v.facts.audio_duration_ms = sound.get<std::uint64_t>();
  }
  auto done = stages.stage(JobState::validating, v.reused, [&]() -> std::expected<void, std::string> {
        auto facts = inspect_media(stages.env, o.source);
        if (!facts) return std::unexpected(facts.error());
        // Only the part with a picture can be cut into clips.
        if (facts->video_duration_ms > 0 && facts->video_duration_ms + kPictureShortMs < facts->duration_ms) {
          stages.log.write(p::kLevelWarn, p::kTargetPipeline, "the picture ends before the sound; clips are made from the part with a picture",
                           {{"picture_ms", facts->video_duration_ms}, {"duration_ms", facts->duration_ms}});
          // Shortened before the rejections are judged and the facts stored, so both see the part
          // with a picture. With a picture of 60000 ms, a recording of 62000 stays whole and one
          // of 62001 is cut to 60000.
          facts->duration_ms = facts->video_duration_ms;
        }
        auto refused = rejections(*facts);
        // The first reason, in the words the user reads for it before the run.
        if (!refused.empty()) return std::unexpected(engine::rejection_sentence(engine::rejection_of(refused[0])));
        v.facts = *facts;
        // `source` and `size` are the keys the reuse test compares, and the rest are read back
        // under these same names, so a key renamed here must be renamed there too.
        return write_json(probe_file, {{"source", o.source.string()},
                                       {"size", static_cast<std::uint64_t>(source_size)},
                                       {"duration_ms", v.facts.duration_ms},
                                       {"width", v.facts.width},
                                       {"height", v.facts.height},
                                       {"audio_codec", v.facts.audio_codec},
                                       {"rotation", v.facts.rotation},
                                       {"audio_duration_ms", v.facts.audio_duration_ms}});
      }, !quick_look);
  if (!done) return std::unexpected(done.error());
  return v;
}

// Writes the media document once: a file already in place is kept as it is. It needs validating's
// result, both for the duration and to know whether the full facts are at hand.
std::expected<void, std::string> write_media_facts(const Stages& stages, const Validated& validated) {
  const fs::path media_file = stages.file(p::kMediaFile);
  if (fs::exists(media_file)) return {};
  // Probed again only when validating was reused.
  auto facts = validated.reused ? inspect_media(stages.env, stages.options.source)
                                : std::expected<MediaFacts, std::string>(validated.facts);
  if (!facts) return std::unexpected(facts.error());
  facts->duration_ms = validated.facts.duration_ms;  // the part a run uses, as validating found it
  return write_json(media_file, media_document(*facts));
}

CoreShare share_out(const Stages& stages, const MediaFacts& facts) {
  const Options& o = stages.options;
  double rate = 30;
  // The average rate goes before the nominal one, and 30 stands when neither is known or the
  // chosen one has a zero denominator. 30000/1001 gives about 29.97.
  if (const auto& r = facts.average_rate ? facts.average_rate : facts.nominal_rate; r && r->second > 0)
    rate = static_cast<double>(r->first) / r->second;
  // Capped at 1024 while still 64 bits wide, so the narrowing can't wrap.
  const auto pieces = static_cast<unsigned>(std::min<std::uint64_t>(most_speech_pieces(facts.duration_ms), 1024));
  // strtol gives 0 for text that doesn't start with a number, so "8" gives 8, while an empty, zero
  // or negative setting gives 1.
  const auto threads = static_cast<unsigned>(std::max(1l, std::strtol(o.threads.c_str(), nullptr, 10)));
  CoreShare share = share_cores(threads, offered_cores(), {o.transcribe, facts.width, facts.height, rate, pieces});
  stages.log.write(p::kLevelDebug, p::kTargetPipeline, "cores shared",
                   {{"budget", share.budget}, {"recognisers", share.recognisers}, {"picture", share.picture}});
  return share;
}

}  // namespace tolvo::pipeline_run
