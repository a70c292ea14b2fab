/*
 * Turns each kind of failure into the text shown, using the carried text, status or library error
 * where the kind has one. Only Refused judges its text before showing it.
 */
#include "account_sync/sync_error.hpp"

#include <string_view>

#include <fmt/format.h>

#include "util/failure.hpp"

namespace account_sync {
namespace {

bool reads_as_sentence(std::string_view text) {
  // The size test comes first because front() and back() need a non-empty string. "quota" fails on
  // its first letter.
  return text.size() > 1 && text.front() >= 'A' && text.front() <= 'Z' && text.back() == '.';
}

}  // namespace

std::string SyncError::display() const {
  switch (kind_) {
    case Kind::NotPaired:
      return "this machine is not paired with an account yet";
    case Kind::Unreachable:
      return text_ + " could not be reached";
    case Kind::Withdrawn:
      return "this machine's access has been withdrawn; pair it again";
    case Kind::Refused:
      // The store's own sentences are said as they are; its engine's words
      // ("database is locked") are not.
      if (reads_as_sentence(text_)) return text_;
      // A file_trouble match is passed over and gets the general sentence below, as unrecognised
      // text does.
      if (auto kind = util::failure_in(text_); kind && *kind != util::FailureKind::file_trouble)
        return util::failure_sentence(*kind);
      return "Your library could not be changed just now. Try again.";
    case Kind::Message:
      return text_;
    case Kind::Status:
      return fmt::format("the site answered with {}", status_);
    case Kind::Library:
      return library_ ? library_->text() : std::string();
  }
  return text_;
}

}  // namespace account_sync
