/*
 * Ties a clip document's members to the JSON they are read from, whether owned or borrowed.
 */
#include "library/clip_document.hpp"

#include <utility>

namespace library {

ReadOnlyClipDocument ReadOnlyClipDocument::read(json::Value document) {
  ReadOnlyClipDocument d;
  d.owned_ = std::make_unique<json::Value>(std::move(document));
  // The value sits on the heap, so this pointer still holds after the document is moved.
  d.stored_ = d.owned_.get();
  d.read_members();
  return d;
}

ReadOnlyClipDocument ReadOnlyClipDocument::over(const json::Value& document) {
  ReadOnlyClipDocument d;
  d.stored_ = &document;
  d.read_members();
  return d;
}

void ReadOnlyClipDocument::read_members() { clip_model::read_all(*this, *stored_); }

std::string ReadOnlyClipDocument::text() const { return json::pretty(*stored_) + "\n"; }

}  // namespace library
