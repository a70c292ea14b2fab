#pragma once
// The words of the engine program's command line after its subcommand.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo {

// The command line after the subcommand: positional words and flags with
// their values ("" for switches).
struct Args {
  std::vector<std::string> words;
  std::map<std::string, std::string, std::less<>> flags;

  bool has(std::string_view flag) const { return flags.contains(flag); }
  std::optional<std::string> value(std::string_view flag) const;
};

// Parses the words after the subcommand; `valued` lists the flags that take
// a value, `switches` those that do not. Anything else is refused.
std::expected<Args, std::string> parse_args(const std::vector<std::string>& words,
                                            const std::vector<std::string_view>& valued,
                                            const std::vector<std::string_view>& switches);

}  // namespace tolvo
