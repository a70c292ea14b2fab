// The subjects the editor is shown at one moment: neighbours at most 500 ms
// apart are interpolated, anything malformed is left out.
#include <gtest/gtest.h>

#include "following/subjects.hpp"

namespace {

using following::SeenSubject;
using json::Value;

// The time is a Value so that a case can pass an integer, a negative number or a float. Only x and
// the confidence vary; the rest of the box is fixed.
Value point(Value time, double x, double confidence = 0.9) {
  return {{"time", std::move(time)}, {"bounds", {{"x", x}, {"y", 0.5}, {"width", 0.1}, {"height", 0.2}}},
          {"confidence", confidence}};
}

// Wraps the points in a document with a single subject, so a case yields one box or none.
Value visual(std::vector<Value> points) { return {{"subjects", Value::array({{{"points", points}}})}}; }

TEST(SubjectsAt, CasesFromTheEditor) {
  struct Case {
    const char* what;
    Value document;
    std::uint64_t at;
    std::optional<double> x;  // none: left out
  };
  const std::vector<Case> cases = {
      {"halfway", visual({point(1000, 0.2), point(1400, 0.4)}), 1200, 0.3},
      {"exactly on a point", visual({point(1000, 0.2), point(2000, 0.4)}), 1000, 0.2},
      {"gap too long", visual({point(1000, 0.2), point(2000, 0.4)}), 1200, std::nullopt},
      {"500 ms apart", visual({point(1000, 0.2), point(1500, 0.4)}), 1250, 0.3},
      {"501 ms apart", visual({point(1000, 0.2), point(1501, 0.4)}), 1250, std::nullopt},
      {"before the first", visual({point(1000, 0.2), point(1400, 0.4)}), 900, std::nullopt},
      {"after the last", visual({point(1000, 0.2), point(1400, 0.4)}), 1500, std::nullopt},
      {"on the last", visual({point(1000, 0.2), point(1400, 0.4)}), 1400, 0.4},
      {"times with a decimal point", visual({point(1000.0, 0.2), point(1400.0, 0.4)}), 1200, std::nullopt},
      {"negative time skipped", visual({point(-5, 0.9), point(1000, 0.2)}), 1000, 0.2},
      {"point without bounds skipped", visual({point(1000, 0.2), Value{{"time", 1200}}, point(1400, 0.4)}), 1300, 0.35},
      {"rounded to 4 places", visual({point(1000, 0.123456789), point(1400, 0.123456789)}), 1200, 0.1235},
      {"no subjects", Value::object(), 1000, std::nullopt},
      {"subjects not a list", Value{{"subjects", 3}}, 1000, std::nullopt},
      {"empty points", Value{{"subjects", Value::array({{{"points", Value::array()}}})}}, 1000, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto seen = following::subjects_at(c.document, c.at);
    if (!c.x) {
      EXPECT_TRUE(seen.empty()) << c.what;
      continue;
    }
    // Ends the test before seen[0] is read from an empty list.
    ASSERT_EQ(seen.size(), 1u) << c.what;
    EXPECT_DOUBLE_EQ(seen[0].x, *c.x) << c.what;
  }
}

// The middle subject has a number for its points and drops out, while the other two keep their
// order. The third is seen through its only point, which lies exactly at 1200.
TEST(SubjectsAt, BoxConfidenceAndOrder) {
  const auto seen = following::subjects_at(
      {{"subjects", Value::array({{{"points", Value::array({point(1000, 0.2, 0.876), point(1400, 0.4, 0.1)})}},
                                  {{"points", 7}},
                                  {{"points", Value::array({point(1200, 0.7)})}}})}},
      1200);
  ASSERT_EQ(seen.size(), 2u);
  // The confidence is the earlier point's 0.876 rounded to 0.88; the later point's 0.1 plays no
  // part. Exact equality holds because the rounded values are the doubles nearest to these
  // literals.
  EXPECT_EQ(seen[0], (SeenSubject{0.3, 0.5, 0.1, 0.2, 0.88}));
  EXPECT_EQ(seen[1].x, 0.7);
  // The keys come out in the order of the Fields list, not sorted.
  EXPECT_EQ(json::compact(*json::to_value(seen[0])), R"({"x":0.3,"y":0.5,"width":0.1,"height":0.2,"confidence":0.88})");
  // Missing numbers count as 0.
  EXPECT_EQ(following::seen_between(Value{{"bounds", Value::object()}}, Value{{"bounds", {{"x", "a"}}}}, 0.5),
            SeenSubject{});
}

}  // namespace
