#pragma once
// A store in a fresh temporary folder with a hand-set clock, for tests.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <string>

#include "repository/local.hpp"
#include "testing/temp_dir.hpp"
#include "util/clock.hpp"

namespace repository::local::testing {

inline constexpr std::uint64_t kNow = 1'700'000'000'000;

class StoreTest : public ::testing::Test {
 protected:
  StoreTest() : clock(kNow), repo(make()) {}

  LocalRepository make() {
    auto made = LocalRepository::create(dir.path() / "local", clock);
    if (!made) throw std::runtime_error(made.error());
    return *made;
  }

  // Runs SQL on a connection of its own (the fixture's view of the file).
  void sql(const std::string& text) {
    auto db = repo.open();
    ASSERT_TRUE(db) << db.error();
    auto ok = db->exec(text);
    ASSERT_TRUE(ok) << ok.error();
  }

  std::string body_of(const std::string& collection, const std::string& slug) {
    auto db = repo.open();
    auto stmt = db->prepare("SELECT body FROM documents WHERE collection=?1 AND slug=?2");
    (void)stmt->bind(1, collection);
    (void)stmt->bind(2, slug);
    auto row = stmt->step();
    return row && *row ? stmt->text(0) : std::string();
  }

  json::Value ok(const Result<json::Value>& r) {
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? *r : json::Value();
  }

  testing_support::TempDir dir;
  util::ManualClock clock;
  LocalRepository repo;
};

}  // namespace repository::local::testing
