// The cover's moment: in the clip's best-framed stretch of one face, at a
// picture where the eye cascade saw both its eyes open.
#include <gtest/gtest.h>

#include "clip/clip.hpp"
#include "json/value.hpp"
#include "picture/speaker.hpp"
#include "testing/temp_dir.hpp"
#include "util/atomic_file.hpp"

namespace {

using json::Value;

// A face seen four times a second over [from, to] ms, `size` of the picture
// wide, its eyes seen at the times `eyes` says.
Value face(std::uint64_t id, std::uint64_t from, std::uint64_t to, double size, bool (*eyes)(std::uint64_t)) {
  Value points = Value::array();
  for (std::uint64_t t = from; t <= to; t += 250) {
    points.push_back({{"time", t}, {"bounds", {{"x", 0.4}, {"y", 0.3}, {"width", size}, {"height", size}}}, {"confidence", 0.9}});
    if (eyes(t)) points.back()["eyes"] = true;
  }
  return {{"id", id}, {"start_ms", from}, {"end_ms", to}, {"points", points}};
}

TEST(CoverTime, TheCoverIsTakenWhereTheEyesWereSeenOpen) {
  struct Case {
    const char* name;
    std::vector<Value> faces;
    std::uint64_t from, to;  // where the cover may fall, in the clip
  } cases[] = {
      {"eyes seen in the stretch: at a picture with them", {face(1, 0, 8000, 0.2, [](std::uint64_t t) { return t == 6000; })}, 6000, 6000},
      {"a longer, larger stretch whose eyes were never seen gives way to one where they were",
       {face(1, 0, 6000, 0.25, [](std::uint64_t) { return false; }),
        face(2, 7000, 10000, 0.15, [](std::uint64_t t) { return t >= 8500 && t <= 9000; })},
       8500, 9000},
      {"no eyes seen anywhere: the best stretch's middle", {face(1, 0, 8000, 0.2, [](std::uint64_t) { return false; })}, 3500, 4500},
  };
  for (const auto& c : cases) {
    testing_support::TempDir dir;
    Value list = Value::array();
    for (const auto& f : c.faces) list.push_back(f);
    ASSERT_TRUE(util::write_atomically(dir / "faces.json", json::compact(Value{{"rate", 4}, {"faces", list}, {"cuts", Value::array()}})));
    const std::uint64_t at = tolvo::cover_time_ms(dir.path(), {{0, 10000}});
    EXPECT_GE(at, c.from) << c.name;
    EXPECT_LE(at, c.to) << c.name;
  }
}

}  // namespace
