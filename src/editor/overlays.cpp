#include "editor/overlays.hpp"

#include <fmt/format.h>

#include "editor/colour.hpp"

namespace editor {

namespace {

bool alpha_is_zero(const Json& v) {
  const Json* a = member(&v, "a");
  return a && a->is_number_integer() && a->get<std::int64_t>() == 0;
}

Json background(const Json* v) {
  if (!v || alpha_is_zero(*v)) return nullptr;
  auto text = hex(*v);
  if (!text) return nullptr;
  if (auto a = whole_at(v, "/a"); v->is_object() && a && *a >= 1 && *a <= 254) *text += fmt::format("{:02x}", *a);
  return *text;
}

Json outline(const Json* v) {
  if (!v || v->is_null()) return nullptr;
  if (alpha_is_zero(*v)) return "none";
  return hex(*v).value_or("");
}

Json text_look(const Json* look) {
  if (look && !look->is_object()) look = nullptr;
  const auto align = string_at(look, "/align");
  return Json{{"align", align == "left" || align == "right" ? *align : "center"},
              {"background", background(member(look, "background"))},
              {"bold", is_true(look, "/bold")},
              {"outline", outline(member(look, "outline"))},
              {"shadow", is_true(look, "/shadow")},
              {"tracking", number_or(look, "/tracking", 0.0)},
              {"typeface", string_at(look, "/typeface").value_or("inter")},
              {"uppercase", is_true(look, "/uppercase")}};
}

Json framing_of(const Json* framing) {
  const auto kind = string_at(framing, "/kind");
  if (kind == "split") return Json{{"kind", "split"}};
  if (kind != "picture_in_picture") return nullptr;
  return Json{{"kind", "picture_in_picture"},
              {"speaker",
               {{"height", number_or(framing, "/speaker/height", 0.36)},
                {"width", number_or(framing, "/speaker/width", 0.36)},
                {"x", number_or(framing, "/speaker/x", 0.04)},
                {"y", number_or(framing, "/speaker/y", 0.04)}}}};
}

}  // namespace

Json overlays(std::size_t j, const Json& e, std::string_view base) {
  const Json* kind = member(&e, "kind");
  const Json* placement = member(&e, "placement");
  const Json* motion = member(&e, "motion");
  const Json* crop = member(&e, "crop");
  const std::string type = string_at(kind, "/kind").value_or("image");
  const auto path = string_at(kind, "/path");
  const Json* colour = member(kind, "color");
  std::optional<std::string> colour_text = colour ? hex(*colour) : std::nullopt;
  const auto size = number_at(kind, "/size");
  const auto scale = number_at(placement, "/scale");
  return Json{
      {"area", copied(member(placement, "rect"))},
      {"color", colour_text ? Json(*colour_text) : Json(nullptr)},
      {"corner", copied(member(placement, "corner"))},
      {"crop", {{"x", number_or(crop, "/x", 0.5)}, {"y", number_or(crop, "/y", 0.5)}, {"zoom", number_or(crop, "/zoom", 1.0)}}},
      {"framing", framing_of(member(&e, "framing"))},
      {"fromMs", number_or(kind, "/from_ms", 0.0)},
      {"id", fmt::format("overlay-{}", j)},
      {"keepAudio", is_true(kind, "/keep_audio")},
      {"kind", type},
      {"look", type == "text" ? text_look(member(kind, "look")) : Json(nullptr)},
      {"motion",
       {{"enter", string_at(motion, "/enter").value_or("none")},
        {"exit", string_at(motion, "/exit").value_or("none")},
        {"ms", whole_at(motion, "/ms").value_or(400)}}},
      {"opacity", number_or(&e, "/opacity", 1.0)},
      {"path", path ? Json(*path) : Json(nullptr)},
      {"placement", string_at(placement, "/kind").value_or("fill")},
      {"range", range(member(&e, "range"))},
      {"scale", scale ? num(*scale) : Json(nullptr)},
      {"size", size ? num(*size) : Json(nullptr)},
      {"text", copied(member(kind, "text"))},
      {"url", path ? Json(convert_file_src(*path, base)) : Json(nullptr)},
  };
}

Json overlay_list(const Json& spec, std::string_view base) {
  Json out = Json::array();
  const Json* list = member(&spec, "overlays");
  if (list && list->is_array())
    for (std::size_t j = 0; j < list->size(); ++j) out.push_back(overlays(j, (*list)[j], base));
  return out;
}

}  // namespace editor
