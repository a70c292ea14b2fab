/*
 * Copies into the clip record what an edited clip document says about framing, wording and
 * excerpt. The three methods write separate fields, so their order does not matter. Saving the
 * clip is left to the caller.
 */
#include "library/clip.hpp"

#include "library/clip_document.hpp"

namespace library {

std::string vertical() { return "9:16"; }

void Clip::take_framing(const ReadOnlyClipDocument& document) {
  const clip_model::Plan& reframe = document.frame.reframe;
  if (!reframe.layout) return;
  layout = *reframe.layout;
  if (reframe.fallback && reframe.fallback->is_object())
    layout_fallback = *reframe.fallback;
  else
    layout_fallback.reset();
}

void Clip::take_wording(const json::Value& change, const ReadOnlyClipDocument& document) {
  if (!change.is_object() || change.empty()) return;
  const clip_model::Metadata& metadata = document.metadata;
  if (change.contains("title")) title = metadata.title;
  if (change.contains("description")) description = metadata.description;
  if (change.contains("hashtags")) hashtags = metadata.hashtags;
}

void Clip::take_excerpt(const ReadOnlyClipDocument& document) {
  const auto& phrases = document.captions.phrases;
  if (!phrases) return;
  std::string said;
  for (const auto& phrase : *phrases)
    for (const auto& word : phrase.words) {
      // A missing time counts as 0, so a word starting at 900 is skipped both when it ends at 900
      // and when it has no end.
      if (!word.text || word.text->empty() || word.range.end.number().value_or(0.0) <= word.range.start.number().value_or(0.0)) continue;
      if (!said.empty()) said += ' ';
      said += *word.text;
    }
  excerpt = std::move(said);
}

}  // namespace library
