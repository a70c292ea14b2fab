/*
 * Gathers the machine's readiness and capabilities into one SetupStatus and hands it out as a JSON
 * answer. setup_status runs the probes one after another on the calling thread. The two ffmpeg
 * listings go from ffmpeg_listing, which yields empty text on failure, into parsers that turn
 * empty text into an empty list. A broken ffmpeg therefore costs two lists and leaves the other
 * fields alone.
 */
#include "offline_setup/status.hpp"

#include <sys/utsname.h>

#include "offline_setup/system_facts.hpp"
#include "util/text.hpp"

namespace offline_setup {

namespace {

bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && ascii_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !ascii_space(line[i])) ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

std::string ffmpeg_listing(const engine::MediaTools& tools, std::string_view flag) {
  auto out = tools.ffmpeg({"-hide_banner", std::string(flag)});
  if (!out || !out->status.success()) return {};
  return util::to_valid_utf8(out->stdout_bytes);
}

std::vector<std::string> video_encoders(std::string_view listing) {
  std::vector<std::string> out;
  for (auto line : util::lines(listing)) {
    // " V....D libx264 ..." splits into "V....D" and "libx264", and the second word is kept.
    // Checking the word count first keeps w[1] in range for a line that holds a capability column
    // and nothing else.
    auto w = words(line);
    // The capability column of a video encoder, but not the heading's legend
    // line "V..... = Video".
    if (w.size() >= 2 && w[0].size() == 6 && w[0].front() == 'V' && w[1] != "=") out.emplace_back(w[1]);
  }
  return out;
}

std::vector<std::string> accelerations(std::string_view listing) {
  std::vector<std::string> out;
  auto all = util::lines(listing);
  // Starting at 1 skips the heading whatever it says, and leaves the loop unentered for an empty
  // listing.
  for (std::size_t i = 1; i < all.size(); ++i) {
    auto name = util::trim(all[i]);
    if (!name.empty()) out.emplace_back(name);
  }
  return out;
}

std::string_view platform_name() { return "linux"; }

std::string_view architecture_name() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  // The function returns a view, so the text has to outlive the call; the static also limits uname
  // to one run.
  static const std::string machine = [] {
    struct utsname u {};
    return ::uname(&u) == 0 ? std::string(u.machine) : std::string();
  }();
  return machine;
#endif
}

SetupStatus setup_status(const engine::EnginePaths& paths, std::span<const ModelFile> table) {
  SetupStatus status;
  const auto cpus = processors();
  status.memory_bytes = memory_bytes();
  status.free_disk_bytes = free_disk_bytes(paths.models_dir);
  // The reason why models are not ready is dropped here; the status carries a plain yes or no.
  status.ready = require_paths(paths.models_dir, table).has_value();
  for (const auto& model : table) status.models.emplace_back(model.name);
  status.cpu = cpus.brand;
  status.logical_cpus = cpus.count;
  const auto tools = engine::MediaTools::of(paths);
  status.encoders = video_encoders(ffmpeg_listing(tools, "-encoders"));
  status.acceleration = accelerations(ffmpeg_listing(tools, "-hwaccels"));
  status.graphics = graphics();
  status.platform = platform_name();
  status.architecture = architecture_name();
  return status;
}

json::Answer offline_setup_status(const engine::EnginePaths& paths) {
  auto value = json::to_value(setup_status(paths));
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

}  // namespace offline_setup
