// The engine's log lines: one line alone, and the same output followed in
// pieces of every size gives the same events and the same failure reason.
#include <algorithm>
#include <vector>

#include "check.hpp"
#include "engine/engine_log.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

namespace {

void check_event(const engine::EngineEvent& event) {
  if (auto progress = event.progress()) FUZZ_CHECK(progress->value >= 0.0 && progress->value <= 1.0);
}

void check_kept(const engine::FailureLog& log) {
  std::size_t used = 0;
  for (const auto& line : log.lines()) {
    FUZZ_CHECK(!line.empty());
    used += line.size() + 1;
  }
  FUZZ_CHECK(used <= engine::FailureLog::kBudget || log.lines().size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);
  if (auto event = engine::parse_log_line(text)) check_event(*event);

  engine::LogFollower whole;
  const auto whole_events = whole.feed(text);
  for (const auto& event : whole_events) check_event(event);
  check_kept(whole.log());

  // Piece sizes from the bytes themselves: 1 to 8, then the next piece.
  engine::LogFollower pieces;
  std::vector<engine::EngineEvent> piece_events;
  for (std::size_t at = 0; at < size;) {
    const std::size_t length = std::min<std::size_t>(1 + data[at] % 8, size - at);
    auto events = pieces.feed(text.substr(at, length));
    piece_events.insert(piece_events.end(), events.begin(), events.end());
    at += length;
  }
  FUZZ_CHECK(piece_events == whole_events);
  FUZZ_CHECK(pieces.log().lines() == whole.log().lines());

  const auto reason = std::move(whole).into_reason(1);
  FUZZ_CHECK(!reason.empty());
  FUZZ_CHECK(std::move(pieces).into_reason(1) == reason);
  return 0;
}
