#pragma once
// What the listing operations keep of one record: the few fields they filter,
// count and sort on, the lower-cased texts they match against, and the full
// row as compact JSON, decoded only for the rows an answer holds. The texts
// are views into bytes the summary shares: its own, or the whole row index it
// was read from, so a start reads the index without a copy per text.
// Internal to the library.
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/store.hpp"

namespace library {

struct Library::Summary {
  // A clip title and its lower-cased form, as places in `texts`.
  struct Title {
    std::uint64_t rank = 0;
    std::uint32_t at = 0, size = 0, lower_at = 0, lower_size = 0;
  };
  // Titles as stored, end to end in native byte order: the rank in eight
  // bytes, then the four places in four bytes each.
  class Titles {
   public:
    static constexpr std::size_t kStride = 24;
    Titles() = default;
    explicit Titles(std::string_view bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size() / kStride; }
    bool empty() const { return bytes_.size() < kStride; }
    std::string_view bytes() const { return bytes_; }
    Title operator[](std::size_t i) const {
      Title t;
      const char* at = bytes_.data() + i * kStride;
      std::memcpy(&t.rank, at, 8);
      std::memcpy(&t.at, at + 8, 4);
      std::memcpy(&t.size, at + 12, 4);
      std::memcpy(&t.lower_at, at + 16, 4);
      std::memcpy(&t.lower_size, at + 20, 4);
      return t;
    }
    static void append(std::string& out, const Title& t) {
      out.append(reinterpret_cast<const char*>(&t.rank), 8);
      for (auto v : {t.at, t.size, t.lower_at, t.lower_size}) out.append(reinterpret_cast<const char*>(&v), 4);
    }
    struct iterator {
      const Titles* of;
      std::size_t i;
      Title operator*() const { return (*of)[i]; }
      iterator& operator++() {
        ++i;
        return *this;
      }
      bool operator==(const iterator&) const = default;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size()}; }

   private:
    std::string_view bytes_;
  };

  util::Uuid id;
  std::string_view name;
  std::string_view lower_name;
  std::uint64_t created_at_ms = 0;
  state::JobState state = state::JobState::queued;
  std::optional<std::uint64_t> finished_at_ms;
  std::uint64_t clips_count = 0;
  std::uint64_t processing_ms = 0;
  std::uint64_t source_duration_ms = 0;
  bool transcribe = true;
  std::string_view row_json;  // ProjectRow::of the record, compact JSON
  Titles titles;               // clips that have a title, in clip-list order
  std::string_view texts;      // every title and its lower-cased form, end to end
  std::shared_ptr<const void> bytes;  // holds what the views above point into

  std::string_view title(const Title& t) const { return std::string_view(texts).substr(t.at, t.size); }
  std::string_view lower(const Title& t) const { return std::string_view(texts).substr(t.lower_at, t.lower_size); }

  static Summary of(const Project& project);
  ProjectRow row() const;
};

}  // namespace library
