/*
 * Turns a clip's follow settings into the JSON object the editor shows. following() builds the
 * outer object and passes its lists through list_of, which runs range_of, target_of or a small
 * lambda on each entry; target_of does the same with anchor_of for its anchors. A value the
 * document leaves out becomes a default or null.
 */
#include "editor/follow.hpp"

namespace editor {

namespace {

Json ms(const std::optional<double>& v) { return truncated(v.value_or(0.0)); }

Json range_of(const clip_model::FollowRange& r) {
  // A range that is no object reads as 0 to 0, so both keys are there in either case.
  if (!r.is_object) return Json{{"end", 0}, {"start", 0}};
  return Json{{"end", ms(r.end_ms.number())}, {"start", ms(r.start_ms.number())}};
}

// null keeps a missing text apart from an empty one; a target's id and track fall back to ""
// instead.
Json text_or_null(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

template <class T, class Each>
Json list_of(const std::vector<T>& list, Each&& each) {
  // A default Json is null, so without this an empty list would come out as null and not [].
  Json out = Json::array();
  for (const auto& e : list) out.push_back(each(e));
  return out;
}

Json anchor_of(const clip_model::Anchor& a) {
  return Json{{"area",
               {{"height", a.height.value_or(0.0)},
                {"width", a.width.value_or(0.0)},
                {"x", a.x.value_or(0.0)},
                {"y", a.y.value_or(0.0)}}},
              {"corrected", a.corrected},
              {"sourceMs", ms(a.source_ms)}};
}

Json target_of(const clip_model::Target& t) {
  return Json{{"anchors", list_of(t.anchors, anchor_of)},
              {"id", t.id.value_or("")},
              {"kind", t.kind.value_or("object")},
              {"label", text_or_null(t.label)},
              {"track", t.track.value_or("")}};
}

}  // namespace

Json following(const std::optional<clip_model::Follow>& follow) {
  if (!follow) return nullptr;
  const clip_model::Follow& f = *follow;
  return Json{
      {"apart", list_of(f.apart, range_of)},
      {"automatic", f.automatic.value_or("blurred_background")},
      {"group", f.group.value_or("together")},
      {"padding", f.padding.value_or(0.0)},
      {"priority", text_or_null(f.priority)},
      {"range", range_of(f.range)},
      {"review", list_of(f.review,
                         [](const clip_model::Review& e) {
                           return Json{{"range", range_of(e.range)},
                                       {"reason", e.reason.value_or("lost")},
                                       {"target", e.target.value_or("")}};
                         })},
      {"showMarker", f.show_marker},
      {"style", f.style.value_or("tight")},
      {"targets", list_of(f.targets, target_of)},
  };
}

}  // namespace editor
