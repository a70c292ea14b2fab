#pragma once
// The user's transcription corrections: a word as the transcriber writes it
// ("heard") and what it should be ("meant"), kept in one JSON file and copied
// into each run's work folder for the engine.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/record.hpp"

namespace vocabulary {

struct Entry {
  std::string id;
  std::string heard;
  std::string meant;
  friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr std::string_view kOneWord = "A correction is for one word as the transcriber writes it.";
inline constexpr std::string_view kSomethingDifferent = "A correction has to say something different.";
// Each side of a correction, in characters once trimmed.
inline constexpr std::size_t kLongestCorrection = 100;
inline constexpr std::string_view kTooLong = "A correction is at most 100 characters on each side.";
inline constexpr std::string_view kControl = "A correction can't hold control characters.";

class Vocabulary {
 public:
  explicit Vocabulary(std::filesystem::path file) : file_(std::move(file)) {}
  // The corrections file of the application data folder.
  static Vocabulary of(const std::filesystem::path& app_data) { return Vocabulary(app_data / "vocabulary.json"); }

  const std::filesystem::path& file() const { return file_; }

  // The entries sorted by lower-cased `meant` (stable); empty when the file
  // is missing, unreadable or malformed. Never fails.
  std::vector<Entry> list() const;
  // Stores (replacing any entry for the same heard word) and answers the entry.
  std::expected<Entry, std::string> remember(std::string_view heard, std::string_view meant) const;
  // Drops every entry with this id; the file is written even when none matched.
  std::expected<void, std::string> forget(std::string_view id) const;
  // Replaces the file with exactly these entries.
  std::expected<void, std::string> write(const std::vector<Entry>& entries) const;
  // Writes "vocabulary.json" (heard and meant only) into a run's work folder
  // and answers its path; none, and no file, when there are no corrections.
  std::expected<std::optional<std::filesystem::path>, std::string> write_for_run(
      const std::filesystem::path& work_folder) const;

 private:
  // The entries a change starts from. A file that exists but cannot be read
  // or parsed is first moved aside, so a change never overwrites it.
  std::expected<std::vector<Entry>, std::string> for_change() const;

  std::filesystem::path file_;
};

// Creates the parent folder and replaces `target` through the shared atomic
// writer's partial file ("<name>.partial"), under the file's lock; fails with
// the system's error text.
std::expected<void, std::string> write_atomically(const std::filesystem::path& target, std::string_view bytes);

}  // namespace vocabulary

template <>
struct json::Fields<vocabulary::Entry> {
  using E = vocabulary::Entry;
  static constexpr std::string_view name = "Entry";
  static constexpr auto list = std::tuple{
      json::field("id", &E::id),
      json::field("heard", &E::heard),
      json::field("meant", &E::meant),
  };
};
