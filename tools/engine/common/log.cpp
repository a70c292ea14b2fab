/*
 * Builds each record as one complete line, either compact JSON or plain text, and only then sends
 * it to standard error. info and error fix the level and target and pass through write, where the
 * debug filter, the formatting and the optional tap are applied in that order.
 */
#include "common/log.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include "engine/protocol.hpp"
#include "logging/log.hpp"

namespace tolvo {

namespace p = engine::protocol;

namespace {

std::string timestamp() {
  auto now = std::chrono::system_clock::now();
  auto t = std::chrono::system_clock::to_time_t(now);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
}

}  // namespace

void Log::write(std::string_view level, std::string_view target, std::string_view message, json::Value fields) const {
  // Debug records only when TOLVO_LOG asks for them, as the application's own
  // log does: whoever reads the engine's output otherwise takes them for what
  // went wrong.
  static const logging::Filter filter = logging::Filter::from_env();
  // The filter is static, so the environment is read once, at the first record; other levels skip
  // it.
  if (level == p::kLevelDebug && !filter.allows(logging::Level::debug, target)) return;
  std::string line;
  if (json_) {
    json::Value f = json::Value::object();
    f["message"] = std::string(message);
    // Copied after the message, so a field that is itself named "message" replaces it.
    for (auto it = fields.begin(); it != fields.end(); ++it) f[it.key()] = *it;
    json::Value record = json::Value::object();
    record["timestamp"] = timestamp();
    record["level"] = std::string(level);
    record["target"] = std::string(target);
    record["fields"] = std::move(f);
    line = json::compact(record);
  } else {
    line = level == p::kLevelError ? fmt::format("error: {}", message) : std::string(message);
    // Strings go in bare and other values as compact JSON, for example " tool=ffmpeg signal=9".
    for (auto it = fields.begin(); it != fields.end(); ++it)
      line += fmt::format(" {}={}", it.key(), it->is_string() ? it->get<std::string>() : json::compact(*it));
  }
  line += '\n';
  // Holds the line by reference, so a tap must call it before write returns and not keep it.
  auto put = [&line] {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  if (tap_) {
    tap_(message, fields, put);
  } else {
    put();
  }
}

void Log::info(std::string_view message, json::Value fields) const {
  write(p::kLevelInfo, p::kTargetPipeline, message, std::move(fields));
}

void Log::error(std::string_view message, json::Value fields) const {
  write(p::kLevelError, p::kTargetPipeline, message, std::move(fields));
}

}  // namespace tolvo
