// transcribing: words from a subtitle stream, else heard; the clips of the
// moments already clear are drawn meanwhile on the cores the recognisers leave.
#include <cmath>

#include "common/json_files.hpp"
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

namespace {

// Plans the clips drawn before every word is heard.
struct EarlyPlanner {
  const Stages& stages;
  const Hearers with;
  // Set once the drawing it plans for is made.
  EarlyDrawing* early = nullptr;
  // The cores idle since the last plan (planned on one thread only).
  IdleLook idle;
  // The sound's levels, read at the first plan: the whole sound is there before any word is heard.
  std::optional<SoundLevels> levels;

  // The clips worth drawing before every word is heard: the moments chosen
  // from the words heard so far, best first, those already settled.
  EarlyDrawing::Plan plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left);
  // The cores offered that were idle since the last plan, with those the
  // drawings ahead keep busy (none at the first plan).
  unsigned free_for_drawing_ahead();
};

EarlyDrawing::Plan EarlyPlanner::plan(const json::Value& transcript, const std::vector<Span>& heard, std::size_t left) {
  const Options& o = stages.options;
  EarlyDrawing::Plan plan;
  // Once everything is heard, the rendering stage draws the rest on every core.
  if (left == 0) return plan;
  const fs::path dir = stages.file(kEarlyDir);
  std::error_code ec;
  fs::create_directories(dir, ec);
  // The documents read these words, and what the work folder's read for their
  // framing: the same framing, so the same digest as the rendering stage's.
  if (o.tracking && !fs::exists(stages.file("faces.json"), ec)) return plan;
  for (std::string_view name : kFramingInputs) {
    const fs::path from = stages.file(name), to = dir / name;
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

  const std::uint64_t sound_ms = fs::file_size(with.sound.file, ec) / 2 * 1000 / kSampleRate;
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
  // The best moments of what is heard so far, their edges in the pauses as the
  // selecting stage places them, each drawn ahead once settled; a later plan
  // drops those the words heard since displace.
  auto moments = select_moments({o.count, o.length, {}, false, with.drawer.facts.duration_ms},
                                transcript_words(transcript), {kWindowMs, with.loudness.rms});
  if (!levels) levels = fine_levels(with.sound.file);
  place_at_pauses(moments, *levels, with.drawer.facts.duration_ms);
  for (const auto& m : moments) {
    if (!settled(m)) continue;
    for (const auto& aspect : o.aspects) {
      ClipDocument document = with.drawer.document_for(m, aspect, {}, {}, dir);
      const auto digest = stored_render_digest(document);
      if (!digest) continue;
      const fs::path file = dir / fmt::format("{}.mp4", digest->substr(0, 24));
      document.set_output(file.string());
      plan.jobs.push_back({std::move(document), file});
    }
  }
  // About two cores a drawing, of the budget the recognisers still running
  // leave, or of the cores offered that are idle when they are more.
  const CoreShare& cores = with.drawer.share;
  const unsigned running = std::min<unsigned>(cores.recognisers, static_cast<unsigned>(left));
  plan.at_once = cores.budget > running ? std::max(1u, (cores.budget - running) / 2) : 0;
  plan.at_once = std::max(plan.at_once, free_for_drawing_ahead() / kCoresADrawingAhead);
  return plan;
}

unsigned EarlyPlanner::free_for_drawing_ahead() {
  return idle.look() + (early ? kCoresADrawingAhead * early->running() : 0);
}

}  // namespace

std::expected<Heard, std::string> transcribing(Stages& stages, const Hearers& with) {
  const Options& o = stages.options;
  const fs::path transcript_file = stages.file(p::kTranscriptFile);
  Heard heard;
  auto done = stages.stage(JobState::transcribing, o.transcribe && fs::exists(transcript_file), [&]() -> std::expected<void, std::string> {
        if (!o.transcribe) return {};
        TranscribeOptions options{o.source, o.work, o.language, o.vocabulary, with.drawer.share.recognisers, with.sound.file, {}};
        if (!with.drawn_early && o.spans.empty() && !o.combine && o.length != "full" && o.count > 0 && !o.aspects.empty()) {
          auto planner = std::make_shared<EarlyPlanner>(EarlyPlanner{stages, with});
          heard.early = std::make_unique<EarlyDrawing>(
              [planner](const json::Value& transcript, const std::vector<Span>& so_far, std::size_t left) {
                return planner->plan(transcript, so_far, left);
              },
              [&stages, &drawer = with.drawer](const EarlyDrawing::Job& job, ToolStop& stop,
                                               const std::function<void(double)>& progress) {
                stages.log.write("DEBUG", "tolvo::pipeline", "drawing a clip early",
                                 {{"file", job.file.string()},
                                  {"span_ms", {job.document.span.start.whole().value_or(0), job.document.span.end.whole().value_or(0)}}});
                auto drawn = drawer.draw(job.document, job.file, job.file, false, progress, &stop);
                if (!drawn && !stop.stopped())
                  stages.log.write("WARN", "tolvo::pipeline", "a clip drawn early failed; it is drawn again if chosen",
                                   {{"detail", drawn.error()}});
                return drawn;
              },
              [&picture = with.picture] { return picture.finished(); });
          planner->early = heard.early.get();
          options.heard_so_far = [&hearing = with.hearing, early = heard.early.get()](
                                     const json::Value& transcript, const std::vector<Span>& so_far, std::size_t left) {
            hearing.pieces_left = left;
            early->heard(transcript, so_far, left);
          };
        }
        return transcribe(stages.env, stages.log, options);
      });
  with.hearing.words_heard = true;
  if (!done) return std::unexpected(done.error());
  return heard;
}

}  // namespace tolvo::pipeline_run
