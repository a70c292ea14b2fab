#include "json/parse.hpp"

#include <iterator>

namespace json {
namespace {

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

// Builds the tree bottom-up: a container is made only when it closes, with
// its storage reserved to size, so no later insertion moves or copies it and
// its address keys its position record.
class DomBuilder : public nlohmann::json_sax<Value> {
 public:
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

  bool key(string_t& k) override {
    auto& frame = frames_.back();
    for (std::size_t i = 0; i < frame.members.size(); ++i) {
      if (frame.members[i].first == k) {
        // The later value wins, as for any JSON value; records refuse the key.
        frame.info.duplicate_keys.push_back(k);
        frame.members.erase(frame.members.begin() + static_cast<std::ptrdiff_t>(i));
        frame.info.items.erase(frame.info.items.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    frame.key = std::move(k);
    return true;
  }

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
  struct Frame {
    bool is_object = false;
    std::vector<std::pair<std::string, Value>> members;
    std::vector<Value> elements;
    std::string key;
    ContainerInfo info;
  };

  bool add(Value&& v) {
    if (frames_.empty()) {
      doc_.root = std::move(v);
      return true;
    }
    auto& frame = frames_.back();
    if (frame.is_object)
      frame.members.emplace_back(std::move(frame.key), std::move(v));
    else
      frame.elements.push_back(std::move(v));
    frame.info.items.push_back(consumed_);
    return true;
  }

  bool open(bool is_object) {
    if (frames_.size() >= kMaxDepth) return fail("recursion limit exceeded");
    frames_.emplace_back();
    frames_.back().is_object = is_object;
    return true;
  }

  bool close() {
    Frame frame = std::move(frames_.back());
    frames_.pop_back();
    frame.info.end = consumed_;
    Value v;
    if (frame.is_object) {
      v = Value::object();
      auto& members = *v.get_ptr<Value::object_t*>();
      members.reserve(frame.members.size());
      for (auto& [k, x] : frame.members) members.emplace_back(std::move(k), std::move(x));
    } else {
      v = Value::array();
      auto& elements = *v.get_ptr<Value::array_t*>();
      elements.reserve(frame.elements.size());
      for (auto& x : frame.elements) elements.push_back(std::move(x));
    }
    doc_.positions.at(v) = std::move(frame.info);
    return add(std::move(v));
  }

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

}  // namespace

const Value& member(const Value& v, std::string_view key) {
  static const Value null_value;
  if (!v.is_object()) return null_value;
  auto it = v.find(key);
  return it == v.end() ? null_value : *it;
}

std::string compact(const Value& v) {
  return v.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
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

std::expected<Value, std::string> parse(std::string_view text) {
  auto doc = parse_document(text);
  if (!doc) return std::unexpected(doc.error());
  return std::move(doc->root);
}

}  // namespace json
