// The whole `tolvo pipeline` on a talk against its floors, measured in one
// run: ffmpeg decoding the file alone and the recogniser alone over the same
// pieces with the same parallelism as the pipeline's recognisers. Prints the
// pipeline's time over the longest floor, the realtime factor, the longest
// wait between progress records, and the word error rate of the pipeline's
// transcript and of one recogniser over the whole file, both against the
// words the talk is known to say.
//
//   build/bin/bench_pipeline [--seconds N] [--cores N,...] [--profiles P,...]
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
// The talk (default 600 s, 1920x1080 16:9) is made once and kept in the
// temporary folder: a face photo panned across a blurred copy of itself,
// speech from espeak-ng (a known script, several voices) and, where
// pocketsphinx-testdata is installed, its recorded sentences in turns.
// --threads defaults to the application's balanced setting (half the cores).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "json/parse.hpp"
#include "offline_settings/settings.hpp"
#include "platform/process.hpp"
#include "platform/tools.hpp"
#include "util/atomic_file.hpp"
#include "util/random.hpp"
#include "util/text.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using json::Value;

constexpr std::uint32_t kRate = 16000;
constexpr const char* kPhoto = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr const char* kRecorded = "/usr/share/pocketsphinx/test/data/librivox";
constexpr const char* kRecogniser = "pocketsphinx_continuous";
// The recogniser's settings as the engine runs it (tools/engine/words.cpp).
const std::vector<std::string> kRecogniserSettings = {"-time", "yes", "-vad_postspeech", "30", "-logfn", "/dev/null"};

std::vector<std::string> recogniser_arguments(const std::filesystem::path& file) {
  std::vector<std::string> args{"-infile", file.string()};
  args.insert(args.end(), kRecogniserSettings.begin(), kRecogniserSettings.end());
  return args;
}
// Bumped whenever the talk is made differently, so a kept one is made again.
constexpr int kTalkVersion = 3;

// The script espeak-ng reads, one sentence at a time, in turn.
constexpr const char* kScript[] = {
    "Good morning everyone and thank you for coming to this talk about our city and its river.",
    "When I first moved here the river was brown and nobody wanted to walk along its banks.",
    "Today you can see families riding their bikes on the new path every weekend.",
    "The change did not happen by accident and it did not happen quickly.",
    "It took ten years of careful planning and a great deal of patience from many people.",
    "The first step was simply to measure how dirty the water really was.",
    "We asked students from the local school to collect samples every week.",
    "They learned about science and we learned about our river at the same time.",
    "After two years we had a clear picture of where the trouble came from.",
    "Most of the dirt came from old pipes that carried rain water from the streets.",
    "Fixing those pipes was expensive but the council agreed that it was worth it.",
    "We also planted thousands of trees along both sides of the water.",
    "Trees hold the soil in place and give shade to the fish in the summer.",
    "Some people worried that the work would close their shops for months.",
    "So we talked with every shop owner before a single road was opened.",
    "We found ways to keep the doors open and the customers coming in.",
    "The best moment for me came on a quiet evening in the spring.",
    "A little girl ran up to me and said she had seen a fish jump out of the water.",
    "Her father told me that he had never seen a fish there in his whole life.",
    "That is when I knew that the hard work had really made a difference.",
    "Of course there is still a lot left to do in the years ahead.",
    "The river floods every few winters and the water comes into some houses.",
    "We are building green spaces that can hold the water when it rises.",
    "These parks will be dry most of the year and people can play in them.",
    "When the big storms come they will fill up like a sponge and protect the homes.",
    "None of this would be possible without the help of volunteers.",
    "Every month more than a hundred people come out to clean the banks.",
    "They pick up bottles and bags and sometimes very strange things.",
    "Last year someone found an old piano sitting in the shallow water.",
    "We still do not know how it got there or who it belonged to.",
    "I want to finish by asking each of you to visit the river this week.",
    "Walk along the path and listen to the birds and watch the water move.",
    "Then tell your friends what you saw and bring them with you next time.",
    "Thank you very much for listening and I am happy to answer your questions.",
};

struct Voice {
  const char* name;
  int speed, pitch;
};
constexpr Voice kVoices[] = {{"en-us", 160, 50}, {"en-gb", 150, 40}, {"en-us", 175, 65}, {"en-gb-x-rp", 165, 55}};

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bench_pipeline: %s\n", what.c_str());
  std::exit(1);
}

platform::Output run(const fs::path& program, std::vector<std::string> args) {
  auto out = platform::run_to_end({program, std::move(args), {}, {}, false});
  if (!out) die(fmt::format("{} could not be run: {}", program.string(), out.error()));
  if (!out->status.success())
    die(fmt::format("{} failed: {}", program.string(), util::trim(out->stderr_bytes).substr(0, 2000)));
  return std::move(*out);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'') {
      word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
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

std::string mono_samples(const fs::path& file) {
  return run("ffmpeg", {"-nostdin", "-v", "error", "-i", file.string(), "-map", "0:a:0", "-ac", "1", "-ar",
                        std::to_string(kRate), "-f", "s16le", "-"})
      .stdout_bytes;
}

// ---- The talk ----

struct Talk {
  fs::path video;
  std::vector<std::string> words;  // what it says, in order
  std::size_t spoken = 0, recorded = 0;
};

struct Recorded {
  fs::path file;
  std::string text;
};

std::vector<Recorded> recorded_sentences() {
  std::vector<Recorded> out;
  std::ifstream in(fs::path(kRecorded) / "transcription");
  for (std::string line; std::getline(in, line);) {
    // "<s> words </s> (file-id)"
    auto open = line.rfind('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string text = line.substr(0, open);
    for (const char* mark : {"<s>", "</s>"})
      if (auto at = text.find(mark); at != std::string::npos) text.erase(at, std::string_view(mark).size());
    fs::path file = fs::path(kRecorded) / (line.substr(open + 1, close - open - 1) + ".wav");
    if (fs::exists(file)) out.push_back({file, std::string(util::trim(text))});
  }
  return out;
}

void add_silence(std::string& pcm, double seconds) {
  pcm.append(static_cast<std::size_t>(seconds * kRate) * 2, '\0');
}

Talk make_talk(const fs::path& folder, std::uint64_t seconds) {
  Talk talk{folder / "talk.mp4"};
  const fs::path words_file = folder / "words.txt";
  if (fs::exists(talk.video) && fs::exists(words_file)) {
    std::ifstream in(words_file);
    in >> talk.spoken >> talk.recorded;
    for (std::string w; in >> w;) talk.words.push_back(w);
    return talk;
  }
  fs::create_directories(folder);
  std::fprintf(stderr, "making a %llu-second talk in %s ...\n", static_cast<unsigned long long>(seconds),
               folder.c_str());
  const auto recorded = recorded_sentences();
  const std::size_t limit = static_cast<std::size_t>(seconds) * kRate * 2;
  std::string pcm;
  add_silence(pcm, 1.0);
  const fs::path spoken_wav = folder / "spoken.wav";
  std::size_t sentence = 0, turn = 0;
  for (;; ++turn) {
    // A turn: three sentences in one voice, then a recorded sentence.
    const Voice& voice = kVoices[turn % std::size(kVoices)];
    std::string text;
    for (int k = 0; k < 3; ++k) text += std::string(kScript[sentence++ % std::size(kScript)]) + " ";
    run("espeak-ng", {"-v", voice.name, "-s", std::to_string(voice.speed), "-p", std::to_string(voice.pitch), "-w",
                      spoken_wav.string(), text});
    std::string spoken = mono_samples(spoken_wav);
    std::string heard;
    if (!recorded.empty()) heard = mono_samples(recorded[turn % recorded.size()].file);
    if (pcm.size() + spoken.size() + heard.size() + 3 * kRate * 2 > limit) break;
    pcm += spoken;
    for (auto& w : words_of(text)) talk.words.push_back(w), ++talk.spoken;
    add_silence(pcm, 0.6 + 0.2 * static_cast<double>(turn % 4));
    if (!heard.empty()) {
      pcm += heard;
      for (auto& w : words_of(recorded[turn % recorded.size()].text)) talk.words.push_back(w), ++talk.recorded;
      add_silence(pcm, 0.8);
    }
  }
  fs::remove(spoken_wav);
  pcm.resize(limit, '\0');
  // A faint noise floor, as a room has.
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    seed = seed * 1664525u + 1013904223u;
    const int noise = static_cast<int>(seed >> 26) - 32;  // within ±32
    int v = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[i]) | (static_cast<unsigned char>(pcm[i + 1]) << 8));
    v = std::clamp(v + noise, -32768, 32767);
    pcm[i] = static_cast<char>(v & 0xff);
    pcm[i + 1] = static_cast<char>((v >> 8) & 0xff);
  }
  const fs::path speech = folder / "speech.raw";
  if (auto written = util::write_atomically(speech, pcm); !written) die("could not write " + speech.string());
  // The still layers drawn once; each frame only places the photo and adds grain.
  const fs::path back = folder / "back.png", front = folder / "front.png";
  // Square pixels, as a camera's or a screen's recording has: the photo is
  // stretched to 16:9, and scale alone would keep its shape in the pixels'.
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", kPhoto, "-vf",
                 "scale=1920:1080,setsar=1,boxblur=20:2,eq=brightness=-0.12", back.string()});
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", kPhoto, "-vf", "scale=-2:720,setsar=1", front.string()});
  const std::string picture =
      "[0:v][1:v]overlay=x='(W-w)/2+(W-w)/2*sin(2*PI*t/40)':y='(H-h)/2+60*sin(2*PI*t/17)',"
      "noise=alls=5:allf=t,format=yuv420p[v]";
  const fs::path partial = folder / "talk.partial.mp4";
  run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i", back.string(), "-loop", "1",
                 "-framerate", "30", "-i", front.string(), "-f", "s16le", "-ar", std::to_string(kRate), "-ac", "1",
                 "-i", speech.string(), "-filter_complex", picture, "-map", "[v]", "-map", "2:a", "-t",
                 std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast", "-crf", "23", "-g", "60", "-c:a",
                 "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2", "-movflags", "+faststart", partial.string()});
  fs::remove(back);
  fs::remove(front);
  fs::remove(speech);
  fs::rename(partial, talk.video);
  std::string listed = fmt::format("{} {}\n", talk.spoken, talk.recorded);
  for (const auto& w : talk.words) listed += w + "\n";
  if (auto written = util::write_atomically(words_file, listed); !written) die("could not write " + words_file.string());
  return talk;
}

// ---- Runs ----

struct PipelineRun {
  double seconds = 0;
  double longest_still = 0;  // seconds between two records that move progress on
  std::string still_stage;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pieces_ms;
  unsigned recognisers = 0;  // as the engine reports them; 0 when it does not
  Value stage_ms;
};

PipelineRun run_pipeline(const fs::path& engine, const fs::path& video, const fs::path& work, unsigned threads) {
  PipelineRun out;
  const auto start = Clock::now();
  auto child = platform::spawn({engine,
                                {"pipeline", video.string(), "--output", work.string(), "--aspect", "9:16",
                                 "--threads", std::to_string(threads), "--log-json"},
                                {},
                                {},
                                false});
  if (!child) die("the engine could not be started: " + child.error());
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

// The cores this process may run on, in order.
std::vector<int> allowed_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (sched_getaffinity(0, sizeof set, &set) != 0) die("the cores this process may use could not be read");
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) out.push_back(c);
  return out;
}

// Runs this process, and every tool it starts from now on, on these cores.
void pin_to(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) die("the process could not be pinned to its cores");
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const auto comma = text.find(',', from);
    if (comma > from) out.push_back(text.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  return out;
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n == 0) return 0;
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string joined(const std::vector<double>& values, const char* format) {
  std::string out;
  for (double v : values) out += (out.empty() ? "" : ", ") + fmt::format(fmt::runtime(format), v);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t seconds = 600;
  std::optional<unsigned> threads;
  std::vector<std::string> profiles = {"balanced"};
  std::vector<unsigned> core_counts;
  bool keep = false, reference = true;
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
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--no-reference") {
      reference = false;
    } else {
      std::fprintf(stderr,
                   "usage: bench_pipeline [--seconds N] [--cores N,...] [--profiles P,...] [--threads N] [--rounds N] "
                   "[--no-reference] [--keep]\n");
      return 2;
    }
  }
  const std::vector<int> cores_allowed = allowed_cores();
  if (core_counts.empty()) core_counts.push_back(static_cast<unsigned>(cores_allowed.size()));
  for (unsigned n : core_counts)
    if (n == 0 || n > cores_allowed.size())
      die(fmt::format("--cores {} asks for more cores than the {} this process may use", n, cores_allowed.size()));
  if (profiles.empty() || threads) profiles = {threads ? "given" : "balanced"};
  if (!fs::exists(kPhoto)) die(std::string("the face photo is missing: ") + kPhoto + " (opencv-doc)");
  auto engine = platform::shipped_program("tolvo");
  if (!engine) die(engine.error());

  const fs::path cache = fs::temp_directory_path() / "tolvo-bench-pipeline" /
                         fmt::format("talk-{}s-v{}", seconds, kTalkVersion);
  const Talk talk = make_talk(cache, seconds);
  const fs::path work = fs::temp_directory_path() / ("tolvo-bench-pipeline-run-" + util::random_hex(6));
  fs::create_directories(work);
  std::printf("talk: %llu s, 1920x1080, %zu known words (%zu from espeak-ng, %zu recorded); kept in %s\n",
              static_cast<unsigned long long>(seconds), talk.words.size(), talk.spoken, talk.recorded, cache.c_str());
  std::fflush(stdout);

  // The file read once before anything is timed, so every run finds it cached alike.
  const std::string pcm = mono_samples(talk.video);

  std::vector<std::string> summaries;
  fs::path job;
  for (unsigned n : core_counts) {
    pin_to(std::vector<int>(cores_allowed.begin(), cores_allowed.begin() + n));
    for (const auto& profile : profiles) {
      const unsigned given = threads ? *threads : static_cast<unsigned>(offline_settings::threads_for(profile, 1, n));
      std::printf("\n== %u cores (pinned), %s: --threads %u ==\n", n, profile.c_str(), given);
      std::fflush(stdout);
      std::vector<double> ratios, pipelines, decodings, recognisings;
      unsigned recognisers = 0;
      for (unsigned round = 1; round <= rounds; ++round) {
        job = work / fmt::format("job-{}-{}-{}", n, profile, round);
        const PipelineRun pipeline = run_pipeline(*engine, talk.video, job, given);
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
        std::fflush(stdout);
      }
      summaries.push_back(fmt::format(
          "{} cores, {} (--threads {}, {} recognisers): ratios {}; median {:.2f}x; pipeline {} s (median {:.1f} s, "
          "{:.1f}x realtime); decoding floor {} s; recogniser floor {} s",
          n, profile, given, recognisers, joined(ratios, "{:.2f}x"), median_of(ratios), joined(pipelines, "{:.1f}"),
          median_of(pipelines), static_cast<double>(seconds) / median_of(pipelines), joined(decodings, "{:.1f}"),
          joined(recognisings, "{:.1f}")));
    }
  }
  pin_to(cores_allowed);
  std::printf("\npipeline over the longest floor (goal <= 1.3x), %u round(s) each:\n", rounds);
  for (const auto& summary : summaries) std::printf("  %s\n", summary.c_str());

  // One recogniser over the whole file: the reference for what the pieces cost in words.
  if (!reference) {
    std::error_code ec;
    if (!keep) fs::remove_all(work, ec);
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

  std::error_code ec;
  if (keep)
    std::printf("work folder kept: %s\n", work.c_str());
  else
    fs::remove_all(work, ec);
  return 0;
}
