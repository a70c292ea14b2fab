/*
 * Turns JSON text into Value trees and writes trees back as text. parse_document runs the
 * library's event parser into DomBuilder, which also records where containers end and which keys
 * repeat; parse keeps only the tree, and parse_call refuses repeats. PlainReader, behind
 * parse_plain, reads a subset directly, so its empty result does not mean bad JSON. On the way
 * out, compact and compact_ascii splice in the finished JSON that raw has wrapped. Position
 * records are keyed by storage address, so they fit a tree that is moved but not one that is
 * copied.
 */
#include "json/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

#include "util/shown.hpp"

namespace json {
namespace {

// An object or array lives on the heap and a moved Value hands it over, so this address stays the
// same wherever the value goes. A copy has storage of its own and would not be found. Scalars give
// null.
const void* storage_of(const Value& v) {
  if (v.is_object()) return v.get_ptr<const Value::object_t*>();
  if (v.is_array()) return v.get_ptr<const Value::array_t*>();
  return nullptr;
}

// Feeds the parser byte by byte while keeping count of what it consumed.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* base = nullptr;
  // The count lives outside the iterator because the parser works on copies of it; they all write
  // to the same place. An iterator without a counter just moves.
  std::size_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    if (consumed) *consumed = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
  bool operator!=(const CountingIterator& o) const { return p != o.p; }
};

// Builds the tree bottom-up: a container is made only when it closes, taking
// over the storage gathered for it, so no later insertion moves or copies it
// and its address keys its position record.
class DomBuilder : public nlohmann::json_sax<Value> {
 public:
  // Both references must outlive the builder. The count is read afresh at each event, so it tells
  // how far the parser has drawn from the text at that moment.
  DomBuilder(Document& doc, const std::size_t& consumed) : doc_(doc), consumed_(consumed) {}

  bool null() override { return add(Value(nullptr)); }
  bool boolean(bool b) override { return add(Value(b)); }
  bool number_integer(number_integer_t n) override { return add(Value(n)); }
  bool number_unsigned(number_unsigned_t n) override { return add(Value(n)); }
  bool number_float(number_float_t n, const string_t&) override { return add(Value(n)); }
  bool string(string_t& s) override { return add(Value(std::move(s))); }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // Runs before the member's value is read; the key waits in the frame until append() takes it.
  // For {"a": 1, "a": 2} the second key drops the member at position 0, so the object closes with
  // only the value 2 and "a" is noted as a duplicate.
  bool key(string_t& k) override {
    auto& frame = frames_.back();
    // Must be made the same way as in append(), which hashes the stored keys again when it builds
    // the index. Otherwise a repeated key would be sought in the wrong slot and missed.
    frame.key_hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(k));
    if (auto earlier = frame.find(k)) {
      // The later value wins, as for any JSON value; records refuse the key.
      frame.info.duplicate_keys.push_back(k);
      frame.drop(*earlier);
    }
    frame.key = std::move(k);
    return true;
  }

  // The library puts an identifier in brackets before its message; it is cut off up to the first
  // "] ".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    std::string what = ex.what();
    if (what.starts_with("[json.exception.")) {
      auto close = what.find("] ");
      if (close != std::string::npos) what = what.substr(close + 2);
    }
    return fail(what);
  }

  const std::string& error() const { return error_; }

 private:
  // Gathered apart from the object: its keys are not const, so growing moves
  // members (an object's own storage would copy them, values and all).
  using Members = std::vector<std::pair<std::string, Value>>;

  // Where each key of a large object is, by open addressing over member
  // positions, so telling repeated keys stays linear. A slot holds a
  // position plus one (0: empty) and the key's hash.
  class KeyIndex {
   public:
    // There are no slots until the first put(). find() must not be called before that, as locate()
    // would take its mask from a size of zero.
    bool active() const { return !slots_.empty(); }

    std::optional<std::size_t> find(const Members& members, std::string_view key, std::uint32_t hash) const {
      const Slot& slot = slots_[locate(members, key, hash)];
      if (slot.position == 0) return std::nullopt;
      return slot.position - 1;
    }

    // Notes the member at `position` as the one of its key.
    void put(const Members& members, std::size_t position, std::uint32_t hash) {
      // Keeps at least half of the slots empty, so the probing in locate() comes to an end. With
      // 64 slots the 32nd key still fits (2 * 32 = 64), and the 33rd doubles the table first.
      if (2 * (used_ + 1) > slots_.size()) grow();
      Slot& slot = slots_[locate(members, members[position].first, hash)];
      // A repeated key finds its old slot, which is then pointed at the new position, so the
      // number of used slots stays the same.
      if (slot.position == 0) ++used_;
      slot = Slot{static_cast<std::uint32_t>(position + 1), hash};
    }

   private:
    struct Slot {
      std::uint32_t position = 0;
      std::uint32_t hash = 0;
    };

    // Gives the slot that holds the key, or the empty one where it would go. The size is a power
    // of two, so the mask wraps the probe round the table. Different keys can share all 32 hash
    // bits, so the key itself is compared as well.
    std::size_t locate(const Members& members, std::string_view key, std::uint32_t hash) const {
      const std::size_t mask = slots_.size() - 1;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.position == 0 || (slot.hash == hash && members[slot.position - 1].first == key)) return i;
      }
    }

    // Slots move by their stored hash alone. Each stands for a different key, so no keys need
    // comparing, only a free place has to be found.
    void grow() {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(std::max<std::size_t>(64, 2 * old.size()), Slot{});
      const std::size_t mask = slots_.size() - 1;
      for (const Slot& slot : old) {
        if (slot.position == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].position != 0) i = (i + 1) & mask;
        slots_[i] = slot;
      }
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
  };

  // Objects smaller than this are searched member by member.
  static constexpr std::size_t kIndexFrom = 16;
  // A position plus one must fit in the 32 bits of a slot: the last position allowed is
  // 4294967293, stored as 4294967294.
  static constexpr std::size_t kMaxMembers = std::numeric_limits<std::uint32_t>::max() - 1;

  struct Frame {
    bool is_object = false;
    // Members in reading order; one whose key comes again is dropped (its
    // value released) and left out when the object closes.
    Members members;
    std::vector<bool> dropped;  // sized at the first repeat
    std::size_t dropped_count = 0;
    KeyIndex index;
    Value::array_t elements;
    std::string key;
    std::uint32_t key_hash = 0;
    ContainerInfo info;  // items: the end of every member or element so far

    bool is_dropped(std::size_t i) const { return i < dropped.size() && dropped[i]; }

    // The position of the live member with this key.
    std::optional<std::size_t> find(const std::string& k) const {
      // The index is searched by key_hash, so key() sets that before it calls here.
      if (index.active()) {
        auto at = index.find(members, k, key_hash);
        if (!at || is_dropped(*at)) return std::nullopt;
        return at;
      }
      for (std::size_t i = 0; i < members.size(); ++i)
        if (!is_dropped(i) && members[i].first == k) return i;
      return std::nullopt;
    }

    // The key text stays, since the index compares against it when the repeat is appended, and the
    // position stays, so members and items keep in step. With 5 members, dropping position 1 sizes
    // dropped to 5; a sixth member lies past its end and counts as live.
    void drop(std::size_t i) {
      if (dropped.size() <= i) dropped.resize(members.size());
      dropped[i] = true;
      members[i].second = Value();
      ++dropped_count;
    }

    // The index is built when the 16th member is in, dropped ones counted, and later members are
    // added one by one. Until then a new key is compared with at most 15 others. Dropped members
    // are left out, so each key leads to its live member.
    void append(Value&& v, std::size_t end) {
      members.emplace_back(std::move(key), std::move(v));
      info.items.push_back(end);
      if (index.active()) {
        index.put(members, members.size() - 1, key_hash);
      } else if (members.size() == kIndexFrom) {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (!is_dropped(i))
            index.put(members, i, static_cast<std::uint32_t>(std::hash<std::string_view>{}(members[i].first)));
      }
    }
  };

  // Takes every finished value, scalar or container, into the innermost open frame, or as the root
  // when none is open.
  bool add(Value&& v) {
    if (frames_.empty()) {
      doc_.root = std::move(v);
      return true;
    }
    auto& frame = frames_.back();
    if (frame.is_object) {
      if (frame.members.size() >= kMaxMembers) return fail("too many members in one object");
      frame.append(std::move(v), consumed_);
    } else {
      frame.elements.push_back(std::move(v));
      frame.info.items.push_back(consumed_);
    }
    return true;
  }

  bool open(bool is_object) {
    // Each open container has one frame, so kMaxDepth nested containers are accepted and one more
    // is refused.
    if (frames_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    frames_.emplace_back();
    frames_.back().is_object = is_object;
    return true;
  }

  // The frame is popped before add() is called, so the finished container goes to its parent,
  // whose waiting key names it. Its position record is filed just before the value moves on.
  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    frame.info.end = consumed_;
    Value v;
    if (frame.is_object) {
      v = Value::object();
      auto& members = *v.get_ptr<Value::object_t*>();
      // With room for the exact number the storage does not grow in the loop. emplace_back does
      // not look for an equal key, so the dropped members have to be skipped here.
      members.reserve(frame.members.size() - frame.dropped_count);
      for (std::size_t i = 0; i < frame.members.size(); ++i)
        if (!frame.is_dropped(i)) members.emplace_back(std::move(frame.members[i].first), std::move(frame.members[i].second));
      // items has an entry for every member read. For {"a": 1, "b": 2, "a": 3} position 0 was
      // dropped, so items goes from three entries to two and matches the object's members one to
      // one again.
      if (frame.dropped_count > 0) {
        std::vector<std::size_t> items;
        items.reserve(members.size());
        for (std::size_t i = 0; i < frame.members.size(); ++i)
          if (!frame.is_dropped(i)) items.push_back(frame.info.items[i]);
        frame.info.items = std::move(items);
      }
    } else {
      v = Value::array();
      *v.get_ptr<Value::array_t*>() = std::move(frame.elements);
    }
    // Replaces the whole record, so nothing remains of one filed under the same address for a
    // container that drop() released earlier.
    doc_.positions.at(v) = std::move(frame.info);
    return add(std::move(v));
  }

  // Keeps the first error only and returns false, which stops the parser. The library's syntax
  // errors already name a line; others, such as a number overflow, get the place from the bytes
  // consumed so far.
  bool fail(std::string message) {
    if (error_.empty()) {
      error_ = std::move(message);
      if (error_.find(" line ") == std::string::npos)
        error_ += " at " + Positions::describe(doc_.text, consumed_);
    }
    return false;
  }

  Document& doc_;
  const std::size_t& consumed_;
  std::vector<Frame> frames_;
  std::string error_;
};

// A fast reader for sound texts. It accepts a subset of what the full reader
// accepts and builds the same value; anything else (an error, a repeated key,
// a surrogate escape, a number the full reader might store otherwise, a byte
// order mark) makes it give up, and the full reader answers instead.
class PlainReader {
 public:
  // The text is not copied and must stay alive until read() is done.
  explicit PlainReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  std::optional<Value> read() {
    Value root;
    skip_space();
    if (!value(root, 0)) return std::nullopt;
    skip_space();
    if (p_ != end_) return std::nullopt;
    return root;
  }

 private:
  using Members = std::vector<std::pair<std::string, Value>>;

  // Objects larger than this are checked for repeated keys by sorting.
  static constexpr std::size_t kScanUpTo = 16;

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }

  // Reads the value that starts at p_ and leaves p_ just past it; depth is the number of
  // containers around it. After false, out and p_ may be half changed, which does not matter
  // because read() then gives up the whole text.
  bool value(Value& out, std::size_t depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{': return object(out, depth + 1);
      case '[': return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 't': out = Value(true); return literal("true");
      case 'f': out = Value(false); return literal("false");
      case 'n': out = Value(nullptr); return literal("null");
      default: return number(out);
    }
  }

  // Sorting brings equal keys side by side. The views point into members, so the members must not
  // change meanwhile.
  static bool repeats_a_key(const Members& members) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const auto& m : members) keys.emplace_back(m.first);
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
  }

  bool object(Value& out, std::size_t depth) {
    // The outermost container has depth 1, so this reader stops at kMaxDepth - 1 levels. A text
    // with exactly kMaxDepth levels is left to the full reader, which accepts it.
    if (depth >= kMaxDepth) return false;
    ++p_;
    Members members;
    skip_space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      out = Value::object();
      return true;
    }
    for (;;) {
      skip_space();
      // A comma leads back here, so a trailing one, as in {"a": 1,}, meets a brace where a quote
      // is needed and fails.
      if (p_ == end_ || *p_ != '"') return false;
      std::string key;
      if (!string(key)) return false;
      // Objects of up to 16 members are fully checked here, the 16th key against the 15 before it.
      // From the 17th key on this is skipped, and the sort after the loop covers all keys at once.
      if (members.size() < kScanUpTo)
        for (const auto& m : members)
          if (m.first == key) return false;
      skip_space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      skip_space();
      Value v;
      if (!value(v, depth)) return false;
      members.emplace_back(std::move(key), std::move(v));
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    if (members.size() > kScanUpTo && repeats_a_key(members)) return false;
    out = Value::object();
    auto& stored = *out.get_ptr<Value::object_t*>();
    stored.reserve(members.size());
    for (auto& m : members) stored.emplace_back(std::move(m.first), std::move(m.second));
    return true;
  }

  bool array(Value& out, std::size_t depth) {
    if (depth >= kMaxDepth) return false;
    ++p_;
    Value::array_t elements;
    skip_space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      out = Value::array();
      return true;
    }
    for (;;) {
      skip_space();
      // The element is made first and read in place. Inner arrays gather in vectors of their own,
      // so nothing grows elements while the reference is in use.
      elements.emplace_back();
      if (!value(elements.back(), depth)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      break;
    }
    out = Value::array();
    *out.get_ptr<Value::array_t*>() = std::move(elements);
    return true;
  }

  static bool continuation(unsigned char c, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return c >= low && c <= high;
  }

  // One UTF-8 sequence of two to four bytes, as RFC 3629 allows.
  bool multibyte(std::string& out) {
    const auto* u = reinterpret_cast<const unsigned char*>(p_);
    const std::size_t left = static_cast<std::size_t>(end_ - p_);
    const unsigned char c = u[0];
    std::size_t n = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
      if (left < 2 || !continuation(u[1])) return false;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      // Some lead bytes narrow the second byte: E0 80 80 would be a long form of U+0000, and ED A0
      // 80 the surrogate U+D800. Likewise, in the four-byte case, F4 90 80 80 would be U+110000,
      // past the last code point.
      const unsigned char low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
      if (left < 3 || !continuation(u[1], low, high) || !continuation(u[2])) return false;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      const unsigned char low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || !continuation(u[1], low, high) || !continuation(u[2]) || !continuation(u[3])) return false;
    } else {
      return false;
    }
    out.append(p_, n);
    p_ += n;
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool escape(std::string& out) {
    if (++p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': {
        if (end_ - p_ < 4) return false;
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
          const int d = hex(p_[i]);
          if (d < 0) return false;
          code = code * 16 + static_cast<unsigned>(d);
        }
        p_ += 4;
        if (code >= 0xD800 && code <= 0xDFFF) return false;  // pairs are left to the full reader
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        return true;
      }
      default: return false;
    }
  }

  bool string(std::string& out) {
    ++p_;
    for (;;) {
      // Plain ASCII is copied a run at a time. Whatever ends the run is dealt with below, so each
      // pass either takes at least one more byte or returns.
      const char* run = p_;
      while (p_ != end_) {
        const auto c = static_cast<unsigned char>(*p_);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++p_;
      }
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
      } else if (c >= 0x80) {
        if (!multibyte(out)) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  // Integers of up to 18 digits and finite decimals; other numbers (-0, longer
  // integers, overflow) are left to the full reader.
  bool number(Value& out) {
    const char* start = p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    const char* digits = p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0') {
      ++p_;
      if (p_ != end_ && *p_ >= '0' && *p_ <= '9') return false;
    } else {
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    const char* digits_end = p_;
    bool is_float = false;
    if (p_ != end_ && *p_ == '.') {
      is_float = true;
      ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      is_float = true;
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    }
    if (is_float) {
      // The form has been checked by hand above, as from_chars alone would also take 1. or inf. It
      // reads the minus sign itself, so it begins at start. A number like 1e999 is out of range
      // and is given up.
      double d = 0;
      auto [ptr, ec] = std::from_chars(start, p_, d);
      if (ec != std::errc() || ptr != p_ || !std::isfinite(d)) return false;
      out = Value(d);
      return true;
    }
    // Eighteen nines are below 2^63, about 9.22 * 10^18, so neither the sum in n nor the negation
    // can overflow. Some 19-digit numbers would not fit.
    if (digits_end - digits > 18) return false;
    std::uint64_t n = 0;
    for (const char* d = digits; d != digits_end; ++d) n = n * 10 + static_cast<std::uint64_t>(*d - '0');
    // Integers without a sign are stored unsigned and negative ones signed, as the library does
    // for DomBuilder, so both readers build the same value.
    if (!negative) {
      out = Value(n);
      return true;
    }
    if (n == 0) return false;
    out = Value(-static_cast<std::int64_t>(n));
    return true;
  }

  const char* p_;
  const char* end_;
};

}  // namespace

// A missing key, a member that holds null and a v that is no object all look alike to the caller,
// and calls can be chained. The result refers into v or to one shared constant, so it must not be
// used after v is gone.
const Value& member(const Value& v, std::string_view key) {
  static const Value null_value;
  if (!v.is_object()) return null_value;
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

namespace {

// Marks a binary value as JSON text written beforehand.
constexpr std::uint64_t kRawSubtype = 0x4a53;

bool holds_raw(const Value& v) {
  if (v.is_binary()) return raw_text(v).has_value();
  if (v.is_object() || v.is_array())
    return std::any_of(v.begin(), v.end(), [](const Value& child) { return holds_raw(child); });
  return false;
}

// Appends UTF-8 text with every code point past ASCII as \u escapes
// (surrogate pairs above U+FFFF). The text is valid UTF-8.
void append_ascii(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte keeps 5, 4 or 3 bits for one, two or three further bytes, and each of those
    // adds six. F0 9F 98 80 has extra = 3 and comes to 1F600.
    const int extra = c >= 0xf0 ? 3 : c >= 0xe0 ? 2 : 1;
    std::uint32_t cp = c & (0x3f >> extra);
    for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += static_cast<std::size_t>(extra) + 1;
    // Two escapes take 12 characters and a closing zero, so 16 bytes are enough.
    char buf[16];
    if (cp >= 0x10000) {
      cp -= 0x10000;
      std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff));
    } else {
      std::snprintf(buf, sizeof buf, "\\u%04x", cp);
    }
    out += buf;
  }
}

// Only the containers on the way down to a raw text are written by hand; a subtree without one
// goes to dump whole. Raw text is tested first, since dump would write it as a binary value. The
// last branch is an array, as scalars are done with by then.
void write(std::string& out, const Value& v, bool ascii) {
  // The replace handler writes U+FFFD for bad UTF-8, where the library's default would throw.
  auto dump = [&](const Value& leaf) { out += leaf.dump(-1, ' ', ascii, nlohmann::detail::error_handler_t::replace); };
  if (auto text = raw_text(v)) {
    if (ascii)
      append_ascii(out, *text);
    else
      out += *text;
  } else if (!holds_raw(v)) {
    dump(v);
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, child] : v.items()) {
      if (!first) out += ',';
      first = false;
      // Going through a Value gets the key quoted and escaped.
      dump(Value(key));
      out += ':';
      write(out, child, ascii);
    }
    out += '}';
  } else {
    out += '[';
    bool first = true;
    for (const auto& child : v) {
      if (!first) out += ',';
      first = false;
      write(out, child, ascii);
    }
    out += ']';
  }
}

}  // namespace

// The text is not parsed here and compact() copies it out as it is, so it must be one complete
// JSON value in UTF-8.
Value raw(std::string text) {
  return Value::binary(Value::binary_t::container_type(text.begin(), text.end()), kRawSubtype);
}

// The view points into the bytes held by v, so it is good only while v lives unchanged. The
// subtype tells raw text from other binary values.
std::optional<std::string_view> raw_text(const Value& v) {
  if (!v.is_binary()) return std::nullopt;
  const auto& bytes = v.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kRawSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string compact(const Value& v) {
  if (!holds_raw(v)) return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
  std::string out;
  write(out, v, false);
  return out;
}

std::string compact_ascii(const Value& v) {
  std::string out;
  write(out, v, true);
  return out;
}

std::string pretty(const Value& v) {
  return v.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

const ContainerInfo* Positions::find(const Value& v) const {
  auto key = storage_of(v);
  if (!key) return nullptr;
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

// Makes an empty record when there is none, unlike find(). It is meant for containers, as scalars
// would all share the null key.
ContainerInfo& Positions::at(const Value& v) { return map_[storage_of(v)]; }

std::string Positions::describe(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return "line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

std::expected<Document, std::string> parse_document(std::string_view text) {
  Document doc;
  // The copy is made before the iterators are set up, because they point into it. The recorded
  // offsets therefore refer to doc.text.
  doc.text.assign(text);
  std::size_t consumed = 0;
  DomBuilder builder(doc, consumed);
  const char* base = doc.text.data();
  CountingIterator first{base, base, &consumed};
  CountingIterator last{base + doc.text.size(), base, nullptr};
  bool ok = nlohmann::ordered_json::sax_parse(first, last, &builder);
  if (!ok) return std::unexpected(builder.error().empty() ? std::string("invalid JSON") : builder.error());
  return doc;
}

namespace {

// The first object, depth first, in which a key is given twice.
const ContainerInfo* repeating(const Value& v, const Positions& positions) {
  if (!v.is_object() && !v.is_array()) return nullptr;
  // A repeat inside a dropped value is not reached, but the object that dropped it has a repeat of
  // its own and is reported, being looked at before its children.
  if (const ContainerInfo* info = positions.find(v); info && !info->duplicate_keys.empty()) return info;
  for (const auto& item : v)
    if (const ContainerInfo* inner = repeating(item, positions)) return inner;
  return nullptr;
}

}  // namespace

std::expected<Document, std::string> parse_call(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return doc;
  if (const ContainerInfo* info = repeating(doc->root, doc->positions))
    return std::unexpected("the key \"" + util::shown(info->duplicate_keys.front()) + "\" is given twice");
  return doc;
}

std::optional<Value> parse_plain(std::string_view text) { return PlainReader(text).read(); }

// The tree owns its strings and does not point into doc.text, so the root can leave while the text
// and the records are let go.
std::expected<Value, std::string> parse(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  return std::move(doc->root);
}

}  // namespace json
