#pragma once
// The failure of an account-style request (the namespace cannot be `sync`:
// POSIX declares a global function of that name); this edition answers such
// requests from the local document store, whose failure sentences arrive
// here as refusals. The display text is the whole message the user reads.
#include <cstdint>
#include <string>

namespace account_sync {

class SyncError {
 public:
  enum class Kind : std::uint8_t { Refused };

  // The store (or the service) refused the request for `reason`.
  static SyncError refused(std::string reason) { return SyncError(Kind::Refused, std::move(reason)); }

  Kind kind() const { return kind_; }
  const std::string& reason() const { return text_; }
  std::string display() const;

 private:
  SyncError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

}  // namespace account_sync
