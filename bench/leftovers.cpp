// What kills leave behind, and what the next start's clean-up leaves: a child
// saves brand kits with a logo (200 KB) and music (3 MB) in a loop, or saves
// processing settings naming new folders, and is killed with SIGKILL at a
// random moment, again and again. Reports the kills, what was left before the
// start's clean-up and after it, and whether every named copy is whole.
// A plain program:  build/bin/bench_leftovers [--kills N]
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "app/leftovers.hpp"
#include "brand/kits.hpp"
#include "offline_settings/commands.hpp"
#include "offline_settings/settings.hpp"
#include "offline_settings/write_check.hpp"
#include "util/atomic_file.hpp"
#include "util/random.hpp"

namespace {

namespace fs = std::filesystem;

// Fills n bytes with a pattern that the seed shifts: seed 1 begins 1, 132, 12 (263 % 251). As 251
// is prime, the pattern repeats only after 251 bytes, and seeds 1 and 2 differ at every position,
// so a logo and a music file cannot pass for each other.
std::string bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
  return s;
}

// Each round forks a child that calls work(0), work(1) and so on until SIGKILL ends it. The child
// has its own copy of memory, so only what it wrote to disk outlives it, and waitpid makes sure it
// is gone before the next round or any counting.
template <class F>
void kill_loop(int kills, unsigned max_wait_us, F&& work) {
  for (int round = 0; round < kills; ++round) {
    const pid_t pid = ::fork();
    if (pid < 0) std::exit(1);
    // This loop has no way out, which keeps the child from reaching the parent's lines below and
    // forking children of its own.
    if (pid == 0)
      for (int i = 0;; ++i) work(i);
    std::this_thread::sleep_for(std::chrono::microseconds(util::random_below(max_wait_us)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
}

// Counts the entries directly in the folder whose names are not in `except`, and adds up the
// regular files beneath them. A missing folder gives {0, 0}, since the error code leaves the
// iterator empty.
std::pair<std::size_t, std::uintmax_t> folders_and_bytes(const fs::path& folder, const std::set<std::string>& except) {
  std::size_t n = 0;
  std::uintmax_t size = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (except.contains(e.path().filename().string())) continue;
    ++n;
    for (const auto& f : fs::recursive_directory_iterator(e.path(), ec))
      if (f.is_regular_file(ec)) size += f.file_size(ec);
  }
  return {n, size};
}

// Counts names at any depth, each comparison adding 0 or 1; a root that was never made gives 0.
std::size_t write_checks_under(const fs::path& root) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(root, ec))
    n += e.path().filename().string().starts_with(offline_settings::kWriteCheckPrefix);
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int kills = 300;
  // Arguments are read in pairs, so a last `--kills` without a number leaves the 300 in place.
  for (int i = 1; i + 1 < argc; i += 2)
    if (!std::strcmp(argv[i], "--kills")) kills = std::atoi(argv[i + 1]);
  const fs::path root = fs::temp_directory_path() / ("tolvo-bench-" + util::random_hex(8));
  const fs::path data = root / "data";
  fs::create_directories(root / "in");
  const std::string logo = bytes(200'000, 1), music = bytes(3'000'000, 2);
  (void)util::write_atomically(root / "in" / "logo.png", logo);
  (void)util::write_atomically(root / "in" / "music.m4a", music);

  // Brand kits.
  const auto save = [&] {
    return brand::save_brand_kit(data, std::nullopt, {{"name", "Studio"}}, (root / "in" / "logo.png").string(),
                                 (root / "in" / "music.m4a").string());
  };
  (void)save();
  // The save above ran in this process with nothing to kill it; these are cut off at a random
  // point within about 30 ms.
  kill_loop(kills, 30'000, [&](int) { (void)save(); });
  auto kits = brand::list_brand_kit_choices(data);
  std::set<std::string> named;
  int whole = 0, broken = 0;
  for (const auto& kit : (*kits)["kits"])
    for (const char* kind : {"logo", "music"}) {
      // Named copies are left out of both counts below, so those show only what no kit refers to.
      named.insert(kit[std::string(kind) + "_uuid"].get<std::string>());
      // A copy that cannot be read counts as damaged, like one that differs by a byte. This is
      // read before the clean-up, so it tells of the kills alone.
      auto held = util::read_file(kit[std::string(kind) + "_path"].get<std::string>());
      (held && *held == (std::string(kind) == "logo" ? logo : music) ? whole : broken) += 1;
    }
  const auto before = folders_and_bytes(data / "local" / "assets", named);
  app::remove_unnamed_copies(data);
  const auto after = folders_and_bytes(data / "local" / "assets", named);
  std::printf("brand-kit saves: %d kills, %zu kits saved; unnamed copies before the start %zu (%.1f MB), after %zu "
              "(%.1f MB); named copies whole %d, damaged %d\n",
              kills, (*kits)["kits"].size(), before.first, before.second / 1e6, after.first, after.second / 1e6, whole,
              broken);

  // Settings saves, each naming folders of its own.
  offline_settings::SaveContext context;
  context.work_pending = []() -> std::expected<bool, std::string> { return false; };
  context.project_ids = []() -> std::expected<std::vector<util::Uuid>, std::string> { return std::vector<util::Uuid>{}; };
  context.record_path = [&](const util::Uuid& id) { return data / "library" / id.to_string() / "project.json"; };
  const fs::path user = root / "user";
  // Successive saves alternate between folders 0 and 1 of each setting, and every child begins
  // again at 0, so all rounds share the same ten folders.
  kill_loop(kills, 4'000, [&](int i) {
    offline_settings::Settings s = offline_settings::Settings::defaults(data);
    for (auto [field, name] : {std::pair{&s.workspace, "workspace"}, std::pair{&s.projects, "projects"},
                               std::pair{&s.cache, "cache"}, std::pair{&s.temp, "temp"}, std::pair{&s.exports, "exports"}})
      *field = user / name / std::to_string(i % 2);
    (void)offline_settings::offline_save_settings(s, data, context);
  });
  // Must be counted before `start`, whose effect the second figure shows.
  const std::size_t checks_before = write_checks_under(user);
  offline_settings::EngineFolders folders{data / "jobs", data / "sources", data / "models"};
  (void)offline_settings::start(data, folders);
  std::printf("settings saves: %d kills; write checks left in the chosen folders before the start %zu, after %zu\n",
              kills, checks_before, write_checks_under(user));
  fs::remove_all(root);
  return 0;
}
