// The template and brand-kit commands on a fresh application data folder.
#include <gtest/gtest.h>

#include <fstream>

#include <string>

#include "repository/media_kind.hpp"
#include "brand/kits.hpp"
#include "brand/templates.hpp"
#include "testing/call_command.hpp"
#include "testing/brand_files.hpp"
#include "util/uuid.hpp"

namespace {

namespace fs = std::filesystem;
using brand::testing::bytes_of;
using brand::testing::Media;
using brand::testing::padded_copy;
using brand::testing::sized_file;
using json::Value;

constexpr std::string_view kRefused = "";  // the store's sentence, said as it is

// GoogleTest builds a new fixture object for each test, so no test sees the templates or kits
// another one saved. Within a test all calls share one host and one data folder, which is how a
// later call can check what an earlier one left behind.
class BrandCommands : public ::testing::Test {
 protected:
  fs::path data() const { return dir.path() / "data"; }

  // Through the command table, as the page calls it.
  json::Answer call(std::string_view command, const Value& args) {
    // The host is made at the first call and then kept, so state written by one command is read
    // back by the same running host.
    if (!host) host.emplace(data());
    return host->call(command, args);
  }

  // A failed command is recorded as a test failure and answered with a null value, so the test
  // runs on. The error is streamed only when the expectation fails, and so is never asked of a
  // good answer.
  Value ok(std::string_view command, const Value& args) {
    auto answer = call(command, args);
    EXPECT_TRUE(answer) << answer.error();
    return answer ? *answer : Value();
  }

  // The mirror of `ok`: a command that unexpectedly succeeds fails the test, prints what it
  // answered and gives an empty text.
  std::string refusal(std::string_view command, const Value& args) {
    auto answer = call(command, args);
    EXPECT_FALSE(answer) << answer->dump();
    return answer ? std::string() : answer.error();
  }

  // Keeps the order of the page, so comparing with this list checks the sorting along with which
  // items matched.
  static std::vector<std::string> names(const Value& page) {
    std::vector<std::string> out;
    for (const auto& item : page["assets"]) out.push_back(item["name"]);
    return out;
  }

  testing_support::TempDir dir;
  // Declared after `dir` and so destroyed before it: the host is gone by the time the folder it
  // works in is given up.
  std::optional<testing_support::AppHost> host;
};

TEST_F(BrandCommands, BuiltInTemplatesListSearchAndFilter) {
  // The unfiltered page serves as the reference for the cases below that must not filter at all.
  const auto all = ok("list_templates", Value::object());
  EXPECT_EQ(all["assets"].size(), 8u);
  EXPECT_EQ(all["counts"]["all"], 8);
  EXPECT_EQ(all["next_cursor"], nullptr);

  struct Case {
    Value args;
    std::vector<std::string> names;
  };
  // A query is trimmed and ignores case, so "  SOCIAL " finds "Bold Social" alone. The category
  // "social" also brings "Motivational", whose name lacks the word, and "all" filters nothing.
  // Query and category together must both match, which leaves one name for "o" in "marketing".
  const std::vector<Case> cases = {
      // Spaces only send no query, empty texts no parameter at all.
      {{{"query", "   "}, {"cursor", ""}, {"category", ""}}, names(all)},
      {{{"query", "  SOCIAL "}}, {"Bold Social"}},
      {{{"category", "social"}}, {"Bold Social", "Motivational"}},
      {{{"category", "all"}, {"query", nullptr}}, names(all)},
      {{{"query", "o"}, {"category", "marketing"}}, {"YouTube Shorts"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(ok("list_templates", c.args)), c.names) << c.args;
  // The count under "all" follows the query: 1 here, against 8 without one.
  EXPECT_EQ(ok("list_templates", {{"query", " social"}})["counts"]["all"], 1);
}

TEST_F(BrandCommands, BuiltInTemplatesStayAsSeeded) {
  // Taken before the refused save and delete, so that the comparison after them shows neither left
  // a trace.
  const auto before = ok("show_template", {{"template", "cinematic"}});
  EXPECT_EQ(before["template"]["built_in"], true);
  EXPECT_EQ(before["related"], Value::array());
  EXPECT_EQ(refusal("save_template", {{"template", "cinematic"}, {"fields", {{"name", "Mine"}}}}),
            std::string(kRefused) + "Built-in templates cannot be changed. Duplicate it first.");
  EXPECT_EQ(refusal("delete_template", {{"template", "cinematic"}}),
            std::string(kRefused) + "Built-in templates cannot be deleted.");
  EXPECT_EQ(ok("show_template", {{"template", "cinematic"}}), before);
  EXPECT_EQ(ok("list_templates", Value::object())["assets"].size(), 8u);
}

TEST_F(BrandCommands, NewTemplateShowsSavesAndDeletes) {
  // A null id asks for a new template, and the store makes up the id, which has to be a UUID. The
  // options hold just the two fields that were sent.
  const auto made = ok("save_template", {{"template", nullptr}, {"fields", {{"name", "Talks"}, {"category", "talk"}}}});
  const std::string id = made["template"]["id"];
  ASSERT_TRUE(util::Uuid::parse(id)) << id;
  EXPECT_EQ(made["template"]["options"], (Value{{"category", "talk"}, {"name", "Talks"}}));

  const auto saved = ok("save_template", {{"template", id}, {"fields", {{"name", "Long talks"}}}});
  EXPECT_EQ(saved["template"]["name"], "Long talks");
  // Reading the template back must give the same document the save answered, so a caller may use
  // the save's answer without asking again.
  EXPECT_EQ(ok("show_template", {{"template", id}})["template"], saved["template"]);
  EXPECT_EQ(ok("list_templates", {{"category", "talk"}})["assets"].size(), 1u);
  // With no "template" key the save is for a new one, and a name of spaces alone counts as no
  // name.
  EXPECT_EQ(refusal("save_template", {{"fields", {{"name", " "}}}}),
            std::string(kRefused) + "Enter a name of at most 120 characters.");

  EXPECT_EQ(ok("delete_template", {{"template", id}}), (Value{{"deleted", true}}));
  EXPECT_EQ(refusal("show_template", {{"template", id}}), std::string(kRefused) + "The local item was not found.");
  // Deleting what is gone, or what never was, names nothing.
  for (const std::string& gone : {id, std::string("never-saved"), util::Uuid::random_v4().to_string()})
    EXPECT_EQ(refusal("delete_template", {{"template", gone}}), std::string(kRefused) + "The local item was not found.")
        << gone;
  // Back to the eight built-in templates: the refused save with the blank name created nothing,
  // and the deleted template is no longer listed.
  EXPECT_EQ(ok("list_templates", Value::object())["assets"].size(), 8u);
}

// The store reads an item only up to its next "/": such an id must not
// reach the template named by what comes before it.
TEST_F(BrandCommands, AnIdHoldingASlashNamesNoTemplate) {
  // Unlike a null id, an id chosen by the caller is kept: saving under "mine", which does not
  // exist yet, creates it. The slash cases below need it as the item they could wrongly reach.
  const auto mine = ok("save_template", {{"template", "mine"}, {"fields", {{"name", "Mine"}}}});
  const std::string not_found = std::string(kRefused) + "The local item was not found.";
  EXPECT_EQ(refusal("show_template", {{"template", "mine/x"}}), not_found);
  EXPECT_EQ(refusal("save_template", {{"template", "mine/x"}, {"fields", {{"name", "Other"}}}}), not_found);
  EXPECT_EQ(refusal("delete_template", {{"template", "mine/x"}}), not_found);
  // After the refused read, save and delete the template must be just as first saved, still named
  // "Mine" and not "Other".
  EXPECT_EQ(ok("show_template", {{"template", "mine"}})["template"], mine["template"]);
}

TEST_F(BrandCommands, KitWithFiles) {
  const auto& media = Media::get();
  const auto kit = ok("save_brand_kit", {{"kit", nullptr},
                                              {"fields", {{"name", "Studio"}, {"highlight", " #ff0000 "}}},
                                              {"logo", media.logo().string()},
                                              {"music", media.music().string()}});
  // What a new kit holds when only a name, a highlight and two files are given. The highlight was
  // sent as " #ff0000 " and is stored trimmed, and the file names come from the files chosen.
  const std::vector<std::pair<std::string, Value>> defaults = {
      {"is_default", false},  {"caption_style", nullptr}, {"text", nullptr},        {"outline", nullptr},
      {"uppercase", nullptr}, {"scale", nullptr},         {"logo_corner", "top_right"}, {"logo_scale", 0.12},
      {"logo_opacity", 1.0},  {"music_gain", -18.0},      {"ducking", true},        {"hook_card", false},
      {"hook_seconds", 2.0},  {"projects_count", 0},      {"highlight", "#ff0000"}, {"has_music", true},
      {"logo_name", "logo.png"}, {"music_name", "music.m4a"},
  };
  for (const auto& [key, value] : defaults) EXPECT_EQ(kit[key], value) << key;
  // Checks the kind of number as well as its value: a count has to be an integer and a scale a
  // float.
  EXPECT_TRUE(kit["projects_count"].is_number_integer());
  EXPECT_TRUE(kit["logo_scale"].is_number_float());
  EXPECT_EQ(kit["logo_url"], kit["logo_path"]);
  for (const auto& [kind, original] : {std::pair{"logo", media.logo()}, std::pair{"music", media.music()}}) {
    const fs::path copy = kit[std::string(kind) + "_path"].get<std::string>();
    // Each file is copied into a folder named by its own uuid, under local/assets of the data
    // folder, so the kit does not depend on the original staying where it was.
    EXPECT_EQ(copy.parent_path(), data() / "local" / "assets" / kit[std::string(kind) + "_uuid"].get<std::string>());
    EXPECT_EQ(bytes_of(copy), bytes_of(original)) << kind;
  }
  const std::uint64_t id = kit["id"];
  // The single read, the choices and the listed page must all give the same document as the save
  // did. The blank query and null cursor on the page count as not given.
  EXPECT_EQ(ok("show_brand_kit", {{"kit", id}})["kit"], kit);
  EXPECT_EQ(ok("list_brand_kit_choices", Value::object())["kits"], Value::array({kit}));
  const auto page = ok("list_brand_kits", {{"query", "   "}, {"cursor", nullptr}});
  EXPECT_EQ(page["assets"], Value::array({kit}));
  // The limits are in units of 1024 bytes: 4096 for a logo is 4,194,304 bytes, the size that
  // KitFilesRefused tests from both sides.
  EXPECT_EQ(page["limits"], (Value{{"logo_kb", 4096}, {"music_kb", 40960}}));

  // No files given: only the fields change.
  const auto renamed = ok("save_brand_kit",
                          {{"kit", id}, {"fields", {{"name", "Studio B"}}}, {"logo", nullptr}, {"music", nullptr}});
  EXPECT_EQ(renamed["name"], "Studio B");
  for (const char* key : {"logo_uuid", "logo_path", "music_uuid", "music_path", "has_music"})
    EXPECT_EQ(renamed[key], kit[key]) << key;

  // Removing the logo wins over a new one in the same save.
  const auto cleared = ok("save_brand_kit", {{"kit", id},
                                                  {"fields", {{"name", "Studio B"}, {"remove_logo", true}}},
                                                  {"logo", media.logo().string()}});
  for (const char* key : {"logo_uuid", "logo_name", "logo_path", "logo_url"}) EXPECT_EQ(cleared[key], nullptr) << key;
  // Removing the logo touches the logo alone; the music saved with the kit keeps its uuid.
  EXPECT_EQ(cleared["music_uuid"], kit["music_uuid"]);

  EXPECT_EQ(ok("delete_brand_kit", {{"kit", id}}), (Value{{"deleted", true}}));
  EXPECT_EQ(refusal("show_brand_kit", {{"kit", id}}), std::string(kRefused) + "The local item was not found.");
  // Deleting a kit a second time succeeds again, whereas a template that is gone is refused with
  // "not found".
  EXPECT_EQ(ok("delete_brand_kit", {{"kit", id}}), (Value{{"deleted", true}}));
  EXPECT_TRUE(fs::exists(kit["music_path"].get<std::string>())) << "a deleted kit's files stay";
}

TEST_F(BrandCommands, KitFilesRefused) {
  const auto kit = ok("save_brand_kit", {{"fields", {{"name", "Plain"}}}});
  const std::uint64_t id = kit["id"];
  // One file exactly at the limit of 4 * 1024 * 1024 bytes and one a single byte over it, to show
  // that the limit itself is still allowed.
  const auto at_limit = padded_copy(Media::get().logo(), dir / "in/exact.png", 4'194'304);
  const auto over_limit = padded_copy(Media::get().logo(), dir / "in/over.png", 4'194'305);
  struct Case {
    const char* kind;
    std::string path;
    std::string refusal;
  };
  // The refusals come from different steps. The oversized logo and the missing music pass
  // `kit_file_fault` and are refused by the store; the relative, empty and NUL-holding paths are
  // refused as paths. The last one needs an explicit length of 5, as a plain literal would end at
  // its NUL.
  const std::vector<Case> cases = {
      {"logo", over_limit.string(), "That picture is too large for a kit's logo: it may be at most 4 MB. Choose a smaller one."},
      {"music", (dir / "in/missing.m4a").string(), "That file isn't there any more. Choose it again."},
      {"logo", "logo.png", "Choose a file."},
      {"music", "", "Choose a file."},
      {"logo", at_limit.string() + std::string("\0.png", 5), "Choose a file."},
  };
  for (const auto& c : cases) {
    // Every refused save also carries a new name, so finding the kit unchanged afterwards proves
    // that fields are not saved when the file is refused.
    EXPECT_EQ(refusal("save_brand_kit", {{"kit", id}, {"fields", {{"name", "Changed"}}}, {c.kind, c.path}}),
              std::string(kRefused) + c.refusal)
        << c.path;
    EXPECT_EQ(ok("show_brand_kit", {{"kit", id}})["kit"], kit) << "the kit changed on " << c.path;
  }
  const auto taken = ok("save_brand_kit", {{"kit", id}, {"fields", Value::object()}, {"logo", at_limit.string()}});
  EXPECT_EQ(bytes_of(taken["logo_path"].get<std::string>()), bytes_of(at_limit));
}

TEST(KitPictures, Heads) {
  struct Case {
    const char* what;
    std::string head;
    bool picture;
  };
  // Heads that contain NUL bytes are built with their length of 12, or the text would stop at the
  // first NUL. RIFF opens both WebP pictures and WAV sounds, so the four letters at offset 8 have
  // to decide.
  const std::vector<Case> cases = {
      {"PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\r", 12), true},
      {"JPEG", "\xff\xd8\xff\xe0", true},
      {"GIF", "GIF89a", true},
      {"WebP", std::string("RIFF\x10\0\0\0WEBP", 12), true},
      {"a WAV sound in RIFF", std::string("RIFF\x10\0\0\0WAVE", 12), false},
      {"text", "just some notes", false},
      {"a PNG signature cut short", "\x89PNG\r\n", false},
      {"nothing", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(repository::is_picture(c.head), c.picture) << c.what;
}

TEST_F(BrandCommands, KitFilesCheckedByWhatTheyHold) {
  const auto& media = Media::get();
  const auto kit = ok("save_brand_kit", {{"fields", {{"name", "Plain"}}}});
  const std::uint64_t id = kit["id"];
  const fs::path notes = dir / "in/notes.txt";
  testing_support::write_text(notes, "a shopping list, not a picture\n");
  // The same 31 bytes of text under a picture's and a sound's extension, padded to 40, so a check
  // that went by the name would wrongly take them.
  const fs::path named_png = padded_copy(notes, dir / "in/notes.png", 40);
  const fs::path named_mp3 = padded_copy(notes, dir / "in/notes.mp3", 40);
  // A whole picture with bytes after its end, which the imports refuse.
  const fs::path trailing = dir / "in/trailing.png";
  // `copy_file` makes no folders: "in" has to exist already from the files written above.
  fs::copy_file(media.logo(), trailing);
  std::ofstream(trailing, std::ios::binary | std::ios::app) << "and then some bytes that are no picture";
  struct Case {
    const char* kind;
    fs::path file;
    std::string refusal;  // empty: taken
  };
  // trailing.png starts with the bytes of a good logo, so its head passes and only drawing it with
  // ffmpeg finds the fault. The last two rows are the same files that the rows above refuse in the
  // other slot, now each in its own.
  const std::vector<Case> cases = {
      {"logo", notes, "\u201cnotes.txt\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark."},
      {"logo", named_png, "\u201cnotes.png\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark."},
      {"logo", media.music(), "\u201cmusic.m4a\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark."},
      {"logo", trailing, "\u201ctrailing.png\u201d is not a picture. Choose a PNG, JPEG or WebP image for the watermark."},
      {"music", named_mp3, "\u201cnotes.mp3\u201d has no sound in it. Choose an MP3, WAV, M4A or AAC file for the music bed."},
      {"music", media.logo(), "\u201clogo.png\u201d has no sound in it. Choose an MP3, WAV, M4A or AAC file for the music bed."},
      {"logo", media.logo(), ""},
      {"music", media.music(), ""},
  };
  for (const auto& c : cases) {
    const Value args = {{"kit", id}, {"fields", Value::object()}, {c.kind, c.file.string()}};
    if (c.refusal.empty()) {
      EXPECT_EQ(ok("save_brand_kit", args)[std::string(c.kind) + "_name"], c.file.filename().string());
      continue;
    }
    // Compared without `kRefused`, because `save_brand_kit` returns the sentence of
    // `kit_file_fault` as it is, before the store is opened.
    EXPECT_EQ(refusal("save_brand_kit", args), c.refusal) << c.file;
  }
}

}  // namespace
