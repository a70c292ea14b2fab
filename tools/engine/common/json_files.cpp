/*
 * Both functions fold their helpers' failures into the return value: write_json answers with the
 * path and the reason, while read_json gives the same nullopt for an unreadable file and for
 * malformed JSON.
 */
#include "common/json_files.hpp"

#include <fmt/format.h>

#include "json/parse.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

std::expected<void, std::string> write_json(const std::filesystem::path& file, const json::Value& value) {
  auto done = util::write_atomically(file, json::pretty(value) + "\n");
  if (!done) return std::unexpected(fmt::format("could not write {}: {}", file.string(), done.error().message()));
  return {};
}

std::optional<json::Value> read_json(const std::filesystem::path& file) {
  auto text = util::read_file(file);
  if (!text) return std::nullopt;
  auto v = json::parse(*text);
  if (!v) return std::nullopt;
  return std::move(*v);
}

}  // namespace tolvo
