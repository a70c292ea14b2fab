#include "sync/sync_error.hpp"

namespace account_sync {

std::string SyncError::display() const {
  switch (kind_) {
    case Kind::Refused:
      return "the site refused this project: " + text_;
  }
  return text_;
}

}  // namespace account_sync
