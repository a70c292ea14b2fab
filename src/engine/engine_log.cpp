/*
 * Reads the engine's log while it runs and draws two things from it: progress events and, should
 * the run fail, the reason to show. `LogFollower` cuts the incoming bytes into lines and tries
 * each as an event; a line that is none goes to `FailureLog`. That log keeps the newest lines
 * within a byte budget, with file names and the system's words in a separate store. Once the
 * output has ended, `into_reason` takes in the last unfinished line and makes the sentence from
 * what was kept.
 */
#include "engine/engine_log.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "json/parse.hpp"
#include "logging/log.hpp"
#include "util/failure.hpp"
#include "util/text.hpp"

namespace engine {

namespace {

namespace p = protocol;
using Kind = EngineEvent::Kind;

// The order must be that of `EngineEvent::Kind`, because `parse_log_line` turns a message's
// position here into the kind. A new message belongs at the same place in both.
constexpr std::array<std::string_view, 11> kMessages = {
    p::kStageStarted,  p::kStageFinished, p::kStageSkipped, p::kStateChanged,  p::kQuickLook,     p::kPreviewReady,
    p::kRenderProgress, p::kExporting,    p::kReusingExport, p::kTrackProgress, p::kStageProgress,
};

std::optional<json::Value> parse_json(std::string_view trimmed) {
  if (trimmed.empty()) return std::nullopt;
  auto v = json::parse(trimmed);
  if (!v) return std::nullopt;
  return std::move(*v);
}

// The object holding the record's message and fields.
const json::Value& record_of(const json::Value& v) {
  // A record may hold its message under "fields" or at the top level. The result refers into `v`,
  // which has to outlive it.
  if (v.is_object() && v.contains("fields")) return v["fields"];
  return v;
}

// Null when `object` is no object, lacks the key or holds something other than text there. The
// pointer leads into `object` and is good only as long as that lives.
const std::string* text_member(const json::Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// Entries that name a file or carry the system's words: the log's, never the reason's.
constexpr std::array<std::string_view, 8> kLogOnly = {"path", "file", "into", "output", "recording", "folder", "work_dir",
                                                      "error"};

bool log_only(std::string_view key) { return std::find(kLogOnly.begin(), kLogOnly.end(), key) != kLogOnly.end(); }

// "message (a: 1, b: x)": every other entry as key: value, sorted bytewise;
// the detail, the run's source (the recording the application gave it,
// which it knows) and the entries kept for the log are left out.
std::string readable(const json::Value& record, std::initializer_list<std::string_view> skipped) {
  const std::string* message = text_member(record, "message");
  std::vector<std::string> parts;
  for (auto it = record.begin(); it != record.end(); ++it) {
    // "message" is not left out by itself: callers name it in `skipped`, or it would appear a
    // second time among the entries.
    if (it.key() == "detail" || it.key() == "source" || log_only(it.key()) ||
        std::find(skipped.begin(), skipped.end(), it.key()) != skipped.end())
      continue;
    std::string value = it->is_string() ? it->get<std::string>() : json::compact(*it);
    parts.push_back(it.key() + ": " + value);
  }
  std::sort(parts.begin(), parts.end());
  std::string out = message ? *message : std::string();
  if (parts.empty()) return out;
  return fmt::format("{} ({})", out, fmt::join(parts, ", "));
}

// The part of the whole run's progress, from 0 to 1, that one state covers.
struct Scale {
  double start, end;
};

// The states with ordinals 1 to 8 share the bar in equal eighths: ordinal 3 covers 0.25 to 0.375.
// Ordinal 0 stands at the start and `completed` at the end, while a state beyond these could fall
// anywhere and gets the whole range.
Scale scale_of(state::JobState s) {
  auto n = state::ordinal(s);
  if (n == 0) return {0, 0};
  if (n <= 8) return {(n - 1) * 0.125, n * 0.125};
  if (s == state::JobState::completed) return {1, 1};
  return {0, 1};
}

// Appends `line`, then drops the oldest until the rest fit `budget` (the newest always stays).
void keep_within(std::deque<std::string>& kept, std::size_t& used, std::size_t budget, std::string line) {
  // The extra byte is for the line feed that `joined` puts between lines. With a budget of 10,
  // "abcd" and "efgh" use 5 each and fit; adding "ij" makes 13, so "abcd" goes and 8 remain.
  used += line.size() + 1;
  kept.push_back(std::move(line));
  while (used > budget && kept.size() > 1) {
    used -= kept.front().size() + 1;
    kept.pop_front();
  }
}

std::string joined(const std::deque<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// Gives an event only when the message is a known one and the fields its kind needs are there and
// of the right type. Anything else gives nothing, which tells `LogFollower` to offer the line to
// the failure log.
std::optional<EngineEvent> parse_log_line(std::string_view line) {
  auto value = parse_json(util::trim(line));
  if (!value) return std::nullopt;
  const json::Value& record = record_of(*value);
  const std::string* message = text_member(record, "message");
  if (!message) return std::nullopt;
  auto found = std::find(kMessages.begin(), kMessages.end(), *message);
  if (found == kMessages.end()) return std::nullopt;
  EngineEvent event{static_cast<Kind>(found - kMessages.begin())};

  // Fails on a state name that `state::parse` does not know, so an event does not go out with a
  // stage that was never set.
  auto read_state = [&](std::string_view key) -> bool {
    const std::string* name = text_member(record, key);
    if (!name) return false;
    auto s = state::parse(*name);
    if (!s) return false;
    event.stage = *s;
    return true;
  };
  auto read_fraction = [&]() -> bool {
    // `record` is known to be an object by now, since a message was found in it.
    auto it = record.find("fraction");
    if (it == record.end() || !it->is_number()) return false;
    event.fraction = it->get<double>();
    return true;
  };

  switch (event.kind) {
    case Kind::StageStarted:
    case Kind::StageFinished:
    case Kind::StageSkipped:
      if (!read_state("stage")) return std::nullopt;
      break;
    case Kind::StateChanged:
      if (!read_state("state")) return std::nullopt;
      break;
    case Kind::StageProgress:
      if (!read_state("stage") || !read_fraction()) return std::nullopt;
      break;
    case Kind::RenderProgress:
    case Kind::TrackProgress:
      if (!read_fraction()) return std::nullopt;
      break;
    case Kind::PreviewReady: {
      const std::string* path = text_member(record, "path");
      if (!path) return std::nullopt;
      event.path = *path;
      // The rank is optional, unlike the path: if it is missing, negative or not a whole number,
      // the event goes out without it.
      auto it = record.find("rank");
      if (it != record.end() && it->is_number_unsigned()) event.rank = it->get<std::uint64_t>();
      break;
    }
    case Kind::QuickLook:
    case Kind::Exporting:
    case Kind::ReusingExport:
      break;
  }
  return event;
}

// Gives a position on the whole run's bar for events that carry a stage. Render and track progress
// have a fraction but no stage to place it in, so they give nothing, like the remaining kinds.
std::optional<Progress> EngineEvent::progress() const {
  switch (kind) {
    case Kind::StageStarted:
    case Kind::StateChanged:
      return Progress{stage, scale_of(stage).start};
    case Kind::StageFinished:
    case Kind::StageSkipped:
      return Progress{stage, scale_of(stage).end};
    case Kind::StageProgress:
      // The factor is the width of one stage in `scale_of`, and the two must change together. Half
      // of the stage with ordinal 3 gives 0.25 + 0.125 * 0.5 = 0.3125. Clamping keeps a fraction
      // outside 0 to 1 from running into a neighbouring stage.
      return Progress{stage, scale_of(stage).start + 0.125 * std::clamp(fraction, 0.0, 1.0)};
    default:
      return std::nullopt;
  }
}

// A run without an exit code counts as stopped, as does one that ends with the code set aside for
// it.
bool stopped_midway(std::optional<int> exit_code) { return !exit_code || *exit_code == protocol::kExitStopped; }

std::string stopped_silently(std::optional<int> exit_code) {
  if (!exit_code) return "The engine stopped without reporting why.";
  // Windows reports these errors as 32-bit values with the top bit set, which are negative as an
  // `int`: -1073741515 is 0xC0000135. The cast makes them match the cases below; the default case
  // prints the signed number.
  auto bits = static_cast<std::uint32_t>(*exit_code);
  std::string hex = fmt::format("0x{:08X}", bits);
  switch (bits) {
    case 0xC000001Du:
      return fmt::format(
          "The engine stopped because this computer's processor lacks an instruction it uses: TolvoClip needs a "
          "processor with AVX2. (Windows error {})",
          hex);
    case 0xC0000135u:
      return fmt::format(
          "The engine could not start because a library it needs is missing. Reinstalling TolvoClip puts back the "
          "ones it ships with. (Windows error {})",
          hex);
    case 0xC000007Bu:
    case 0xC0000139u:
    case 0xC0000142u:
      return fmt::format(
          "The engine could not start because a library it loads is damaged or the wrong version. Reinstalling "
          "TolvoClip replaces the ones it ships with. (Windows error {})",
          hex);
    default:
      return fmt::format("The engine stopped with exit code {}.", *exit_code);
  }
}

void FailureLog::keep(std::string line) { keep_within(lines_, used_, kBudget, std::move(line)); }

// Splits one record between the two stores: its detail and the entries meant for the log go to the
// details, and the readable rest becomes a line of the reason.
void FailureLog::keep_record(const json::Value& record, std::initializer_list<std::string_view> skipped) {
  if (auto detail = record.find("detail"); detail != record.end() && !detail->is_null())
    keep_within(details_, details_used_, kDetailBudget, detail->is_string() ? detail->get<std::string>() : json::compact(*detail));
  for (auto it = record.begin(); it != record.end(); ++it)
    if (log_only(it.key()))
      keep_within(details_, details_used_, kDetailBudget,
                  it.key() + ": " + (it->is_string() ? it->get<std::string>() : json::compact(*it)));
  keep(readable(record, skipped));
}

// Decides what may later explain a failure. Text that is not JSON is kept as it stands, as it may
// be the last words of a crash, while JSON that is no object is dropped.
void FailureLog::push(std::string_view raw) {
  std::string_view line = util::trim(raw);
  if (line.empty()) return;
  auto value = parse_json(line);
  if (!value) return keep(std::string(line));
  if (!value->is_object()) return;
  const std::string* level = text_member(*value, "level");
  const auto fields = value->find("fields");
  if (fields == value->end() || !fields->is_object() || !text_member(*fields, "message")) {
    // An error record written without `fields` still explains a failure.
    if (fields == value->end() && level && *level == protocol::kLevelError && text_member(*value, "message"))
      keep_record(*value, {"message", "level", "target", "timestamp"});
    return;
  }
  const std::string& message = fields->at("message").get_ref<const std::string&>();
  // Sound progress records became events in `LogFollower` and do not get this far. Those without a
  // usable stage or fraction do, and they would push out lines that explain something.
  if (message == protocol::kStageProgress || message == protocol::kTrackProgress ||
      message == protocol::kRenderProgress)
    return;
  // Errors are taken before the target is looked at, so an error from the inference target is kept
  // while its warnings and lesser records are dropped below.
  if (level && *level == protocol::kLevelError) return keep_record(*fields, {"message"});
  const std::string* target = text_member(*value, "target");
  if (target && *target == protocol::kTargetInference) return;
  if (level && *level == protocol::kLevelWarn) return keep_record(*fields, {"message"});
  // Records of other levels give their message alone, without their entries.
  keep(message);
}

std::string FailureLog::details_text() const { return joined(details_); }

// With nothing kept, the exit code has to explain the failure. If the kept lines hold a failure
// known from the system's wording, they are logged and a fixed sentence takes their place.
std::string FailureLog::into_reason(std::optional<int> exit_code) && {
  if (lines_.empty()) return stopped_silently(exit_code);
  std::string reason = joined(lines_);
  // The system's words behind a failure are the log's; the reason is the application's sentence for them.
  if (const auto kind = util::failure_in(reason)) {
    logging::warn("tolvo::engine", "the engine failed in the system's words", {{"error", reason}});
    return util::failure_sentence(*kind);
  }
  return reason;
}

void LogFollower::handle(std::string_view raw, std::vector<EngineEvent>* events) {
  // Done before parsing, so that a stray byte in the output cannot spoil the JSON or the reason
  // shown later.
  std::string line = util::to_valid_utf8(raw);
  if (auto event = parse_log_line(line)) {
    if (events) events->push_back(std::move(*event));
    return;
  }
  log_.push(line);
}

// Pieces may end anywhere, so an unfinished line waits in `pending_`: "ab" gives no line, and
// "c\nd" after it gives "abc" and leaves "d". Since whole lines are converted, a character split
// between two pieces is not damaged.
std::vector<EngineEvent> LogFollower::feed(std::string_view piece) {
  std::vector<EngineEvent> events;
  pending_.append(piece);
  std::size_t start = 0;
  for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1)
    handle(std::string_view(pending_).substr(start, nl + 1 - start), &events);
  // Erased once, after the loop, because `start` counts from the front of the text as it was when
  // the loop began.
  pending_.erase(0, start);
  return events;
}

std::string LogFollower::into_reason(std::optional<int> exit_code) && {
  // The last line may lack its line feed and is often the one that matters. If it is an event it
  // is dropped, as nobody is left to receive it, and so it stays out of the reason.
  if (!pending_.empty()) handle(pending_, nullptr);
  pending_.clear();
  return std::move(log_).into_reason(exit_code);
}

}  // namespace engine
