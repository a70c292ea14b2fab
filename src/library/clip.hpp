#pragma once
// One proposed clip of a project: a moment of the source rendered in one
// shape, with its texts, framing, files, verdict and edit times.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"

namespace library {

class ReadOnlyClipDocument;

enum class Verdict : std::uint8_t { approved, rejected };

std::string vertical();  // "9:16"

struct Clip {
  std::uint64_t rank = 0;
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
  std::uint64_t removed_ms = 0;
  double score = 0;
  std::string excerpt;
  std::string layout;
  std::optional<json::Value> layout_fallback;
  std::string aspect_ratio;
  std::filesystem::path path;
  std::optional<std::filesystem::path> subtitle_path;
  std::optional<std::filesystem::path> cover_path;
  std::optional<json::Value> explanation;
  std::optional<std::filesystem::path> spec_path;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::vector<std::string> hashtags;
  std::optional<std::string> prompt_match;
  std::optional<std::uint64_t> edited_at_ms;
  std::optional<std::uint64_t> rendered_at_ms;
  std::optional<Verdict> verdict;
  std::optional<std::uint64_t> verdict_at_ms;

  // Copies frame.reframe.layout (and its fallback) of an edited clip document.
  void take_framing(const ReadOnlyClipDocument& document);
  // Copies the title, description and hashtags that `change` named from the
  // document's metadata.
  void take_wording(const json::Value& change, const ReadOnlyClipDocument& document);
  // Makes the excerpt the words the edited document's caption track plays
  // (a word cut out keeps an empty range there), corrections included; a
  // document without a caption track leaves it.
  void take_excerpt(const ReadOnlyClipDocument& document);

  friend bool operator==(const Clip&, const Clip&) = default;
};

}  // namespace library

template <>
struct json::EnumNames<library::Verdict> {
  static constexpr std::array<std::string_view, 2> names = {"approved", "rejected"};
};

template <>
struct json::Fields<library::Clip> {
  using C = library::Clip;
  static constexpr std::string_view name = "Clip";
  static constexpr auto list = std::tuple{
      json::field("rank", &C::rank),
      json::field("start_ms", &C::start_ms),
      json::field("end_ms", &C::end_ms),
      json::field("removed_ms", &C::removed_ms),
      json::field("score", &C::score),
      json::field("excerpt", &C::excerpt),
      json::field("layout", &C::layout),
      json::field("layout_fallback", &C::layout_fallback),
      json::defaulted("aspect_ratio", &C::aspect_ratio, &library::vertical),
      json::field("path", &C::path),
      json::field("subtitle_path", &C::subtitle_path),
      json::field("cover_path", &C::cover_path),
      json::field("explanation", &C::explanation),
      json::field("spec_path", &C::spec_path),
      json::field("title", &C::title),
      json::field("description", &C::description),
      json::defaulted("hashtags", &C::hashtags),
      json::field("prompt_match", &C::prompt_match),
      json::field("edited_at_ms", &C::edited_at_ms),
      json::field("rendered_at_ms", &C::rendered_at_ms),
      json::field("verdict", &C::verdict),
      json::field("verdict_at_ms", &C::verdict_at_ms),
  };
};
