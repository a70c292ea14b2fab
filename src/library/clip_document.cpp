#include "library/clip_document.hpp"

#include <utility>

namespace library {

ClipDocument ClipDocument::read(json::Value document) {
  ClipDocument d;
  d.owned_ = std::make_unique<json::Value>(std::move(document));
  d.stored_ = d.owned_.get();
  d.read_members();
  return d;
}

ClipDocument ClipDocument::over(const json::Value& document) {
  ClipDocument d;
  d.stored_ = &document;
  d.read_members();
  return d;
}

void ClipDocument::read_members() { clip_model::read_all(*this, *stored_); }

std::string ClipDocument::text() const { return json::pretty(*stored_) + "\n"; }

}  // namespace library
