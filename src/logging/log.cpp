/*
 * Sends structured log records to one spdlog logger for the process and to the live captures. init
 * reads the environment and installs filter and logger in a shared state behind a mutex. write
 * asks that filter, hands the record to the captures under the lock, then prints it outside the
 * lock. Until init has run, write prints nothing, though captures still receive records.
 */
#include "logging/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace logging {
namespace {

struct Global {
  std::mutex mutex;
  Filter filter{Level::info};
  std::shared_ptr<spdlog::logger> logger;
  // Addresses of hooks inside living Capture states, not owned here. The mutex guards the list,
  // and a Capture takes its entry out before its state is freed.
  std::vector<std::function<void(const Record&)>*> captures;
};

// Built at the first call, so logging from another static's constructor finds it ready.
Global& global() {
  static Global g;
  return g;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::trace: return spdlog::level::trace;
    case Level::debug: return spdlog::level::debug;
    case Level::info: return spdlog::level::info;
    case Level::warn: return spdlog::level::warn;
    case Level::error: return spdlog::level::err;
    case Level::off: return spdlog::level::off;
  }
  return spdlog::level::info;
}

// Changes A to Z alone, whatever the locale, so the other bytes of UTF-8 text pass untouched.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_target(std::string_view t) {
  if (t.empty()) return false;
  return std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == ':' || c == '-';
  });
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  const auto t = lower_ascii(text);
  if (t == "trace") return Level::trace;
  if (t == "debug") return Level::debug;
  if (t == "info") return Level::info;
  if (t == "warn" || t == "warning") return Level::warn;
  if (t == "error") return Level::error;
  if (t == "off") return Level::off;
  return std::nullopt;
}

// When a key occurs twice the first value wins; a missing key and an empty value give the same
// answer.
std::string Record::field(std::string_view key) const {
  for (const auto& f : fields)
    if (f.key == key) return f.value;
  return {};
}

Filter::Filter(Level level) { directives_.push_back({"", level}); }

// "warn,tolvo::library=trace" becomes tolvo::library at trace, then the empty target at warn.
// Among equal targets the stable sort keeps the written order, so the first one given wins.
std::optional<Filter> Filter::parse(std::string_view text) {
  Filter filter(Level::error);
  filter.directives_.clear();
  bool has_default = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view d = text.substr(start, comma - start);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    // After the last piece this lies past the end and stops the loop: for "info", comma is 4 and
    // start becomes 5.
    start = comma + 1;
    if (d.empty()) {
      if (comma == text.size()) break;
      continue;
    }
    auto eq = d.find('=');
    if (eq == std::string_view::npos) {
      // Levels are tried before targets, so a bare "debug" sets the default level and never names
      // a module.
      if (auto level = parse_level(d)) {
        filter.directives_.push_back({"", *level});
        has_default = true;
      } else if (valid_target(d)) {
        filter.directives_.push_back({std::string(d), Level::trace});
      } else {
        return std::nullopt;
      }
    } else {
      auto target = d.substr(0, eq);
      auto level = parse_level(d.substr(eq + 1));
      if (!level || !valid_target(target)) return std::nullopt;
      filter.directives_.push_back({std::string(target), *level});
    }
  }
  // Without a bare level only the named targets are shown, at error by default.
  if (!has_default) filter.directives_.push_back({"", Level::error});
  // Most specific target first.
  std::stable_sort(filter.directives_.begin(), filter.directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return filter;
}

Filter Filter::from_env() {
  const char* value = std::getenv("TOLVO_LOG");
  if (!value) return Filter(Level::info);
  if (auto parsed = parse(value)) return *parsed;
  return Filter(Level::info);
}

// The first directive whose target begins the record's target decides alone, even when it says no:
// with "warn,tolvo::engine=off" an engine error stays hidden. The comparison relies on Level being
// declared in rising order.
bool Filter::allows(Level level, std::string_view target) const {
  if (level == Level::off) return false;
  for (const auto& d : directives_) {
    if (d.target.empty() || target.starts_with(d.target))
      return d.level != Level::off && level >= d.level;
  }
  return false;
}

bool colours_enabled_by_env() {
  const char* v = std::getenv("NO_COLOR");
  return !(v && *v);
}

void init(Output output) {
  auto& g = global();
  std::lock_guard lock(g.mutex);
  g.filter = Filter::from_env();
  auto mode = colours_enabled_by_env() ? spdlog::color_mode::always : spdlog::color_mode::never;
  std::shared_ptr<spdlog::sinks::sink> sink;
  if (output == Output::standard_error)
    sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
  else
    sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode);
  g.logger = std::make_shared<spdlog::logger>("tolvo", sink);
  g.logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%5l%$ %v", spdlog::pattern_time_type::utc);
  // The Filter has already decided, so spdlog must let every level through; its default of info
  // would drop debug and trace.
  g.logger->set_level(spdlog::level::trace);
  g.logger->flush_on(spdlog::level::trace);
}

std::string format_record(const Record& r) {
  std::string line = fmt::format("{}: {}", r.target, r.message);
  for (const auto& f : r.fields) {
    // Quoting keeps an empty value visible and a space from looking like the start of the next
    // field.
    bool quote = f.value.empty() || f.value.find_first_of(" \t\"=") != std::string::npos;
    if (quote)
      line += fmt::format(" {}=\"{}\"", f.key, f.value);
    else
      line += fmt::format(" {}={}", f.key, f.value);
  }
  return line;
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  auto& g = global();
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(g.mutex);
    const bool shown = g.filter.allows(level, target);
    // With no capture listening and the filter closed, leave before any text is copied.
    if (g.captures.empty() && !shown) return;
    Record record{level, std::string(target), std::string(message), std::vector<Field>(fields)};
    // Captures get records the filter hides too. A hook runs under the global lock, so it must not
    // log: the mutex is not recursive.
    for (auto* c : g.captures) (*c)(record);
    if (!shown || !g.logger) return;
    // The shared copy keeps this logger alive if init replaces it after the lock is released.
    logger = g.logger;
  }
  Record record{level, std::string(target), std::string(message), std::vector<Field>(fields)};
  // The line is passed as an argument, not as the format, so braces in a message print as they
  // are.
  logger->log(to_spdlog(level), "{}", format_record(record));
}

struct Capture::State {
  mutable std::mutex mutex;
  std::vector<Record> records;
  std::function<void(const Record&)> hook;
};

Capture::Capture() : state_(new State) {
  state_->hook = [s = state_](const Record& r) {
    std::lock_guard lock(s->mutex);
    s->records.push_back(r);
  };
  auto& g = global();
  std::lock_guard lock(g.mutex);
  g.captures.push_back(&state_->hook);
}

// Taking the global lock waits for a write that is running the hook. Only after the entry is gone
// may the state be deleted, since the list points into it.
Capture::~Capture() {
  {
    auto& g = global();
    std::lock_guard lock(g.mutex);
    std::erase(g.captures, &state_->hook);
  }
  delete state_;
}

std::vector<Record> Capture::records() const {
  std::lock_guard lock(state_->mutex);
  return state_->records;
}

bool Capture::contains(std::string_view message) const {
  std::lock_guard lock(state_->mutex);
  return std::any_of(state_->records.begin(), state_->records.end(),
                     [&](const Record& r) { return r.message == message; });
}

}  // namespace logging
