// The clip document as the engine holds it: the stored JSON kept as it is and
// read again after a change, and the engine's own readings of members kept as
// stored. Every member's reading is the model's (src/clip_model/).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "clip/clip_document.hpp"
#include "drawing/looks.hpp"
#include "json/parse.hpp"
#include "util/atomic_file.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using tolvo::ClipDocument;

Value fixture() {
  const char* data = std::getenv("TOLVO_TEST_DATA");
  auto text = util::read_file(fs::path(data ? data : "testdata") / "clip_document" / "every_field.spec.json");
  if (!text) return nullptr;
  auto value = json::parse(*text);
  return value ? *value : Value(nullptr);
}

template <class T>
std::string shown(const std::optional<T>& v) {
  if (!v) return "none";
  if constexpr (std::is_same_v<T, std::string>) return *v;
  else return fmt::format("{}", *v);
}
std::string shown(bool v) { return v ? "true" : "false"; }

TEST(ClipDocumentFields, TheStoredDocumentIsKeptAsItIsAndAChangeReadsItAgain) {
  const Value stored = fixture();
  ASSERT_TRUE(stored.is_object());
  ClipDocument d(stored);
  EXPECT_EQ(d.json().dump(), stored.dump()) << "read and written again, the members keep their stored order";
  d.add_overlay({{"kind", {{"kind", "image"}, {"path", "/kit/logo.png"}}}, {"opacity", 0.5}});
  ASSERT_EQ(d.overlays.size(), 2u);
  EXPECT_EQ(shown(d.overlays[1].path), "/kit/logo.png");
  EXPECT_EQ(shown(d.overlays[1].opacity), "0.5");
  Value expected = stored;
  expected["overlays"].push_back(d.json()["overlays"][1]);
  EXPECT_EQ(d.json().dump(), expected.dump());
  ClipDocument bare(Value::object());
  bare.add_overlay({{"opacity", 1}});
  EXPECT_TRUE(bare.has_overlays);
  EXPECT_EQ(bare.json().dump(), R"({"overlays":[{"opacity":1}]})");
}

// The engine's own readings of members the model keeps as stored.
TEST(ClipDocumentFields, APieceIsOfTheRecordingAndHasATransitionOnlyAsItsStoredMembersSay) {
  struct Case {
    const char* piece;
    std::string want;  // of the recording, transition length
  } cases[] = {
      {R"({})", "true 0"},
      {R"({"media": null, "transition": {"kind": "fade", "ms": 400}})", "true 400"},
      {R"({"media": {"path": "/b.mp4"}, "transition": "fade"})", "false 0"},
      {R"({"media": "/b.mp4", "transition": {"kind": 3, "ms": "400"}})", "false 0"},
      {R"({"transition": {"ms": -20}})", "true 0"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.piece);
    ASSERT_TRUE(v) << c.piece;
    const auto piece = clip_model::segment_of(*v);
    EXPECT_EQ(shown(tolvo::of_recording(piece)) + " " + std::to_string(tolvo::transition_ms(piece)), c.want) << c.piece;
  }
}

}  // namespace
