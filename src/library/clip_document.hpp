#pragma once
// A proposed clip's document (its spec file) as the application reads it.
// The engine writes the document; here it is the stored JSON, kept whole in
// its stored order, with its members read once from it by the model the
// engine holds too (src/clip_model/document.hpp).
#include <memory>
#include <string>
#include <string_view>

#include "clip_model/document.hpp"
#include "json/value.hpp"
#include "util/failure.hpp"

namespace library {

// What the page is told when a clip's document is missing or damaged; the
// path and the reader's own words go to the log.
inline constexpr std::string_view kDocumentMissing =
    "This clip's document is missing, so the clip can't be opened or changed. Run the project again to make it "
    "afresh.";
inline constexpr std::string_view kDocumentDamaged = util::kDamagedDocument;

class ClipDocument : public clip_model::Document {
 public:
  // Reads the members of `document`, whatever its kind.
  static ClipDocument read(json::Value document);
  // The same over a document held elsewhere, which must outlive the result.
  static ClipDocument over(const json::Value& document);

  ClipDocument(ClipDocument&&) = default;
  ClipDocument& operator=(ClipDocument&&) = default;

  // The document as stored.
  const json::Value& json() const { return *stored_; }
  // The document's text as the engine stores it.
  std::string text() const;

 private:
  ClipDocument() = default;
  void read_members();
  std::unique_ptr<json::Value> owned_;
  const json::Value* stored_ = nullptr;
};

}  // namespace library
