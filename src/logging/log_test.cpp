/*
 * Checks how TOLVO_LOG directives decide what is shown, when NO_COLOR turns colours off, and what
 * a Capture keeps of a written record. The first two tests change environment variables of the
 * test process, which the tested functions read afresh at each call, and unset them at the end.
 * The record test needs no init, since captures are served before the logger is looked at.
 */
#include "logging/log.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using logging::Filter;
using logging::Level;

TEST(LogFilter, Directives) {
  struct Case {
    const char* directives;  // nullptr: unset
    Level level;
    const char* target;
    bool shown;
  };
  // A target covers those it is a prefix of: tolvo::library=trace also shows
  // tolvo::library::store. Naming one target alone leaves the others at error, so
  // "tolvo::engine=debug" hides a warn from tolvo::library.
  const std::vector<Case> cases = {
      {nullptr, Level::info, "tolvo::library", true},
      {nullptr, Level::debug, "tolvo::library", false},
      {"debug", Level::debug, "tolvo::engine", true},
      {"debug", Level::trace, "tolvo::engine", false},
      {"warn,tolvo::library=trace", Level::trace, "tolvo::library::store", true},
      {"warn,tolvo::library=trace", Level::info, "tolvo::engine", false},
      {"tolvo::engine=debug", Level::debug, "tolvo::engine", true},
      {"tolvo::engine=debug", Level::warn, "tolvo::library", false},
      {"tolvo::engine=off", Level::error, "tolvo::engine", false},
      // One malformed directive: the whole variable is ignored for "info".
      {"debug,tolvo::engine=loud", Level::debug, "tolvo::engine", false},
      {"debug,tolvo::engine=loud", Level::info, "tolvo::engine", true},
      {"=debug", Level::info, "x", true},
  };
  for (const auto& c : cases) {
    if (c.directives)
      ::setenv("TOLVO_LOG", c.directives, 1);
    else
      ::unsetenv("TOLVO_LOG");
    EXPECT_EQ(Filter::from_env().allows(c.level, c.target), c.shown)
        << (c.directives ? c.directives : "(unset)") << " " << c.target;
  }
  ::unsetenv("TOLVO_LOG");
}

TEST(LogColours, NoColorMustBeNonEmpty) {
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_FALSE(logging::colours_enabled_by_env());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_TRUE(logging::colours_enabled_by_env());
  ::unsetenv("NO_COLOR");
  EXPECT_TRUE(logging::colours_enabled_by_env());
}

TEST(LogRecords, FieldsAndCapture) {
  logging::Capture capture;
  logging::warn("tolvo::library", "skipping an unreadable record", {{"error", "bad"}, {"path", "/a b"}, {"n", 3}});
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::warn);
  // The number 3 was turned into text when its Field was built.
  EXPECT_EQ(records[0].field("n"), "3");
  EXPECT_EQ(logging::format_record(records[0]),
            "tolvo::library: skipping an unreadable record error=bad path=\"/a b\" n=3");
}

}  // namespace
