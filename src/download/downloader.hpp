#pragma once
// The link downloader: the program shipped beside the executable, and a
// private working copy in the application data folder that may update itself.
// A run uses the copy only while its record still matches the shipped file.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "json/record.hpp"

namespace download {

// Facts of the shipped downloader file when the working copy was made.
struct Shipped {
  std::uint64_t bytes = 0;
  std::uint64_t modified_ms = 0;

  // Size and modification time of the file at `path` (symbolic links
  // followed); the error text when it cannot be read or is not a file. A
  // bare program name has no facts: it is found on PATH when run, and no
  // file in the current folder is looked at.
  static std::expected<Shipped, std::string> of(const std::filesystem::path& path);

  friend bool operator==(const Shipped&, const Shipped&) = default;
};

class Downloader {
 public:
  // `shipped` is the located program, or its bare name to be found on PATH.
  // No file is touched.
  static Downloader create(const std::filesystem::path& shipped, const std::filesystem::path& app_data);

  // True when the working copy is a regular file and its record matches the
  // shipped file's present size and modification time.
  bool copy_is_current() const;

  // The program for a run starting now: the working copy when current, else
  // the shipped downloader.
  std::filesystem::path program() const;

  // Makes sure the working copy exists and was copied from the present
  // shipped file (contents and permission bits, through a partial file that
  // never outlives a failure); answers the copy's path. The record is left
  // to the update run.
  std::expected<std::filesystem::path, std::string> updatable() const;

  const std::filesystem::path& shipped() const { return shipped_; }
  const std::filesystem::path& copy() const { return copy_; }
  const std::filesystem::path& record() const { return record_; }

 private:
  std::filesystem::path shipped_;
  std::filesystem::path copy_;
  std::filesystem::path record_;
};

}  // namespace download

template <>
struct json::Fields<download::Shipped> {
  static constexpr std::string_view name = "Shipped";
  static constexpr auto list = std::tuple{
      json::field("bytes", &download::Shipped::bytes),
      json::field("modified_ms", &download::Shipped::modified_ms),
  };
};
