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

// The members and the stored JSON, read and never changed here: a change is
// the engine's (its `edit` command), and the document is read again after it.
class ReadOnlyClipDocument : public clip_model::Document {
 public:
  // Reads the members of `document`, whatever its kind.
  static ReadOnlyClipDocument read(json::Value document);
  // The same over a document held elsewhere, which must outlive the result.
  static ReadOnlyClipDocument over(const json::Value& document);

  ReadOnlyClipDocument(ReadOnlyClipDocument&&) = default;
  ReadOnlyClipDocument& operator=(ReadOnlyClipDocument&&) = default;

  // The document as stored.
  const json::Value& json() const { return *stored_; }
  // The document's text as the engine stores it.
  std::string text() const;

 private:
  ReadOnlyClipDocument() = default;
  void read_members();
  std::unique_ptr<json::Value> owned_;
  const json::Value* stored_ = nullptr;
};

}  // namespace library
