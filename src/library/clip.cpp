#include "library/clip.hpp"

namespace library {

std::string vertical() { return "9:16"; }

void Clip::take_framing(const json::Value& document) {
  const auto& reframe = json::member(json::member(document, "frame"), "reframe");
  const auto& new_layout = json::member(reframe, "layout");
  if (!new_layout.is_string()) return;
  layout = new_layout.get<std::string>();
  const auto& fallback = json::member(reframe, "fallback");
  if (fallback.is_object())
    layout_fallback = fallback;
  else
    layout_fallback.reset();
}

void Clip::take_wording(const json::Value& change, const json::Value& document) {
  const auto& metadata = json::member(document, "metadata");
  if (!change.is_object() || change.empty()) return;
  auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const auto& v = json::member(metadata, key);
    if (v.is_string()) return v.get<std::string>();
    return std::nullopt;
  };
  if (change.contains("title")) title = text_of("title");
  if (change.contains("description")) description = text_of("description");
  if (change.contains("hashtags")) {
    hashtags.clear();
    const auto& tags = json::member(metadata, "hashtags");
    if (tags.is_array())
      for (const auto& t : tags)
        if (t.is_string()) hashtags.push_back(t.get<std::string>());
  }
}

void Clip::take_excerpt(const json::Value& document) {
  const auto& phrases = json::member(json::member(json::member(document, "captions"), "track"), "phrases");
  if (!phrases.is_array()) return;
  auto at = [](const json::Value& range, const char* key) {
    const auto& v = json::member(range, key);
    return v.is_number() ? v.get<double>() : 0.0;
  };
  std::string said;
  for (const auto& phrase : phrases)
    for (const auto& word : json::member(phrase, "words")) {
      const auto& text = json::member(word, "text");
      const auto& range = json::member(word, "range");
      if (!text.is_string() || text.get<std::string>().empty() || at(range, "end") <= at(range, "start")) continue;
      if (!said.empty()) said += ' ';
      said += text.get<std::string>();
    }
  excerpt = std::move(said);
}

}  // namespace library
