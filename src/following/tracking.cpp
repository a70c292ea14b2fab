/*
 * Turns an ask to follow subjects into keyed targets and a request, and sees to the model the
 * tracker needs. An ask is first checked for unknown keys and then read into records. Each
 * target's anchors are sorted and rounded, written as canonical text and hashed; that digest names
 * the answer file. The same ask must therefore always give the same bytes, which is why the JSON
 * writer here fixes key order and number layout itself. The rest installs the model once and picks
 * a thread count.
 */
#include "following/tracking.hpp"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <mutex>

#include "engine/protocol.hpp"
#include "following/tracker_digest.hpp"
#include "job_model/models.hpp"
#include "util/atomic_file.hpp"
#include "util/os_error.hpp"

namespace following {

namespace {

namespace fs = std::filesystem;
namespace p = engine::protocol;
using json::Value;

// The keys each record of an ask names; any other is refused.
std::expected<void, std::string> only_keys(const Value& v, std::initializer_list<std::string_view> keys,
                                           std::string_view where) {
  // A value that is no object passes here; judging its type is left to the conversion in read_ask.
  if (!v.is_object()) return {};
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (std::find(keys.begin(), keys.end(), it.key()) != keys.end()) continue;
    std::string expected;
    // Lists the allowed keys in the order given, such as "expected one of `range`, `targets`".
    for (auto k : keys) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", k);
    return std::unexpected(fmt::format("{}unknown field `{}`, expected one of {}", where, it.key(), expected));
  }
  return {};
}

// Walks the ask from the outside in and stops at the first unknown key. The prefix tells where it
// was, as in "targets[0].anchors[2]: ".
std::expected<void, std::string> check_keys(const Value& ask) {
  if (auto ok = only_keys(ask, {"range", "targets"}, ""); !ok) return ok;
  if (ask.is_object() && ask.contains("range"))
    if (auto ok = only_keys(ask["range"], {"start_ms", "end_ms"}, "range: "); !ok) return ok;
  // A record may also come as an array with its fields by position, in which case targets is the
  // second item. The conditional yields a temporary, which the const reference keeps alive.
  const Value& targets = ask.is_object() ? json::member(ask, "targets") : (ask.is_array() && ask.size() > 1 ? ask[1] : Value());
  if (!targets.is_array()) return {};
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Value& target = targets[i];
    if (auto ok = only_keys(target, {"kind", "anchors"}, fmt::format("targets[{}]: ", i)); !ok) return ok;
    // The same two forms as above: anchors by name, or as the second item of an array.
    const Value& anchors = target.is_object() ? json::member(target, "anchors")
                                              : (target.is_array() && target.size() > 1 ? target[1] : Value());
    if (!anchors.is_array()) continue;
    for (std::size_t j = 0; j < anchors.size(); ++j)
      if (auto ok = only_keys(anchors[j], {"source_ms", "x", "y", "width", "height", "corrected"},
                              fmt::format("targets[{}].anchors[{}]: ", i, j));
          !ok)
        return ok;
  }
  return {};
}

// Ryu's layout of a shortest double: plain for 1e-5 <= |v| < 1e16 with ".0"
// on whole values, else d.ddde±x.
void write_double(std::string& out, double v) {
  // JSON has no form for infinity or NaN.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double. 0.25
  // becomes "2.5e-01", from which the digits "25" and the exponent -1 are taken.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto e_at = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e_at))
    if (c != '.') digits += c;
  int exponent = 0;
  const auto exp_text = text.substr(e_at + 1);
  // from_chars does not accept a leading plus sign, so it is stepped over.
  std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(), exponent);
  const int length = static_cast<int>(digits.size());
  const int kk = exponent + 1;  // 10^(kk-1) <= v < 10^kk
  // k is how many zeros follow the digits when it is positive, and minus the number of decimals
  // when negative. For 0.25, kk is 0 and k is -2.
  const int k = kk - length;
  if (v == 0) {
    // The sign has already been written, so negative zero comes out as "-0.0".
    out += "0.0";
  } else if (k >= 0 && kk <= 16) {
    // Whole values: 1500 has the digits "15", kk = 4 and k = 2, giving "1500.0".
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The point falls inside the digits: 12.5 has "125" and kk = 2.
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small values: 0.00001 has kk = -4, so four zeros go before the "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // The rest takes an exponent without plus sign or padding: 1e16 gives "1e16", and 0.00000015
    // gives "1.5e-7".
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

void write_string(std::string& out, const std::string& s) {
  out += '"';
  // Read as unsigned so that the bytes of multi-byte characters are not negative. They would
  // otherwise count as control characters below; this way they pass unchanged.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20)
          out += fmt::format("\\u{:04x}", c);
        else
          out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Writes no white space and sorts the keys at every level, so the order in which an object was
// built does not show in the text. Arrays keep their order, since it carries meaning.
void write_canonical(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      std::vector<const std::string*> keys;
      for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(&it.key());
      std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return *a < *b; });
      out += '{';
      bool first = true;
      for (const auto* key : keys) {
        if (!first) out += ',';
        first = false;
        write_string(out, *key);
        out += ':';
        write_canonical(out, v.at(*key));
      }
      out += '}';
      return;
    }
    case Value::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& item : v) {
        if (!first) out += ',';
        first = false;
        write_canonical(out, item);
      }
      out += ']';
      return;
    }
    case Value::value_t::string: return write_string(out, v.get_ref<const std::string&>());
    case Value::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Value::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Value::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Floats keep a decimal point or an exponent where integers have none: 1.0 is "1.0" and 1 is
    // "1", which hash differently.
    case Value::value_t::number_float: return write_double(out, v.get<double>());
    default: out += "null"; return;
  }
}

// round(v × 10^6) / 10^6, halves away from zero; null when not finite.
Value six_places(double v) {
  // The check comes after the rounding because the product can overflow: 1e305 is finite, but
  // times 1e6 it is not. 0.12345678 becomes 0.123457.
  const double rounded = std::round(v * 1e6) / 1e6;
  if (!std::isfinite(rounded)) return nullptr;
  return rounded;
}

// Upper-case digits are refused, so a key has a single spelling and contains nothing that could
// act as a path separator.
bool is_key(std::string_view key) {
  return key.size() == 64 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::expected<TrackingAsk, std::string> read_ask(const Value& value) {
  // Done before the conversion, so an unknown key is reported ahead of any other fault in the ask.
  if (auto keys = check_keys(value); !keys) return std::unexpected(keys.error());
  return json::from_value<TrackingAsk>(value);
}

// Serves both the hashed identity and the request file. Any change to the layout changes the keys,
// and answers stored under the old ones are no longer found.
std::string canonical_text(const Value& value) {
  std::string out;
  write_canonical(out, value);
  return out;
}

std::vector<Value> targets_for(const TrackingAsk& ask) {
  std::vector<Value> out;
  out.reserve(ask.targets.size());
  for (const auto& target : ask.targets) {
    auto anchors = target.anchors;
    // Sorts by time and, at the same time, puts uncorrected before corrected. Boxes drawn in
    // another order thus give the same key; only full ties keep the order asked.
    std::stable_sort(anchors.begin(), anchors.end(), [](const AskedAnchor& a, const AskedAnchor& b) {
      if (a.source_ms != b.source_ms) return a.source_ms < b.source_ms;
      return !a.corrected && b.corrected;
    });
    Value list = Value::array();
    for (const auto& a : anchors)
      list.push_back(Value{{"corrected", a.corrected},
                           {"rect",
                            {{"height", six_places(a.height)},
                             {"width", six_places(a.width)},
                             {"x", six_places(a.x)},
                             {"y", six_places(a.y)}}},
                           {"source_ms", a.source_ms}});
    // The range is part of the identity, so the same box followed over another stretch gets its
    // own answer.
    const Value identity = {{"anchors", list},
                            {"kind", target.kind},
                            {"range", Value::array({ask.range.start_ms, ask.range.end_ms})},
                            {"schema", 1}};
    std::string key = models::sha256_hex(canonical_text(identity));
    out.push_back(Value{{"anchors", std::move(list)}, {"key", std::move(key)}, {"kind", target.kind}});
  }
  return out;
}

Value request_for(const TrackingAsk& ask, std::vector<Value> targets) {
  Value list = Value::array();
  for (auto& t : targets) list.push_back(std::move(t));
  // The range stands here once for all targets and as an object, while the hashed identity holds
  // it as a two-item array.
  return Value{{"range", {{"end_ms", ask.range.end_ms}, {"start_ms", ask.range.start_ms}}},
               {"schema", 1},
               {"targets", std::move(list)}};
}

std::optional<fs::path> answer_path(const fs::path& work, std::string_view key) {
  if (!is_key(key)) return std::nullopt;
  return work / p::kFollowDir / (std::string(key) + ".json");
}

bool followable(const fs::path& work) {
  std::error_code ec;
  // The error_code form does not throw; a file that cannot be looked up counts as absent.
  return fs::is_regular_file(work / p::kProxyFile, ec);
}

std::string_view expected_tracker_digest() { return TOLVO_TRACKER_SHA256; }

// Succeeds at once when the expected model is installed. Otherwise it installs the shipped copy,
// but only if its digest matches; a missing, unreadable or differing copy gives the same text.
std::expected<void, std::string> require_tracker(const fs::path& models, const std::optional<fs::path>& shipped) {
  const fs::path model = models / p::kTrackerModel;
  if (models::is_published(model, expected_tracker_digest())) return {};
  // Two trackings must not write the same partial file at once; the second
  // finds the model the first installed.
  static std::mutex installing;
  std::lock_guard lock(installing);
  // Asked again under the lock, since another thread may have installed the model while this one
  // waited.
  if (models::is_published(model, expected_tracker_digest())) return {};
  if (!shipped) return std::unexpected(std::string(kTrackerMissing));
  auto bytes = util::read_file(*shipped);
  if (!bytes) return std::unexpected(std::string(kTrackerMissing));
  // The digest is taken from the bytes in memory, and those same bytes are written below, so what
  // is installed is exactly what was checked.
  const std::string digest = models::sha256_hex(*bytes);
  const std::string_view expected = expected_tracker_digest();
  // Letter case is ignored, so the expected digest may be spelled in either.
  const bool matches = digest.size() == 64 && std::equal(digest.begin(), digest.end(), expected.begin(), expected.end(),
                                                        [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  if (!matches) return std::unexpected(std::string(kTrackerMissing));
  std::error_code ec;
  ec = util::make_private_folders(models);
  if (ec) return std::unexpected(util::os_error_text(ec));
  if (auto written = util::write_atomically(model, *bytes); !written)
    return std::unexpected(util::os_error_text(written.error()));
  return {};
}

// Uses half the processors but at least one: 8 gives 4, 1 gives 1, and an unknown number gives 2.
unsigned tracking_threads(std::optional<unsigned> offered) {
  if (!offered) return 2;
  return std::max(1u, *offered / 2);
}

std::optional<unsigned> offered_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread, so this counts the processors it may run on, which can
  // be fewer than the machine has.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
  const int count = CPU_COUNT(&set);
  if (count <= 0) return std::nullopt;
  return static_cast<unsigned>(count);
}

}  // namespace following
