/*
 * Checks top_level_scalar against a table of texts, each with the value that must come back for
 * the key id, or nothing. The cases cover faults before and after the member, nested members of
 * the same name, escaped keys, repeats and values that are not sound scalars.
 */
#include "json/member_scan.hpp"

#include <gtest/gtest.h>

#include "json/parse.hpp"

namespace json {
namespace {

TEST(TopLevelScalar, FindsTheMemberInTextThatDoesNotParse) {
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  struct Case {
    std::string text;
    std::optional<Value> id;
  };
  const Case cases[] = {
      {R"({"id": 7, "cmd": "x"})", Value(7)},
      {R"({"cmd": "x", "args": )" + deep + R"(, "id": "a b"})", Value("a b")},
      {R"({"id": 3, "args": {"s": "\ud800"}})", Value(3)},
      {"{\"args\": \"\xff\xfe\", \"id\": -1.5}", Value(-1.5)},
      {R"({"args": {"id": 1}, "list": [{"id": 2}], "id": null})", Value(nullptr)},
      {R"({"a": "\"id\": 9", "\u0069d": 4)", Value(4)},  // cut short, escaped key
      {R"({"id": 5 , "id": 6})", Value(5)},
      {R"({"cmd": "x", "args": {"s": "never ends})", std::nullopt},
      {R"({"id": [1], "cmd": "x"})", std::nullopt},
      {R"({"id": {"n": 1}})", std::nullopt},
      {R"({"id": 12ab})", std::nullopt},
      {R"({"id": "\ud800"})", std::nullopt},
      {R"(["id", 1])", std::nullopt},
      {R"({"idx": 1, "args": {"id": 2}})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = top_level_scalar(c.text, "id");
    // Value(7) is signed while a parsed 7 is unsigned; the library compares them as numbers, so
    // they match.
    EXPECT_EQ(found, c.id) << c.text.substr(0, 80);
  }
}

}  // namespace
}  // namespace json
