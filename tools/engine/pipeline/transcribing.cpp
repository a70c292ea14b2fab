// transcribing: words from a subtitle stream, else heard; the clips of the
// moments already clear are drawn meanwhile on the cores the recognisers leave.
#include <cmath>

#include "json_files.hpp"
#include "pipeline/run.hpp"
#include "settings/core_share.hpp"
#include "util/atomic_file.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;
using state::JobState;

namespace {

// A clip drawn early lies this far inside the sound heard around it: its
// edges and words are then those it has once everything is heard.
constexpr std::uint64_t kSettledMs = 1000;

}  // namespace

bool Run::transcribing() {
  const fs::path audio_file = o_.work / kSoundFile;
  const fs::path transcript_file = o_.work / p::kTranscriptFile;
  const bool heard = stage(JobState::transcribing, o_.transcribe && fs::exists(transcript_file), [&]() -> std::expected<void, std::string> {
        if (!o_.transcribe) return {};
        TranscribeOptions options{o_.source, o_.work, o_.language, o_.vocabulary, share().recognisers, audio_file, {}};
        if (!early_ && o_.spans.empty() && !o_.combine && o_.length != "full" && o_.count > 0 && !o_.aspects.empty()) {
          early_ = std::make_unique<EarlyDrawing>(
              [this](const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
                return early_plan(transcript, heard, left);
              },
              [this](const EarlyDrawing::Job& job, ToolStop& stop, const std::function<void(double)>& progress) {
                log_.write("DEBUG", "tolvo::pipeline", "drawing a clip early",
                           {{"file", job.file.string()},
                            {"span_ms", {job.document.span.start.whole().value_or(0), job.document.span.end.whole().value_or(0)}}});
                auto drawn = draw(job.document, job.file, job.file, false, progress, &stop);
                if (!drawn && !stop.stopped())
                  log_.write("WARN", "tolvo::pipeline", "a clip drawn early failed; it is drawn again if chosen",
                             {{"detail", drawn.error()}});
                return drawn;
              },
              [this] { return side_.finished(); });
          options.heard_so_far = [this](const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
            pieces_left_ = left;
            early_->heard(transcript, heard, left);
          };
        }
        return transcribe(env_, log_, options);
      });
  words_heard_ = true;
  return heard;
}

EarlyDrawing::Plan Run::early_plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) const {
  EarlyDrawing::Plan plan;
  // Once everything is heard, the rendering stage draws the rest on every core.
  if (left == 0) return plan;
  const fs::path dir = o_.work / kEarlyDir;
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The documents read these words, and what the work folder's read for their
  // framing: the same framing, so the same digest as the rendering stage's.
  if (o_.tracking && !fs::exists(o_.work / "faces.json", ec)) return plan;
  for (std::string_view name : kFramingInputs) {
    const fs::path from = o_.work / name, to = dir / name;
    if (fs::exists(to, ec) || !fs::exists(from, ec)) continue;
    ec.clear();
    fs::create_hard_link(from, to, ec);
    if (ec) {
      ec.clear();
      fs::copy_file(from, to, ec);
    }
    if (ec) return plan;
  }
  if (!write_json(dir / p::kTranscriptFile, transcript)) return plan;

  const std::uint64_t sound_ms = fs::file_size(o_.work / kSoundFile, ec) / 2 * 1000 / kSampleRate;
  if (ec || sound_ms == 0) return plan;
  // Settled: inside what is heard, and away from any edge with sound not yet heard beyond it.
  auto settled = [&](const Moment& m) {
    return std::all_of(m.segments.begin(), m.segments.end(), [&](Span s) {
      return std::any_of(heard.begin(), heard.end(), [&](Span h) {
        return (h.start_ms == 0 ? s.start_ms >= h.start_ms : s.start_ms >= h.start_ms + kSettledMs) &&
               (h.end_ms >= sound_ms ? s.end_ms <= h.end_ms : s.end_ms + kSettledMs <= h.end_ms);
      });
    });
  };
  // The best moments of what is heard so far, each drawn ahead once settled;
  // a later plan drops those the words heard since displace.
  for (const auto& m : select_moments({o_.count, o_.length, {}, false, facts_.duration_ms},
                                      transcript_words(transcript), {kWindowMs, rms_})) {
    if (!settled(m)) continue;
    for (const auto& aspect : o_.aspects) {
      ClipDocument document = document_for(m, aspect, {}, {}, dir);
      const auto digest = stored_render_digest(document);
      if (!digest) continue;
      const fs::path file = dir / fmt::format("{}.mp4", digest->substr(0, 24));
      document.set_output(file.string());
      plan.jobs.push_back({std::move(document), file});
    }
  }
  // About two cores a drawing, of the budget the recognisers still running
  // leave, or of the cores offered that are idle when they are more.
  const CoreShare cores = share();
  const unsigned running = std::min<unsigned>(cores.recognisers, static_cast<unsigned>(left));
  plan.at_once = cores.budget > running ? std::max(1u, (cores.budget - running) / 2) : 0;
  plan.at_once = std::max(plan.at_once, free_for_drawing_ahead() / kCoresADrawingAhead);
  return plan;
}

unsigned Run::free_for_drawing_ahead() const {
  auto now = read_core_times(util::read_file("/proc/stat").value_or(""));
  const unsigned idle = cores_seen_.empty() ? 0 : idle_cores(cores_seen_, now, offered_core_numbers());
  cores_seen_ = std::move(now);
  return idle + (early_ ? kCoresADrawingAhead * early_->running() : 0);
}

}  // namespace tolvo::pipeline_run
