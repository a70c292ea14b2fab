// The clip document as the application holds it, read only: the shared document the engine's tests build
// (testdata/clip_document/every_field.spec.json) written back unchanged, and read where the engine
// writes it. Its members' readings are the model's (src/clip_model/).
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/clip_files.hpp"
#include "json/parse.hpp"
#include "library/clip_document.hpp"
#include "testing/temp_dir.hpp"

namespace {

using json::Value;
using library::ReadOnlyClipDocument;

std::string shared_text() {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  return testing_support::read_text(std::string(data ? data : "testdata") + "/clip_document/every_field.spec.json");
}

ReadOnlyClipDocument read_text(const std::string& text) {
  auto value = json::parse(text);
  return ReadOnlyClipDocument::read(value ? std::move(*value) : Value());
}

TEST(ClipDocumentShared, ReadingThenWritingGivesTheStoredTextBack) {
  const std::string text = shared_text();
  const ReadOnlyClipDocument d = read_text(text);
  EXPECT_EQ(d.text(), text);
  // Members in their stored order, not sorted: the engine's digest hashes them in that order.
  const auto& keys = d.json().items();
  ASSERT_NE(keys.begin(), keys.end());
  EXPECT_EQ(keys.begin().key(), "version");
}

// The members are read where the engine writes them: the digest under the engine's own key.
TEST(ClipDocumentShared, TheDigestIsReadUnderTheEnginesKey) {
  const ReadOnlyClipDocument d = ReadOnlyClipDocument::read(Value{{std::string(engine::kRenderDigest), "abc"}});
  EXPECT_EQ(d.render_digest.value_or("<none>"), "abc");
}

}  // namespace
