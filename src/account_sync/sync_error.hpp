#pragma once
// The failure of an account-style request (the namespace cannot be `sync`:
// POSIX declares a global function of that name); this edition answers such
// requests from the local document store, whose failure sentences arrive
// here as refusals. The display text is the whole message the user reads.
#include <cstdint>
#include <optional>
#include <string>

#include "library/error.hpp"

namespace account_sync {

class SyncError {
 public:
  enum class Kind : std::uint8_t { NotPaired, Unreachable, Withdrawn, Refused, Message, Status, Library };

  static SyncError not_paired() { return SyncError(Kind::NotPaired, {}); }
  // `description`: the HTTP client's own text for the failure.
  static SyncError unreachable(std::string description) { return SyncError(Kind::Unreachable, std::move(description)); }
  static SyncError withdrawn() { return SyncError(Kind::Withdrawn, {}); }
  // The store (or the service) refused the request for `reason`.
  static SyncError refused(std::string reason) { return SyncError(Kind::Refused, std::move(reason)); }
  static SyncError message(std::string text) { return SyncError(Kind::Message, std::move(text)); }
  static SyncError status(std::uint16_t code) {
    SyncError e(Kind::Status, {});
    e.status_ = code;
    return e;
  }
  static SyncError library(library::LibraryError error) {
    SyncError e(Kind::Library, {});
    e.library_ = std::move(error);
    return e;
  }

  Kind kind() const { return kind_; }
  // The carried text of Unreachable, Refused and Message; empty otherwise.
  const std::string& reason() const { return text_; }
  std::uint16_t status_code() const { return status_; }
  const library::LibraryError* library_error() const { return library_ ? &*library_ : nullptr; }
  std::string display() const;

 private:
  SyncError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::uint16_t status_ = 0;
  std::optional<library::LibraryError> library_;
};

}  // namespace account_sync
