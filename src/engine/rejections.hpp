#pragma once
// Why the engine will not take a file as a run's source, as users read it.
// The engine names each reason with a token ("too_short", "no_streams", ...)
// in its probe's answer and in a run that stops at validating; this is the one
// table from token to sentence, for both.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace engine {

// Tagged by its reason; the extra values belong to one reason each.
struct Rejection {
  std::string reason;
  std::optional<std::uint64_t> minimum_ms;
  std::optional<std::uint32_t> minimum_width;
  std::optional<std::uint32_t> minimum_height;
  // cut_short: "sound" or "picture", where it stops and the length the file states.
  std::optional<std::string> stream;
  std::optional<std::uint64_t> stops_at_ms;
  std::optional<std::uint64_t> states_ms;
};

// A stream heard or read to `heard_ms` of the `stated_ms` it states is cut
// short (a file cut off in its copy or download) when it stops more than
// `cut_short_margin` before: more than a stream's rounding or its encoder's delay.
std::uint64_t cut_short_margin(std::uint64_t stated_ms);
bool cut_short(std::uint64_t heard_ms, std::uint64_t stated_ms);

// Nothing in the file can be read. Compared word for word by the importers.
inline constexpr std::string_view kNoStreams =
    "This file can't be read as a video. It may be damaged, or not a video at all.";

// The reason's sentence; "A run can't use this recording." for a reason not known.
std::string rejection_sentence(const Rejection& rejection);

// A rejection as the engine writes it: {"reason": ..., "minimum_ms": ...}.
Rejection rejection_of(const json::Value& written);

}  // namespace engine
