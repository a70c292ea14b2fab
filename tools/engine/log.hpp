#pragma once
// The engine program's log: its records on standard error.
#include <string_view>

#include "json/value.hpp"

namespace tolvo {

// Log records on standard error: one JSON object per line with --log-json,
// else a plain line.
class Log {
 public:
  explicit Log(bool json) : json_(json) {}
  void write(std::string_view level, std::string_view target, std::string_view message,
             json::Value fields = json::Value::object()) const;
  void info(std::string_view message, json::Value fields = json::Value::object()) const;
  void error(std::string_view message, json::Value fields = json::Value::object()) const;

 private:
  bool json_;
};

}  // namespace tolvo
