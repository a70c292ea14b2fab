// Tracking targets and their content keys, the request and answer paths, the
// tracker model check and the registry, without the engine.
#include <gtest/gtest.h>

#include <thread>

#include "editing/track.hpp"
#include "engine/protocol.hpp"
#include "build_paths.hpp"
#include "following/tracking.hpp"
#include "job_model/models.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using json::Value;
using following::TrackingAsk;

// A refused ask is reported as a failure with its JSON and the reader's error, and the test then
// goes on with an empty ask. Callers that index the targets without checking the size rely on the
// read having worked.
TrackingAsk ask_of(const Value& v) {
  auto read = following::read_ask(v);
  EXPECT_TRUE(read) << v.dump() << ": " << (read ? "" : read.error());
  return read.value_or(TrackingAsk{});
}

// "corrected" is written out even when false. Reading treats it as a defaulted field, so leaving
// it out means the same.
Value anchor(std::uint64_t at, double x, double y, double w, double h, bool corrected = false) {
  return {{"source_ms", at}, {"x", x}, {"y", y}, {"width", w}, {"height", h}, {"corrected", corrected}};
}

// Works on its own copy, so the value passed in stays as it was; an existing key is replaced and a
// new one is added.
Value with(Value v, const std::string& key, Value value) {
  v[key] = std::move(value);
  return v;
}

// The range is fixed at 1000 to 5000 because the expected texts below spell those numbers out.
Value one_target(Value anchors, std::string kind = "object") {
  return {{"range", {{"start_ms", 1000}, {"end_ms", 5000}}},
          {"targets", Value::array({{{"kind", kind}, {"anchors", std::move(anchors)}}})}};
}

// A target's key is the digest of a text holding its anchors, kind, the ask's range and a schema
// number. The target handed out carries the key but neither range nor schema.
TEST(TrackingTargets, IdentityTextAndKey) {
  const auto targets = following::targets_for(ask_of(one_target(Value::array({anchor(1500, 0.25, 0.1, 0.5, 0.75)}))));
  ASSERT_EQ(targets.size(), 1u);
  // Written by hand rather than built with canonical_text, so a change in key order, number form
  // or field names fails here instead of quietly giving targets new keys.
  const std::string identity =
      R"({"anchors":[{"corrected":false,"rect":{"height":0.75,"width":0.5,"x":0.25,"y":0.1},"source_ms":1500}],)"
      R"("kind":"object","range":[1000,5000],"schema":1})";
  EXPECT_EQ(targets[0]["key"], models::sha256_hex(identity));
  EXPECT_EQ(following::canonical_text(targets[0]),
            R"({"anchors":[{"corrected":false,"rect":{"height":0.75,"width":0.5,"x":0.25,"y":0.1},"source_ms":1500}],)"
            R"("key":")" + models::sha256_hex(identity) + R"(","kind":"object"})");
}

// Number forms feed the digest, so they must not drift. Small values turn to exponents between
// 0.00001 and 0.000001, large ones have done so by 1e16, and whole doubles keep ".0" while the
// integer 3 stays "3".
TEST(TrackingTargets, NumbersAsTheKeyWritesThem) {
  struct Case {
    Value value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {0.0, "0.0"},       {1.0, "1.0"},         {0.000001, "1e-6"},     {0.00001, "0.00001"},    {-0.5, "-0.5"},
      {123.25, "123.25"}, {1e16, "1e16"},       {1.5e17, "1.5e17"},     {1234567.0, "1234567.0"}, {Value(3), "3"},
      {"a\"\\\n\x01", R"("a\"\\\n\u0001")"}, {Value::array({true, nullptr}), "[true,null]"},
  };
  for (const auto& c : cases) EXPECT_EQ(following::canonical_text(c.value), c.text) << c.value.dump();

  // Integers in a box become doubles; six decimal places.
  auto targets = following::targets_for(
      ask_of(one_target(Value::array({{{"source_ms", 1}, {"x", 0}, {"y", 1}, {"width", 0.12345678}, {"height", 1}}}))));
  // The width 0.12345678 is rounded to 0.123457, and the whole numbers gain ".0" because the
  // anchor's fields are doubles.
  EXPECT_EQ(following::canonical_text(targets[0]["anchors"][0]["rect"]),
            R"({"height":1.0,"width":0.123457,"x":0.0,"y":1.0})");
}

// Covers what a key depends on: anchors are sorted before hashing, and both a target's own content
// and the ask's range count. It also covers the JSON shapes an ask may take.
TEST(TrackingTargets, OrderKeysAndRefusals) {
  const Value anchors = Value::array({anchor(3000, 0.1, 0.1, 0.2, 0.2), anchor(2000, 0.3, 0.3, 0.2, 0.2, true),
                                      anchor(2000, 0.4, 0.4, 0.2, 0.2, false)});
  Value ask = one_target(anchors);
  ask["targets"].push_back({{"kind", "face"}, {"anchors", Value::array()}});
  const auto first = following::targets_for(ask_of(ask));
  ASSERT_EQ(first.size(), 2u);
  // Sorted by time, then uncorrected before corrected.
  EXPECT_EQ(first[0]["anchors"][0]["rect"]["x"], 0.4);
  // Both anchors at 2000 come before the one at 3000. The corrected one with x 0.3 was given ahead
  // of the uncorrected 0.4, yet ends up behind it.
  EXPECT_EQ(first[0]["anchors"][1]["rect"]["x"], 0.3);
  EXPECT_EQ(first[0]["anchors"][2]["source_ms"], 3000);
  EXPECT_EQ(first[1]["anchors"], Value::array());
  // The same ask has to give the same targets again, since the key names the answer file.
  EXPECT_EQ(first, following::targets_for(ask_of(ask)));

  // Changing one anchor of the first target gives that target a new key and leaves the second
  // target's key alone.
  Value flipped = ask;
  flipped["targets"][0]["anchors"][0]["corrected"] = true;
  const auto second = following::targets_for(ask_of(flipped));
  EXPECT_NE(second[0]["key"], first[0]["key"]);
  EXPECT_EQ(second[1]["key"], first[1]["key"]);
  Value other_range = ask;
  other_range["range"]["end_ms"] = 5001;
  // The range is part of each identity, so one millisecond more changes even the key of the target
  // that has no anchors.
  EXPECT_NE(following::targets_for(ask_of(other_range))[1]["key"], first[1]["key"]);

  // Array forms, an anchor of five elements included.
  auto arrays = following::read_ask(Value::array(
      {Value::array({1000, 5000}), Value::array({Value::array({"object", Value::array({Value::array({1500, 0.25, 0.1, 0.5, 0.75})})})})}));
  // Array elements fill the fields in their declared order. Five elements leave "corrected" at
  // false, which gives the same key as the object form.
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(following::targets_for(*arrays)[0]["key"],
            following::targets_for(ask_of(one_target(Value::array({anchor(1500, 0.25, 0.1, 0.5, 0.75)}))))[0]["key"]);

  // An unknown key is refused at each level: ask, range, target and anchor. A negative time, a
  // fractional time and missing targets are refused as well.
  for (const Value& bad : {Value{{"range", {{"start_ms", 0}, {"end_ms", 1}}}, {"targets", Value::array()}, {"label", 1}},
                           Value{{"range", {{"start_ms", 0}, {"end_ms", 1}, {"extra", 1}}}, {"targets", Value::array()}},
                           with(one_target(Value::array()), "targets",
                                Value::array({{{"kind", "x"}, {"anchors", Value::array()}, {"label", "a"}}})),
                           one_target(Value::array({with(anchor(1, 0, 0, 1, 1), "note", 1)})),
                           one_target(Value::array({with(anchor(1, 0, 0, 1, 1), "source_ms", -1)})),
                           one_target(Value::array({with(anchor(1, 0, 0, 1, 1), "source_ms", 1.5)})),
                           Value{{"range", {{"start_ms", 0}, {"end_ms", 1}}}}})
    EXPECT_FALSE(following::read_ask(bad)) << bad.dump();
}

TEST(TrackingFiles, AnswerPathsAndRequest) {
  const std::string key(64, 'a');
  EXPECT_EQ(following::answer_path("/w", key), fs::path("/w/follow") / (key + ".json"));
  EXPECT_FALSE(following::answer_path("/w", std::string(63, 'a')));
  EXPECT_FALSE(following::answer_path("/w", std::string(64, 'A')));
  EXPECT_FALSE(following::answer_path("/w", std::string(63, 'a') + "g"));
  // This key has the right length, 3 + 61 = 64, so its characters alone must refuse it; otherwise
  // the path could climb out of the follow folder.
  EXPECT_FALSE(following::answer_path("/w", "../" + std::string(61, 'a')));

  const auto ask = ask_of(one_target(Value::array()));
  EXPECT_EQ(following::canonical_text(following::request_for(ask, {Value{{"key", "k"}}})),
            R"({"range":{"end_ms":5000,"start_ms":1000},"schema":1,"targets":[{"key":"k"}]})");

  // The 0 given last comes out as "--threads 1": the argument is never below one here.
  const editing::Tracking run{"/w/c.spec.json", "/w", "/w/follow/requests/r.json", 0};
  EXPECT_EQ(run.arguments(), (std::vector<std::string>{"track", "/w/c.spec.json", "--request", "/w/follow/requests/r.json",
                                                       "--work-dir", "/w", "--threads", "1", "--exit-with-parent",
                                                       "--format", "json"}));
  // Halves round down: 10 gives 5 and 3 gives 1. One processor would give 0 and is raised to 1.
  EXPECT_EQ(following::tracking_threads(10), 5u);
  EXPECT_EQ(following::tracking_threads(3), 1u);
  EXPECT_EQ(following::tracking_threads(1), 1u);
  EXPECT_EQ(following::tracking_threads(std::nullopt), 2u);
  // The count depends on the machine, so only a lower bound is checked; an unknown count becomes 0
  // and fails.
  EXPECT_GE(following::offered_processors().value_or(0), 1u);
}

// Keeps the shipped copy and the models folder apart under one temporary directory, so each test
// starts with nothing installed.
class TrackerModel : public ::testing::Test {
 protected:
  // Copies the real model from the source tree, overwriting an earlier copy so that it can be
  // called again.
  fs::path shipped() const {
    const fs::path copy = dir.path() / "resources" / "subject-tracker.onnx";
    fs::create_directories(copy.parent_path());
    fs::copy_file(fs::path(TOLVO_SOURCE_DIR) / "tools/engine/tracker/subject-tracker.onnx", copy, fs::copy_options::overwrite_existing);
    return copy;
  }
  // The fixture does not create this folder, so an installation has to cope with its absence.
  fs::path models() const { return dir.path() / "data" / "models"; }
  testing_support::TempDir dir;
};

// The steps build on each other: the refusals need an empty models folder, and the last two need
// the model that the threads installed.
TEST_F(TrackerModel, InstalledFromTheShippedCopyOnlyWhenNeeded) {
  const fs::path copy = shipped();
  // Ties the model in the source tree to the built-in digest; replacing one without the other
  // fails here.
  EXPECT_EQ(models::sha256_hex(testing_support::read_text(copy)), following::expected_tracker_digest());

  // Nothing shipped, nothing there.
  EXPECT_EQ(following::require_tracker(models(), std::nullopt).error(), following::kTrackerMissing);
  // A copy whose digest differs installs nothing.
  const fs::path wrong = dir.path() / "wrong.onnx";
  testing_support::write_text(wrong, "not the tracker");
  EXPECT_EQ(following::require_tracker(models(), wrong).error(), following::kTrackerMissing);
  EXPECT_FALSE(fs::exists(models() / "subject-tracker.onnx"));

  // Many trackings at once install the one model whole.
  std::vector<std::thread> threads;
  // Atomic because eight threads may count at once; it is read only after all of them have been
  // joined.
  std::atomic<int> failed = 0;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      if (!following::require_tracker(models(), copy)) ++failed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(models::is_published(models() / "subject-tracker.onnx", following::expected_tracker_digest()));
  // The partial file must be gone once the installations are over.
  EXPECT_FALSE(fs::exists(models() / "subject-tracker.onnx.partial"));

  // With a valid model in place the shipped copy is not read at all.
  EXPECT_TRUE(following::require_tracker(models(), dir.path() / "missing.onnx"));
  // A damaged model is repaired from the copy.
  testing_support::write_text(models() / "subject-tracker.onnx", "damaged");
  EXPECT_TRUE(following::require_tracker(models(), copy));
  EXPECT_TRUE(models::is_published(models() / "subject-tracker.onnx", following::expected_tracker_digest()));
}

// The child type can be a plain int because stop requests never touch it.
TEST(TrackingRegistry, StopRequests) {
  following::Tracking<int> registry;
  const following::ClipKey clip{util::Uuid::random_v4(), 2};
  EXPECT_FALSE(registry.stop_asked(clip));
  registry.stops.insert(clip);
  registry.asked(clip);
  // Starting a tracking dropped the earlier request, so none is left to take.
  EXPECT_FALSE(registry.stop_asked(clip));
  registry.stops.insert(clip);
  EXPECT_TRUE(registry.stop_asked(clip));
  // Taking a request removes it, so it answers true only once.
  EXPECT_FALSE(registry.stop_asked(clip));
}

}  // namespace
