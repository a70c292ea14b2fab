#pragma once
// Structured logging: a level, a target (the module), a fixed message and
// named fields. Records pass through a filter built from TOLVO_LOG
// ("info" by default; comma-separated "target=level" or bare "level").
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

namespace logging {

enum class Level : std::uint8_t { trace, debug, info, warn, error, off };

std::optional<Level> parse_level(std::string_view text);

struct Field {
  std::string key;
  std::string value;

  Field(std::string_view k, std::string_view v) : key(k), value(v) {}
  Field(std::string_view k, const std::string& v) : key(k), value(v) {}
  Field(std::string_view k, const char* v) : key(k), value(v) {}
  Field(std::string_view k, const std::filesystem::path& v) : key(k), value(v.string()) {}
  Field(std::string_view k, const std::error_code& v) : key(k), value(v.message()) {}
  Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
  template <class T>
    requires std::is_arithmetic_v<T>
  Field(std::string_view k, T v) : key(k), value(fmt::format("{}", v)) {}
};

struct Record {
  Level level;
  std::string target;
  std::string message;
  std::vector<Field> fields;

  // The value of a field, or empty text.
  std::string field(std::string_view key) const;
};

class Filter {
 public:
  // A filter that lets `level` and above through for every target.
  explicit Filter(Level level = Level::info);
  // Parses directives; nullopt when any directive does not parse.
  static std::optional<Filter> parse(std::string_view directives);
  // The filter for TOLVO_LOG, falling back to "info" as a whole.
  static Filter from_env();
  bool allows(Level level, std::string_view target) const;

 private:
  struct Directive {
    std::string target;  // empty: every target
    Level level;
  };
  std::vector<Directive> directives_;
};

enum class Output : std::uint8_t { standard_output, standard_error };

// Installs the process-wide output (standard output unless told otherwise:
// the headless host keeps standard output for its answers). Colours unless
// NO_COLOR is set to a non-empty value.
void init(Output output = Output::standard_output);
bool colours_enabled_by_env();

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields = {});

inline void trace(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::trace, t, m, f); }
inline void debug(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::debug, t, m, f); }
inline void info(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::info, t, m, f); }
inline void warn(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::warn, t, m, f); }
inline void error(std::string_view t, std::string_view m, std::initializer_list<Field> f = {}) { write(Level::error, t, m, f); }

// Formats one record as a line (without colours and time stamp).
std::string format_record(const Record& record);

// Collects every record written while it lives (tests look at them).
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  std::vector<Record> records() const;
  bool contains(std::string_view message) const;

 private:
  struct State;
  State* state_;
};

}  // namespace logging
