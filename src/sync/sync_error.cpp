#include "sync/sync_error.hpp"

#include <fmt/format.h>

namespace account_sync {

std::string SyncError::display() const {
  switch (kind_) {
    case Kind::NotPaired:
      return "this machine is not paired with an account yet";
    case Kind::Unreachable:
      return text_ + " could not be reached";
    case Kind::Withdrawn:
      return "this machine's access has been withdrawn; pair it again";
    case Kind::Refused:
      return "the site refused this project: " + text_;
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
