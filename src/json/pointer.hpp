#pragma once
// The value a JSON pointer ("/a/0/b") leads to in any nlohmann JSON value
// (sorted or ordered keys), or nothing. Never throws: a token that names no
// member or element leads nowhere; "~1" and "~0" in a token stand for "/"
// and "~".
#include <cstddef>
#include <string>
#include <string_view>

namespace json {

namespace pointer_detail {

inline std::string unescaped(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  for (std::size_t i = 0; i < token.size(); ++i) {
    if (token[i] == '~' && i + 1 < token.size() && (token[i + 1] == '0' || token[i + 1] == '1')) {
      out += token[i + 1] == '0' ? '~' : '/';
      ++i;
    } else {
      out += token[i];
    }
  }
  return out;
}

template <class J>
const J* step(const J* v, std::string_view token) {
  if (v->is_object()) {
    auto it = token.find('~') == std::string_view::npos ? v->find(token) : v->find(unescaped(token));
    return it == v->end() ? nullptr : &*it;
  }
  if (v->is_array()) {
    if (token.empty() || token.size() > 18 || (token.size() > 1 && token[0] == '0') ||
        token.find_first_not_of("0123456789") != std::string_view::npos)
      return nullptr;
    const std::size_t index = std::stoull(std::string(token));
    return index < v->size() ? &(*v)[index] : nullptr;
  }
  return nullptr;
}

}  // namespace pointer_detail

template <class J>
const J* at(const J& value, std::string_view pointer) {
  const J* v = &value;
  if (pointer.empty()) return v;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  while (v) {
    const auto slash = pointer.find('/');
    v = pointer_detail::step(v, pointer.substr(0, slash));
    if (slash == std::string_view::npos) break;
    pointer.remove_prefix(slash + 1);
  }
  return v;
}

}  // namespace json
