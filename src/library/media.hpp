/*
 * Pairs a plain value record with the field table through which the JSON layer reads and writes
 * it. The table and the struct must change together, because a member left out of the table is
 * neither read nor written.
 */
#pragma once
// A media file added to a project for the clip editor, with what the
// engine's preparation reported about it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/record.hpp"
#include "util/uuid.hpp"

namespace library {

struct ProjectMedia {
  util::Uuid id;
  std::string kind;
  std::string name;
  // The path walk in project.cpp visits this, `proxy_path` and `thumbnails_path`, and may rewrite
  // them: in folder /p/x, "/p/x/a.mp4" is stored as "./a.mp4". A new path member must be added to
  // that walk.
  std::string path;
  std::optional<std::string> source_url;
  std::optional<std::string> proxy_path;
  std::optional<std::string> thumbnails_path;
  std::optional<std::uint32_t> thumbnail_columns;
  std::optional<std::uint32_t> thumbnail_rows;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<double> frame_rate;
  std::optional<std::string> video_codec;
  std::optional<std::string> audio_codec;
  std::optional<std::uint32_t> audio_channels;
  std::optional<std::uint32_t> audio_sample_rate;
  std::optional<std::uint64_t> size_bytes;
  std::vector<double> peaks;
  std::vector<std::uint64_t> beats_ms;

  // Doubles compare exactly, so a NaN in `frame_rate` or `peaks` makes a record unequal to its own
  // copy.
  friend bool operator==(const ProjectMedia&, const ProjectMedia&) = default;
};

}  // namespace library

template <>
struct json::Fields<library::ProjectMedia> {
  using M = library::ProjectMedia;
  static constexpr std::string_view name = "ProjectMedia";
  // Only the first four keys must be present; the rest may be missing, leaving an unset optional
  // or an empty vector. Keep the order, since the reader can also match fields by position.
  static constexpr auto list = std::tuple{
      json::field("id", &M::id),
      json::field("kind", &M::kind),
      json::field("name", &M::name),
      json::field("path", &M::path),
      json::defaulted("source_url", &M::source_url),
      json::defaulted("proxy_path", &M::proxy_path),
      json::defaulted("thumbnails_path", &M::thumbnails_path),
      json::defaulted("thumbnail_columns", &M::thumbnail_columns),
      json::defaulted("thumbnail_rows", &M::thumbnail_rows),
      json::defaulted("duration_ms", &M::duration_ms),
      json::defaulted("width", &M::width),
      json::defaulted("height", &M::height),
      json::defaulted("frame_rate", &M::frame_rate),
      json::defaulted("video_codec", &M::video_codec),
      json::defaulted("audio_codec", &M::audio_codec),
      json::defaulted("audio_channels", &M::audio_channels),
      json::defaulted("audio_sample_rate", &M::audio_sample_rate),
      json::defaulted("size_bytes", &M::size_bytes),
      json::defaulted("peaks", &M::peaks),
      json::defaulted("beats_ms", &M::beats_ms),
  };
};

// Made once, in project.cpp.
extern template std::expected<library::ProjectMedia, std::string> json::from_value<library::ProjectMedia>(
    const json::Value&);
// Without the matching instantiations in project.cpp, code that calls these would not link.
extern template std::expected<json::Value, std::string> json::to_value<library::ProjectMedia>(
    const library::ProjectMedia&);
