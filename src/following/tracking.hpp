#pragma once
// Subject tracking: the registry of running trackers and stop requests, what
// the editor asks to follow, the content keys of its targets, the request
// file handed to the engine, the answer files it leaves, and the checks that
// the proxy video and the tracker model are in place.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json/record.hpp"
#include "util/uuid.hpp"

namespace following {

// One clip of one project.
using ClipKey = std::pair<util::Uuid, std::uint64_t>;

// Running tracker processes, at most one per clip with the number of the run
// that started it, and stops asked while a clip had none. Kept behind one
// mutex of its own.
template <class Child>
struct Tracking {
  std::map<ClipKey, std::pair<std::uint64_t, Child>> running;
  std::set<ClipKey> stops;

  // A tracking of the clip begins: an earlier stop request is forgotten.
  void asked(const ClipKey& clip) { stops.erase(clip); }
  // Takes the clip's stop request out; whether there was one.
  bool stop_asked(const ClipKey& clip) { return stops.erase(clip) > 0; }
};

struct AskedRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

struct AskedAnchor {
  std::uint64_t source_ms = 0;
  double x = 0, y = 0, width = 0, height = 0;
  bool corrected = false;
};

struct AskedTarget {
  std::string kind;
  std::vector<AskedAnchor> anchors;
};

// What the editor sends to `track_subject`.
struct TrackingAsk {
  AskedRange range;
  std::vector<AskedTarget> targets;
};

// Reads an ask: every record refuses a key it does not name.
std::expected<TrackingAsk, std::string> read_ask(const json::Value& value);

// Compact JSON with object keys in ascending byte order and doubles in their
// shortest form ("0.0", "1e-6"): the text a target's key is the digest of.
std::string canonical_text(const json::Value& value);

// One tracker target per asked target, in order: {"anchors", "key", "kind"}.
std::vector<json::Value> targets_for(const TrackingAsk& ask);

// {"range": {"end_ms", "start_ms"}, "schema": 1, "targets": targets}.
json::Value request_for(const TrackingAsk& ask, std::vector<json::Value> targets);

// "follow/<key>.json" in the work folder; nothing for a key that is not 64
// lower-case hexadecimal characters.
std::optional<std::filesystem::path> answer_path(const std::filesystem::path& work, std::string_view key);

// Whether "proxy.mp4" in the work folder is a regular file.
bool followable(const std::filesystem::path& work);

inline constexpr std::string_view kTrackerMissing =
    "The subject tracker is missing from this installation. Reinstall TolvoClip to follow subjects.";

// The tracker model in the models folder, installed from the shipped copy
// when it is missing or wrong. Installs never overlap.
std::expected<void, std::string> require_tracker(const std::filesystem::path& models,
                                                 const std::optional<std::filesystem::path>& shipped);

// The digest the tracker model must have (lower-case hexadecimal).
std::string_view expected_tracker_digest();

// Half the processors offered to this process, at least 1; 2 when unknown.
unsigned tracking_threads(std::optional<unsigned> offered);
std::optional<unsigned> offered_processors();

}  // namespace following

template <>
struct json::Fields<following::AskedRange> {
  using S = following::AskedRange;
  static constexpr std::string_view name = "AskedRange";
  static constexpr auto list = std::tuple{json::field("start_ms", &S::start_ms), json::field("end_ms", &S::end_ms)};
};

template <>
struct json::Fields<following::AskedAnchor> {
  using S = following::AskedAnchor;
  static constexpr std::string_view name = "AskedAnchor";
  static constexpr auto list = std::tuple{
      json::field("source_ms", &S::source_ms), json::field("x", &S::x),          json::field("y", &S::y),
      json::field("width", &S::width),         json::field("height", &S::height), json::defaulted("corrected", &S::corrected),
  };
};

template <>
struct json::Fields<following::AskedTarget> {
  using S = following::AskedTarget;
  static constexpr std::string_view name = "AskedTarget";
  static constexpr auto list = std::tuple{json::field("kind", &S::kind), json::field("anchors", &S::anchors)};
};

template <>
struct json::Fields<following::TrackingAsk> {
  using S = following::TrackingAsk;
  static constexpr std::string_view name = "TrackingAsk";
  static constexpr auto list = std::tuple{json::field("range", &S::range), json::field("targets", &S::targets)};
};
