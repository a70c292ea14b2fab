/*
 * Finds programs by trying places in order and answers with a path, without starting anything.
 * resolve_tool takes the running executable's folder and PATH from the system and hands them to
 * resolve_tool_in, which gets its places as arguments and so can be tested on made-up folders.
 * find_on_search_path is the one walk over a search path, used both by located and to choose the
 * log level of a fallback.
 */
#include "platform/tools.hpp"
#include "build_paths.hpp"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "logging/log.hpp"

namespace platform {

namespace {

// A missing or unreadable path counts as no instead of throwing; a link to a regular file counts
// as yes.
bool is_regular(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

std::optional<std::filesystem::path> executable_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return exe.parent_path();
}

std::string_view target_triple() {
#if defined(__x86_64__)
  return "x86_64-unknown-linux-gnu";
#elif defined(__aarch64__)
  return "aarch64-unknown-linux-gnu";
#else
  return "unknown-linux-gnu";
#endif
}

bool on_search_path(std::string_view name, std::string_view search_path) {
  return find_on_search_path(name, search_path).has_value();
}

std::filesystem::path located(const std::filesystem::path& program) {
  if (program.has_parent_path() || program.empty()) return program;
  const char* search_path = std::getenv("PATH");
  auto found = find_on_search_path(program.native(), search_path ? search_path : "");
  if (!found) return program;
  std::error_code ec;
  // A relative PATH entry gives a relative hit; made absolute, it still holds after a change of
  // working folder.
  auto absolute = std::filesystem::absolute(*found, ec);
  return ec ? *found : absolute;
}

std::optional<std::filesystem::path> find_on_search_path(std::string_view name, std::string_view search_path) {
  std::size_t start = 0;
  // The bound is inclusive so that a trailing empty entry is seen: for "a:" the second round
  // starts at 2, the size, and tries the current folder.
  while (start <= search_path.size()) {
    auto end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    std::string_view dir = search_path.substr(start, end - start);
    // An empty entry means the current folder, as for the shell.
    auto candidate = (dir.empty() ? std::filesystem::path(".") : std::filesystem::path(dir)) / name;
    // access() also grants X_OK on folders one may enter, hence both tests.
    if (is_regular(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::filesystem::path resolve_tool_in(std::string_view name, const std::optional<std::filesystem::path>& beside,
                                      const std::filesystem::path& source_dir, std::string_view search_path,
                                      Need need) {
  if (beside) {
    auto candidate = *beside / name;
    // Only the file's presence counts here, not its execute permission.
    if (is_regular(candidate)) return candidate;
  }
  auto development = source_dir / "binaries" / (std::string(name) + "-" + std::string(target_triple()));
  if (is_regular(development)) return development;
  const bool quiet = need == Need::optional || on_search_path(name, search_path);
  logging::write(quiet ? logging::Level::debug : logging::Level::warn, "tolvo::platform",
                 "no bundled binary; falling back to PATH", {{"tool", name}});
  return std::filesystem::path(name);
}

std::filesystem::path resolve_tool(std::string_view name, Need need) {
  const char* search_path = std::getenv("PATH");
  return resolve_tool_in(name, executable_dir(), TOLVO_SOURCE_DIR, search_path ? search_path : "", need);
}

std::expected<std::filesystem::path, std::string> shipped_program(std::string_view name) {
  auto dir = executable_dir();
  if (!dir) return std::unexpected(std::string("the path of the running program is unknown"));
  // The file is not checked for, so a caller learns of a missing one only when using it.
  return *dir / name;
}

}  // namespace platform
