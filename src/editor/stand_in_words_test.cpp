// The stand-in keeps every word of the clip in its caption track, cut out or
// not, so that a word taken out can still be found and put back after the
// document is read again; only what plays is ever shown.
#include <gtest/gtest.h>

#include "editing/edits.hpp"
#include "editor/captions.hpp"
#include "testing/engine_paths.hpp"
#include "testing/headless.hpp"
#include "testing/temp_dir.hpp"
#include "testing/clip_document.hpp"

namespace {

namespace fs = std::filesystem;
using editor::Json;

class StandInWords : public ::testing::Test {
 protected:
  void SetUp() override {
    // Five words, 400 ms apart; no recording is read by an edit.
    Json words = Json::array();
    for (int i = 0; i < 5; ++i) words.push_back({{"text", std::string(1, static_cast<char>('a' + i))}, {"start", 400 * i}, {"end", 400 * i + 300}});
    testing_support::write_text(dir.path() / "transcript.json", Json{{"segments", Json::array({Json{{"words", words}}})}}.dump());
    Json doc = Json::parse(R"({"version":7,"revision":0,"rank":1,"cover_path":"","recording":"rec.mp4",
      "source":{"span":{"start":0,"end":2000},"media":[],"width":320,"height":240,"edit":{"segments":[],"removals":[]}},
      "aspect_ratio":{"name":"9:16","width":9,"height":16},
      "frame":{"reframe":{"layout":"active_speaker","aspect_ratio":{"width":9,"height":16},"keyframes":[]}},
      "captions":{"enabled":true,"track":{"style":{"name":""},"phrases":[]},"word_edits":[],"boundaries":[],"highlights":[],
                  "look":{"words_per_caption":5},"corrections":[],"colors":[],"hidden":[]},
      "cover":{"at_ms":0},"metadata":{"title":"T","description":null,"hashtags":[]},"markers":[]})");
    doc["work_dir"] = dir.path().string();
    doc["output"] = (dir.path() / "clip.mp4").string();
    testing_support::write_text(spec, doc.dump());
  }

  // Applies the change, then reads the document back as the editor's view does.
  Json words_after(const Json& change) {
    auto edited = editing::apply_change(testing_support::engine_paths_under(dir.path() / "data"), spec,
                                        json::Value::parse(change.dump()));
    EXPECT_TRUE(edited) << (edited ? "" : edited.error().display());
    const Json view = Json::parse(editor::captions(testing_support::clip_document(Json::parse(testing_support::read_text(spec))), 0));
    Json out = Json::object();
    for (const auto& phrase : view["phrases"]) {
      const bool empty = phrase["range"]["start"] == phrase["range"]["end"];
      for (const auto& w : phrase["words"]) {
        // A phrase is all played or all cut out: a cut word never shows with played ones.
        EXPECT_EQ(w["range"]["start"] == w["range"]["end"], empty) << w.dump();
        out[w["text"].get<std::string>()] = {w["range"]["start"], w["range"]["end"], w["sourceRange"]["start"]};
      }
    }
    return out;
  }

  testing_support::TempDir dir;
  fs::path spec = dir.path() / "clip-1-9x16.spec.json";
};

// Each word as [clip start, clip end, recording start].
TEST_F(StandInWords, WordsCutOutStayAtTheirJoinAndComeBackWhenPutBack) {
  const struct {
    const char* doing;
    Json change;
    Json words;
  } steps[] = {
      {"cutting b and c", Json::parse(R"({"cuts":[{"start_ms":400,"end_ms":1100}]})"),
       Json::parse(R"({"a":[0,300,0],"b":[400,400,400],"c":[400,400,800],"d":[500,800,1200],"e":[900,1200,1600]})")},
      {"putting c back", Json::parse(R"({"cuts":[{"start_ms":400,"end_ms":700}]})"),
       Json::parse(R"({"a":[0,300,0],"b":[400,400,400],"c":[500,800,800],"d":[900,1200,1200],"e":[1300,1600,1600]})")},
      {"putting everything back", Json::parse(R"({"restore_cuts":true})"),
       Json::parse(R"({"a":[0,300,0],"b":[400,700,400],"c":[800,1100,800],"d":[1200,1500,1200],"e":[1600,1900,1600]})")},
      // A piece deleted from the timeline: its words wait where it was.
      {"deleting the middle piece",
       Json::parse(R"({"sequence":[{"media":null,"source_start_ms":0,"source_end_ms":700},
                                   {"media":null,"source_start_ms":1500,"source_end_ms":2000}]})"),
       Json::parse(R"({"a":[0,300,0],"b":[400,700,400],"c":[700,700,800],"d":[700,700,1200],"e":[800,1100,1600]})")},
  };
  for (const auto& step : steps) EXPECT_EQ(words_after(step.change), step.words) << step.doing;
  // The removals follow from the pieces, so "Put back" has something to put back.
  EXPECT_EQ(Json::parse(testing_support::read_text(spec))["source"]["edit"]["removals"],
            Json::parse(R"([{"range":{"start":700,"end":1500},"reason":"by_hand"}])"));
}

}  // namespace
