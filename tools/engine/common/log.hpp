#pragma once
// The engine program's log: its records on standard error.
#include <functional>
#include <string_view>
#include <utility>

#include "json/value.hpp"

namespace tolvo {

// Log records on standard error: one JSON object per line with --log-json,
// else a plain line.
class Log {
 public:
  // Stands between each record and standard error: sees the record's message
  // and fields, and writes its line with `put`.
  using Tap = std::function<void(std::string_view message, const json::Value& fields, const std::function<void()>& put)>;

  explicit Log(bool json, Tap tap = {}) : json_(json), tap_(std::move(tap)) {}
  void write(std::string_view level, std::string_view target, std::string_view message,
             json::Value fields = json::Value::object()) const;
  void info(std::string_view message, json::Value fields = json::Value::object()) const;
  void error(std::string_view message, json::Value fields = json::Value::object()) const;

 private:
  bool json_;
  Tap tap_;
};

}  // namespace tolvo
