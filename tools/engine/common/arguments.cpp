/*
 * Splits command-line words into positional words and flags, refusing the first word it cannot
 * place, and looks up flag values in the result.
 */
#include "common/arguments.hpp"

#include <fmt/format.h>

namespace tolvo {

std::optional<std::string> Args::value(std::string_view flag) const {
  auto it = flags.find(flag);
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

std::expected<Args, std::string> parse_args(const std::vector<std::string>& words,
                                            const std::vector<std::string_view>& valued,
                                            const std::vector<std::string_view>& switches) {
  auto listed = [](const auto& list, std::string_view w) {
    for (auto f : list)
      if (f == w) return true;
    return false;
  };
  Args args;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    // A bare "--" and single-dash words such as "-y" count as positional.
    if (w.size() > 2 && w.starts_with("--")) {
      if (listed(valued, w)) {
        if (i + 1 >= words.size()) return std::unexpected(fmt::format("a value is required for '{}'", w));
        // Taken whatever it looks like; the increment stops the loop from reading it again. A
        // repeated flag keeps its last value.
        args.flags[w] = words[++i];
      } else if (listed(switches, w)) {
        args.flags[w] = "";
      } else {
        return std::unexpected(fmt::format("unexpected argument '{}' found", w));
      }
    } else {
      args.words.push_back(w);
    }
  }
  return args;
}

}  // namespace tolvo
