// doctor and models: the engine's view of its tools and model files.
#include <cstdio>

#include <fmt/format.h>

#include "engine.hpp"
#include "engine/protocol.hpp"
#include "job_model/models.hpp"
#include "util/atomic_file.hpp"
#include "util/text.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;

// Both views point at constants that live as long as the program, so a Model can be copied freely.
struct Model {
  std::string_view name;  // as the engine names it
  std::string_view file;  // in the models folder
};

// The files are taken by position from the protocol's list, so reordering that list would silently
// pair a name with another model's file. doctor checks the whole table, and `models` lists it and
// searches it.
constexpr Model kModels[] = {
    {"large-v3", p::kModelFiles[0]},
    {"face-detector", p::kModelFiles[1]},
    {"subject-detector", p::kModelFiles[2]},
    {"word-aligner", p::kModelFiles[3]},
};

// The answer goes out as one compact line and is flushed at once, so a reader on a pipe need not
// wait for this program's exit. Failures go to the log instead.
void print(const json::Value& answer) {
  std::string text = json::compact(answer) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// "ffmpeg version 5.1.6-0+deb12u1 Copyright ..." -> "5.1.6-0+deb12u1"
std::string version_of(const std::string& output) {
  std::string first = output.substr(0, output.find('\n'));
  auto at = first.find(" version ");
  if (at == std::string::npos) return std::string(util::trim(first));
  // Nine characters is the length of " version ". With no further space the search finds nothing
  // and the rest of the line is kept whole.
  std::string rest = first.substr(at + 9);
  return rest.substr(0, rest.find(' '));
}

std::string size_text(std::uintmax_t bytes) {
  if (bytes >= 1024 * 1024) return fmt::format("{} MB", (bytes + 512 * 1024) / (1024 * 1024));
  if (bytes >= 1024) return fmt::format("{} KB", (bytes + 512) / 1024);
  return fmt::format("{} B", bytes);
}

}  // namespace

// The checks stop at the first failure with exit code 1, and the answer is printed once all have
// passed, so there is never a partial one.
int doctor(const Args&, const Environment& env, const Log& log) {
  auto ffmpeg = run_tool(env.ffmpeg, {"-version"});
  if (!ffmpeg) {
    log.error(ffmpeg.error());
    return 1;
  }
  auto ffprobe = run_tool(env.ffprobe, {"-version"});
  if (!ffprobe) {
    log.error(ffprobe.error());
    return 1;
  }
  // Every model file must be in place and whole.
  for (const auto& m : kModels) {
    auto installed = env.models_dir / m.file;
    auto shipped = util::read_file(shipped_models_dir() / m.file);
    if (!shipped) {
      log.error(fmt::format("the engine's own copy of {} is missing", m.file));
      return 1;
    }
    // The shipped copy is the reference: its SHA-256, computed afresh on each run, is what the
    // installed file is held against, so no list of hashes has to be kept in step.
    if (!models::is_published(installed, models::sha256_hex(*shipped))) {
      log.error(fmt::format("model file {} is missing or damaged in {}", m.file, env.models_dir.string()));
      return 1;
    }
  }
  print(json::Value{{"ffmpeg_path", env.ffmpeg.string()},
                    {"ffprobe_path", env.ffprobe.string()},
                    {"ffmpeg_version", version_of(*ffmpeg)},
                    {"ffprobe_version", version_of(*ffprobe)}});
  return 0;
}

// Exit code 2 means the command was worded wrongly, 1 that the work itself failed. A known action
// with the wrong number of words, such as `pull` without a name, matches neither branch and ends
// as an unknown action.
int models(const Args& args, const Environment& env, const Log& log) {
  if (args.words.empty()) {
    log.error("models needs `list` or `pull <name>`");
    return 2;
  }
  const std::string& action = args.words.front();
  if (action == p::kModelsList && args.words.size() == 1) {
    json::Value list = json::Value::array();
    for (const auto& m : kModels) {
      auto path = env.models_dir / m.file;
      std::error_code ec;
      bool present = fs::is_regular_file(path, ec);
      // This call resets `ec` when it succeeds, so the size below depends on the shipped file
      // alone: a model not yet installed still shows its size.
      auto shipped = fs::file_size(shipped_models_dir() / m.file, ec);
      list.push_back({{"name", m.name},
                      {"present", present},
                      {"english_only", false},
                      {"approximate_size", ec ? std::string() : size_text(shipped)},
                      {"path", path.string()}});
    }
    print(list);
    return 0;
  }
  if (action == p::kModelsPull && args.words.size() == 2) {
    const std::string& name = args.words[1];
    for (const auto& m : kModels) {
      // Either the engine's name or the file name selects a model.
      if (name != m.name && name != m.file) continue;
      auto bytes = util::read_file(shipped_models_dir() / m.file);
      if (!bytes) {
        log.error(fmt::format("the engine's own copy of {} could not be read: {}", m.file, bytes.error().message()));
        return 1;
      }
      std::error_code ec;
      // The error code is not read here; whether the write below succeeds decides the outcome.
      fs::create_directories(env.models_dir, ec);
      auto target = env.models_dir / m.file;
      // The partial file stays in the target's own folder, with just the extension changed.
      auto partial = target;
      partial.replace_extension("partial");
      auto done = util::write_atomically(target, *bytes, partial);
      if (!done) {
        log.error(fmt::format("could not write {}: {}", target.string(), done.error().message()));
        return 1;
      }
      print(json::Value{{"name", m.name}, {"path", target.string()}});
      return 0;
    }
    log.error(fmt::format("no model is called {}", name));
    return 1;
  }
  log.error(fmt::format("unknown models action `{}`", action));
  return 2;
}

}  // namespace tolvo
