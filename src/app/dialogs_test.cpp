/*
 * Exercises the dialog code without showing a dialog: JSON arguments go in, and the asks, answers
 * and refusals that come out are compared. The last test follows a pick through to the asset
 * scope, with real files in a temporary folder, to see which paths then resolve.
 */
#include "app/dialogs.hpp"

#include <gtest/gtest.h>

#include "testing/temp_dir.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using json::Value;

// Each case pairs the buttons argument with the labels expected from it and the label that closing
// the dialog answers, which is the last one in every row.
TEST(Dialogs, MessageDialogButtonsFromPresetsAndCustomLabels) {
  struct Case {
    Value buttons;
    std::vector<std::string> labels;
    std::string dismissed;
  } cases[] = {
      {nullptr, {"Ok"}, "Ok"},
      {"Ok", {"Ok"}, "Ok"},
      {"OkCancel", {"Ok", "Cancel"}, "Cancel"},
      {"YesNo", {"Yes", "No"}, "No"},
      {"YesNoCancel", {"Yes", "No", "Cancel"}, "Cancel"},
      {{{"OkCustom", "Got it"}}, {"Got it"}, "Got it"},
      {{{"OkCancelCustom", {"Delete", "Keep"}}}, {"Delete", "Keep"}, "Keep"},
      {{{"YesNoCancelCustom", {"Save", "Discard", "Back"}}}, {"Save", "Discard", "Back"}, "Back"},
  };
  for (const auto& c : cases) {
    Value args{{"message", "Delete it?"}};
    // The null case leaves the key out altogether, so it covers missing buttons.
    if (!c.buttons.is_null()) args["buttons"] = c.buttons;
    auto ask = read_message_dialog(args);
    ASSERT_TRUE(ask) << c.buttons.dump() << ": " << ask.error();
    EXPECT_EQ(ask->buttons, c.labels) << c.buttons.dump();
    EXPECT_EQ(ask->dismissed, c.dismissed) << c.buttons.dump();
  }
}

TEST(Dialogs, MessageDialogArgumentsAreRead) {
  auto ask = read_message_dialog(Value{{"message", "Gone."}, {"title", "Project"}, {"kind", "warning"}});
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->message, "Gone.");
  EXPECT_EQ(ask->title, "Project");
  EXPECT_EQ(ask->kind, DialogKind::warning);
  // An explicit null for title or kind must read the same as leaving it out.
  auto plain = read_message_dialog(Value{{"message", "Gone."}, {"title", nullptr}, {"kind", nullptr}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->title, std::nullopt);
  EXPECT_EQ(plain->kind, DialogKind::info);

  // In order: no message, a message that is not text, an unknown kind, an unknown preset, one
  // label where the form needs two, and an unknown form.
  for (const Value& args : {Value::object(), Value{{"message", 1}}, Value{{"message", "x"}, {"kind", "loud"}},
                            Value{{"message", "x"}, {"buttons", "Maybe"}},
                            Value{{"message", "x"}, {"buttons", {{"OkCancelCustom", {"only one"}}}}},
                            Value{{"message", "x"}, {"buttons", {{"Other", "x"}}}}}) {
    auto refused = read_message_dialog(args);
    ASSERT_FALSE(refused) << args.dump();
    // The shared prefix shows that each refusal is reported as an argument error, whichever reader
    // found it.
    EXPECT_TRUE(refused.error().starts_with("invalid args `")) << refused.error();
  }
}

// Covers both directions: options read from the page, then picks turned into the answer sent back.
TEST(Dialogs, OpenDialogOptionsAndAnswers) {
  auto none = read_open_dialog(Value::object());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->multiple);
  EXPECT_FALSE(none->directory);

  // Leaves directory out, so reading must succeed with some options given and others defaulted.
  auto ask = read_open_dialog(Value::parse(
      R"({"options": {"multiple": true, "title": "Pick", "filters": [{"name": "Video", "extensions": ["mp4", "mov"]}]}})"));
  ASSERT_TRUE(ask) << ask.error();
  EXPECT_TRUE(ask->multiple);
  EXPECT_EQ(ask->title, "Pick");
  ASSERT_EQ(ask->filters.size(), 1u);
  EXPECT_EQ(ask->filters[0].extensions, (std::vector<std::string>{"mp4", "mov"}));
  // The text "yes" is not taken for a boolean; the whole ask is refused.
  EXPECT_FALSE(read_open_dialog(Value{{"options", {{"multiple", "yes"}}}}));

  // These paths need not exist, since the answer is made from their text alone.
  const std::vector<fs::path> two{"/a/b.mp4", "/c/d.mp4"};
  OpenDialogAsk single, several;
  several.multiple = true;
  EXPECT_EQ(open_dialog_answer(single, {}), Value(nullptr));
  // Several allowed but none picked still answers null, not an empty list.
  EXPECT_EQ(open_dialog_answer(several, {}), Value(nullptr));
  EXPECT_EQ(open_dialog_answer(single, {two[0]}), Value("/a/b.mp4"));
  EXPECT_EQ(open_dialog_answer(several, two), Value({"/a/b.mp4", "/c/d.mp4"}));
}

// All four files exist, so a refusal shows the limit of the grant and not a missing file.
TEST(Dialogs, APickGrantsTheFileOrTheFoldersOwnEntries) {
  testing_support::TempDir dir;
  for (const char* name : {"picked.mp4", "beside.mp4", "folder/inside.mp4", "folder/deeper/below.mp4"})
    testing_support::write_text(dir.path() / name, "x");
  // One scope takes both grants, which shows that the folder's grant leaves the earlier file grant
  // in place.
  asset::Scope scope;
  OpenDialogAsk file_ask;
  grant_picked(file_ask, {dir.path() / "picked.mp4"}, scope);
  OpenDialogAsk folder_ask;
  folder_ask.directory = true;
  grant_picked(folder_ask, {dir.path() / "folder"}, scope);

  for (const char* allowed : {"picked.mp4", "folder/inside.mp4"})
    EXPECT_TRUE(scope.resolve((dir.path() / allowed).string())) << allowed;
  // A picked file does not open its neighbour, and a picked folder does not open its subfolders.
  for (const char* refused : {"beside.mp4", "folder/deeper/below.mp4"})
    EXPECT_FALSE(scope.resolve((dir.path() / refused).string())) << refused;
}

}  // namespace
}  // namespace app
