// The whole `tolvo pipeline` on a talk against its floors, measured in one
// run: ffmpeg decoding the file alone and the recogniser alone over the same
// pieces with the same parallelism as the pipeline's recognisers. Prints the
// pipeline's time over the longest floor, the realtime factor, the longest
// wait between progress records, and the word error rate of the pipeline's
// transcript and of one recogniser over the whole file, both against the
// words the talk is known to say.
//
//   build/bin/bench_pipeline [--seconds N] [--faces] [--cores N,...] [--profiles P,...]
//                            [--threads N] [--rounds N] [--no-reference] [--keep]
//
// --cores runs everything on the first N of the cores this process may use
// (its affinity, which every tool it starts inherits), for each N listed:
// "--cores 4,6,8" reports a laptop's 4, 6 and 8 cores in one run. The
// engine's thread count is what each profile listed gives on N cores
// ("balanced" by default; "performance", "eco"), or --threads N for all.
//
// A shared machine's speed drifts from minute to minute: --rounds N measures
// the pipeline and both floors N times, each round's floors right beside its
// pipeline, and also prints the median of the rounds' ratios.
// --no-reference leaves out the one recogniser over the whole file (and with
// it the word error rates), for runs that only time.
//
// Each row also prints the peak resident memory of the whole pipeline: the
// engine and every tool it starts, summed while they run (TreeMemory).
//
// The talk (default 600 s, 1920x1080 16:9) is made once and kept in the
// temporary folder (talk.hpp); --faces runs the talk with two real people
// who move, take turns and are cut between (faces_talk.hpp) instead, so the
// face finder, the speaker's cue and the captions' places are measured too.
// Any length runs: 1800 and 3600 s show how time and memory grow.
// --threads defaults to the application's balanced setting (half the cores).
#include <atomic>
#include <thread>

#include "common.hpp"
#include "faces_talk.hpp"
#include "json/parse.hpp"
#include "offline_settings/settings.hpp"
#include "talk.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;
using namespace bench;
using json::Value;

constexpr const char* kRecogniser = "pocketsphinx_continuous";
// The recogniser's settings as the engine runs it (tools/engine/hearing/words.cpp).
const std::vector<std::string> kRecogniserSettings = {"-time", "yes", "-vad_postspeech", "30", "-logfn", "/dev/null"};

std::vector<std::string> recogniser_arguments(const std::filesystem::path& file) {
  std::vector<std::string> args{"-infile", file.string()};
  args.insert(args.end(), kRecogniserSettings.begin(), kRecogniserSettings.end());
  return args;
}

// Word error rate: the edit distance over the reference's length.
double word_error_rate(const std::vector<std::string>& reference, const std::vector<std::string>& heard) {
  std::vector<std::size_t> row(heard.size() + 1);
  for (std::size_t j = 0; j <= heard.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= heard.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (reference[i - 1] == heard[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return reference.empty() ? 0 : static_cast<double>(row[heard.size()]) / static_cast<double>(reference.size());
}

// The recogniser's words from its "-time yes" lines, fillers left out.
std::vector<std::string> recognised_words(std::string_view output) {
  std::vector<std::string> out;
  for (auto line : util::lines(output)) {
    std::string text(util::trim(line));
    auto space = text.find(' ');
    if (space == std::string::npos || std::count(text.begin(), text.end(), ' ') != 3) continue;
    std::string word = text.substr(0, space);
    if (word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+') continue;
    if (auto mark = word.find('('); mark != std::string::npos && mark > 0) word.resize(mark);
    for (auto& w : words_of(word)) out.push_back(w);
  }
  return out;
}

// ---- Runs ----

struct PipelineRun {
  double seconds = 0;
  double longest_still = 0;  // seconds between two records that move progress on
  std::string still_stage;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces_ms;
  unsigned recognisers = 0;  // as the engine reports them; 0 when it does not
  Value stage_ms;
  std::uint64_t peak_bytes = 0;  // resident, the engine and its tools summed
  std::size_t most_processes = 0;
};

PipelineRun run_pipeline(const fs::path& engine, const fs::path& video, const fs::path& work, unsigned threads,
                         const std::vector<int>& spare_cores) {
  PipelineRun out;
  const auto start = Clock::now();
  auto child = platform::spawn({engine,
                                {"pipeline", video.string(), "--output", work.string(), "--aspect", "9:16",
                                 "--threads", std::to_string(threads), "--log-json"},
                                {},
                                {},
                                false});
  if (!child) die("the engine could not be started: " + child.error());
  TreeMemory memory(child->pid(), spare_cores);
  auto last = start;
  std::string last_error;
  platform::ExitStatus status;
  while (auto event = child->next()) {
    if (event->kind == platform::ChildEvent::Kind::terminated) status = event->status;
    if (event->kind != platform::ChildEvent::Kind::stderr_line) continue;
    auto record = json::parse(event->text);
    if (!record || !record->is_object()) continue;
    const Value& fields = json::member(*record, "fields");
    const Value& message = json::member(fields, "message");
    if (!message.is_string()) continue;
    const std::string text = message.get<std::string>();
    if (json::member(*record, "level") == "ERROR") last_error = text;
    if (text != "stage started" && text != "stage finished" && text != "stage skipped" && text != "stage progress")
      continue;
    const auto now = Clock::now();
    const double still = std::chrono::duration<double>(now - last).count();
    if (still > out.longest_still) {
      out.longest_still = still;
      const Value& stage = json::member(fields, "stage");
      out.still_stage = stage.is_string() ? stage.get<std::string>() : "";
    }
    last = now;
    if (const Value& pieces = json::member(fields, "pieces_ms"); pieces.is_array())
      for (const auto& p : pieces) out.pieces_ms.emplace_back(p[0].get<std::uint64_t>(), p[1].get<std::uint64_t>());
    if (const Value& at_once = json::member(fields, "recognisers"); at_once.is_number_unsigned())
      out.recognisers = at_once.get<unsigned>();
  }
  out.seconds = seconds_since(start);
  std::tie(out.peak_bytes, out.most_processes) = memory.stop();
  if (!status.success()) die("the pipeline failed: " + last_error);
  auto outcome = json::parse(util::read_file(work / "pipeline.json").value_or(""));
  if (outcome) out.stage_ms = json::member(*outcome, "stage_ms");
  return out;
}

// The recogniser over the pieces, `threads` at once, as the pipeline runs it.
double recogniser_floor(const std::string& pcm, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& pieces_ms,
                        unsigned threads, const fs::path& folder) {
  std::vector<fs::path> files;
  for (std::size_t i = 0; i < pieces_ms.size(); ++i) {
    const std::size_t from = pieces_ms[i].first * kRate / 1000 * 2, to = pieces_ms[i].second * kRate / 1000 * 2;
    files.push_back(folder / fmt::format("piece-{}.raw", i));
    if (!util::write_atomically(files.back(), std::string_view(pcm).substr(from, to - from))) die("could not write a piece");
  }
  std::atomic<std::size_t> next{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < std::min<std::size_t>(threads, files.size()); ++t)
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();)
        run(kRecogniser, recogniser_arguments(files[i]));
    });
  for (auto& w : workers) w.join();
  const double took = seconds_since(start);
  for (const auto& f : files) fs::remove(f);
  return took;
}

std::vector<std::string> transcript_words(const fs::path& file) {
  std::vector<std::string> out;
  auto transcript = json::parse(util::read_file(file).value_or(""));
  if (!transcript) die("no transcript in " + file.string());
  for (const auto& segment : json::member(*transcript, "segments"))
    for (const auto& word : json::member(segment, "words"))
      for (auto& w : words_of(json::member(word, "text").get<std::string>())) out.push_back(w);
  return out;
}
}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seconds = 600;
  std::optional<unsigned> threads;
  std::vector<std::string> profiles = {"balanced"};
  std::vector<unsigned> core_counts;
  bool keep = false, reference = true, faces = false;
  unsigned rounds = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::max<std::uint64_t>(30, std::strtoull(argv[++i], nullptr, 10));
    } else if (arg == "--threads" && i + 1 < argc) {
      threads = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (arg == "--profiles" && i + 1 < argc) {
      profiles = split_list(argv[++i]);
    } else if (arg == "--cores" && i + 1 < argc) {
      for (const auto& n : split_list(argv[++i])) core_counts.push_back(static_cast<unsigned>(std::strtoul(n.c_str(), nullptr, 10)));
    } else if (arg == "--rounds" && i + 1 < argc) {
      rounds = std::max(1u, static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10)));
    } else if (arg == "--faces") {
      faces = true;
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--no-reference") {
      reference = false;
    } else {
      std::fprintf(stderr,
                   "usage: bench_pipeline [--seconds N] [--faces] [--cores N,...] [--profiles P,...] [--threads N] [--rounds N] "
                   "[--no-reference] [--keep]\n");
      return 2;
    }
  }
  const std::vector<int> cores_allowed = allowed_cores();
  core_counts = cores_to_measure(std::move(core_counts), cores_allowed.size());
  if (profiles.empty() || threads) profiles = {threads ? "given" : "balanced"};
  const fs::path engine = engine_program();

  const Talk talk = faces ? faces_talk(seconds) : kept_talk(seconds);
  const fs::path work = fs::temp_directory_path() / ("tolvo-bench-pipeline-run-" + util::random_hex(6));
  fs::create_directories(work);
  std::printf("talk%s: %llu s, 1920x1080, %zu known words (%zu from espeak-ng, %zu recorded); kept in %s\n",
              faces ? " with faces" : "", static_cast<unsigned long long>(seconds), talk.words.size(), talk.spoken,
              talk.recorded, talk.video.parent_path().c_str());
  std::fflush(stdout);

  // The file read once before anything is timed, so every run finds it cached alike.
  const std::string pcm = mono_samples(talk.video);

  std::vector<std::string> summaries;
  fs::path job;
  for (unsigned n : core_counts) {
    pin_to(std::vector<int>(cores_allowed.begin(), cores_allowed.begin() + n));
    const std::vector<int> spare(cores_allowed.begin() + n, cores_allowed.end());
    for (const auto& profile : profiles) {
      const unsigned given = threads ? *threads : static_cast<unsigned>(offline_settings::threads_for(profile, 1, n));
      std::printf("\n== %u cores (pinned), %s: --threads %u ==\n", n, profile.c_str(), given);
      std::fflush(stdout);
      std::vector<double> ratios, pipelines, decodings, recognisings, peaks;
      unsigned recognisers = 0;
      for (unsigned round = 1; round <= rounds; ++round) {
        job = work / fmt::format("job-{}-{}-{}", n, profile, round);
        const PipelineRun pipeline = run_pipeline(engine, talk.video, job, given, spare);
        if (pipeline.pieces_ms.empty()) die("the pipeline reported no speech pieces");
        recognisers = pipeline.recognisers ? pipeline.recognisers
                                           : std::min<unsigned>(given, static_cast<unsigned>(pipeline.pieces_ms.size()));
        // Both floors right beside the pipeline they measure.
        const double recognising = recogniser_floor(pcm, pipeline.pieces_ms, recognisers, work);
        const auto start = Clock::now();
        run("ffmpeg", {"-nostdin", "-v", "error", "-i", talk.video.string(), "-f", "null", "-"});
        const double decoding = seconds_since(start);
        const double floor = std::max(decoding, recognising);
        ratios.push_back(pipeline.seconds / floor);
        pipelines.push_back(pipeline.seconds);
        decodings.push_back(decoding);
        recognisings.push_back(recognising);
        peaks.push_back(static_cast<double>(pipeline.peak_bytes) / (1 << 20));
        std::printf("round %u of %u\n", round, rounds);
        std::printf("floor, ffmpeg decoding the file (-f null):        %7.1f s\n", decoding);
        std::printf("floor, recogniser alone (%zu pieces, %u at once):   %7.1f s\n", pipeline.pieces_ms.size(),
                    recognisers, recognising);
        std::printf("pipeline (transcription, 9:16, default count):   %7.1f s = %.2fx the longest floor (goal <= 1.3x)\n",
                    pipeline.seconds, ratios.back());
        std::printf("realtime factor: %.2fx (seconds of talk per second of pipeline)\n",
                    static_cast<double>(seconds) / pipeline.seconds);
        std::string stages;
        for (const auto& st : pipeline.stage_ms)
          stages += fmt::format("{}{} {:.1f} s", stages.empty() ? "" : ", ", st[0].get<std::string>(),
                                st[1].get<double>() / 1000);
        std::printf("stage times: %s\n", stages.c_str());
        std::printf("longest wait between progress records: %.1f s (before a %s record)\n", pipeline.longest_still,
                    pipeline.still_stage.c_str());
        std::printf("peak resident memory of the pipeline: %s (the engine and its tools summed, %zu processes at most)\n",
                    mebibytes(pipeline.peak_bytes).c_str(), pipeline.most_processes);
        std::fflush(stdout);
      }
      summaries.push_back(fmt::format(
          "{} cores, {} (--threads {}, {} recognisers): ratios {}; median {:.2f}x; pipeline {} s (median {:.1f} s, "
          "{:.1f}x realtime); decoding floor {} s; recogniser floor {} s; peak memory {} MiB",
          n, profile, given, recognisers, joined(ratios, "{:.2f}x"), median_of(ratios), joined(pipelines, "{:.1f}"),
          median_of(pipelines), static_cast<double>(seconds) / median_of(pipelines), joined(decodings, "{:.1f}"),
          joined(recognisings, "{:.1f}"), joined(peaks, "{:.0f}")));
    }
  }
  pin_to(cores_allowed);
  std::printf("\npipeline over the longest floor (goal <= 1.3x), %u round(s) each:\n", rounds);
  for (const auto& summary : summaries) std::printf("  %s\n", summary.c_str());

  // One recogniser over the whole file: the reference for what the pieces cost in words.
  if (!reference) {
    finish_with(work, keep);
    return 0;
  }
  const fs::path whole = work / "whole.raw";
  if (!util::write_atomically(whole, pcm)) die("could not write " + whole.string());
  const auto start = Clock::now();
  const auto alone = run(kRecogniser, recogniser_arguments(whole));
  const double alone_seconds = seconds_since(start);
  const double pipeline_wer = word_error_rate(talk.words, transcript_words(job / "transcript.json"));
  const double alone_wer = word_error_rate(talk.words, recognised_words(alone.stdout_bytes));
  std::printf("word error rate: last pipeline %.1f %%, one recogniser over the whole file %.1f %% (it took %.1f s)\n",
              pipeline_wer * 100, alone_wer * 100, alone_seconds);

  finish_with(work, keep);
  return 0;
}
