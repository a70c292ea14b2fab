#include "editor/follow.hpp"

namespace editor {

namespace {

Json ms(const Json* v, std::string_view pointer) { return truncated(number_or(v, pointer, 0.0)); }

Json range_of(const Json* r) {
  if (!r || !r->is_object()) return Json{{"end", 0}, {"start", 0}};
  return Json{{"end", ms(r, "/end_ms")}, {"start", ms(r, "/start_ms")}};
}

Json text_or_null(const Json* v, std::string_view pointer) {
  auto s = string_at(v, pointer);
  return s ? Json(*s) : Json(nullptr);
}

// The object elements of an array member, in order.
template <class Each>
Json objects_of(const Json* owner, std::string_view key, Each&& each) {
  Json out = Json::array();
  const Json* list = member(owner, key);
  if (list && list->is_array())
    for (const auto& e : *list)
      if (e.is_object()) out.push_back(each(e));
  return out;
}

Json anchor_of(const Json& a) {
  return Json{{"area",
               {{"height", number_or(&a, "/rect/height", 0.0)},
                {"width", number_or(&a, "/rect/width", 0.0)},
                {"x", number_or(&a, "/rect/x", 0.0)},
                {"y", number_or(&a, "/rect/y", 0.0)}}},
              {"corrected", is_true(&a, "/corrected")},
              {"sourceMs", ms(&a, "/source_ms")}};
}

Json target_of(const Json& t) {
  return Json{{"anchors", objects_of(&t, "anchors", anchor_of)},
              {"id", string_at(&t, "/id").value_or("")},
              {"kind", string_at(&t, "/kind").value_or("object")},
              {"label", text_or_null(&t, "/label")},
              {"track", string_at(&t, "/track").value_or("")}};
}

}  // namespace

Json following(const Json* follow) {
  const Json* targets = member(follow, "targets");
  if (!targets || !targets->is_array()) return nullptr;
  return Json{
      {"apart", objects_of(follow, "apart", [](const Json& e) { return range_of(&e); })},
      {"automatic", string_at(follow, "/automatic").value_or("blurred_background")},
      {"group", string_at(follow, "/group").value_or("together")},
      {"padding", number_or(follow, "/padding", 0.0)},
      {"priority", text_or_null(follow, "/priority")},
      {"range", range_of(member(follow, "range"))},
      {"review", objects_of(follow, "review",
                            [](const Json& e) {
                              return Json{{"range", range_of(&e)},
                                          {"reason", string_at(&e, "/reason").value_or("lost")},
                                          {"target", string_at(&e, "/target").value_or("")}};
                            })},
      {"showMarker", is_true(follow, "/show_marker")},
      {"style", string_at(follow, "/style").value_or("tight")},
      {"targets", objects_of(follow, "targets", target_of)},
  };
}

}  // namespace editor
