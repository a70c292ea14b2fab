/*
 * Compares the display text of one error of each kind with the exact wording expected, and gives
 * Refused two rows: a bare word that is replaced and a full sentence that is kept.
 */
#include "account_sync/sync_error.hpp"

#include <gtest/gtest.h>

namespace {

using account_sync::SyncError;

TEST(SyncError, EachKindReadsAsTheUserSeesIt) {
  const auto id = util::Uuid::parse("7d444840-9dc0-11d1-b245-5ffdce74fad2");
  // Stops the test here if parsing failed, since the table dereferences id.
  ASSERT_TRUE(id);
  struct Case {
    SyncError error;
    std::string display;
  } cases[] = {
      {SyncError::not_paired(), "this machine is not paired with an account yet"},
      {SyncError::unreachable("Couldn't resolve host name"), "Couldn't resolve host name could not be reached"},
      {SyncError::withdrawn(), "this machine's access has been withdrawn; pair it again"},
      {SyncError::refused("quota"), "Your library could not be changed just now. Try again."},
      {SyncError::refused("The selected kit is full."), "The selected kit is full."},
      {SyncError::message("Pick a shorter name."), "Pick a shorter name."},
      {SyncError::status(503), "the site answered with 503"},
      {SyncError::library(library::LibraryError::not_found(*id)),
       "That project is no longer in your library."},
  };
  // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row.
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

}  // namespace
