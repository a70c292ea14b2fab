/*
 * Turns the overlays of a clip document into the JSON objects the page reads. `overlay_list` hands
 * each element with its index to `overlays`, which fills in defaults for absent fields and calls
 * the helpers for the look and the framing. The helpers sort out transparency before they ask
 * `hex` for a colour, because `hex` leaves alpha out of its text. No state is kept between calls.
 */
#include "editor/overlays.hpp"

#include <fmt/format.h>

#include "editor/colour.hpp"

namespace editor {

namespace {

// Only an integer 0 counts as fully transparent: a stored 0.0 is a floating-point number, fails
// the test and keeps its colour.
bool alpha_is_zero(const json::Value& v) {
  if (!v.is_object()) return false;
  auto a = v.find("a");
  return a != v.end() && a->is_number_integer() && a->get<std::int64_t>() == 0;
}

// The alpha "a" of a colour object from 1 to 254, else nothing.
std::optional<std::int64_t> partial_alpha(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  auto a = v.find("a");
  if (a == v.end() || !a->is_number_integer()) return std::nullopt;
  if (a->is_number_unsigned()) {
    const auto n = a->get<std::uint64_t>();
    return n >= 1 && n <= 254 ? std::optional<std::int64_t>(static_cast<std::int64_t>(n)) : std::nullopt;
  }
  const auto n = a->get<std::int64_t>();
  return n >= 1 && n <= 254 ? std::optional(n) : std::nullopt;
}

// Null means no background, whether the colour is absent, transparent or unreadable.
Json background(const json::Value* v) {
  if (!v || alpha_is_zero(*v)) return nullptr;
  auto text = hex(*v);
  if (!text) return nullptr;
  // The range 1 to 254 fits two digits: 128 turns #ffffff into #ffffff80, while 255 adds nothing.
  // A colour stored as text is no object, so its own digits stay.
  if (auto a = partial_alpha(*v)) *text += fmt::format("{:02x}", *a);
  return *text;
}

// The page gets three special answers to tell apart: null for the automatic outline, "none" for
// alpha 0 and an empty text for an unreadable colour.
Json outline(const json::Value* v) {
  if (!v || v->is_null()) return nullptr;
  if (alpha_is_zero(*v)) return "none";
  return hex(*v).value_or("");
}

Json text_look(const clip_model::TextLook& look) {
  const auto& align = look.align;
  // The optional is dereferenced only once it has equalled one of the two names, so an unset value
  // is not read.
  return Json{{"align", align == "left" || align == "right" ? *align : "center"},
              {"background", background(look.background.get())},
              {"bold", look.bold},
              {"outline", outline(look.outline.get())},
              {"shadow", look.shadow},
              {"tracking", look.tracking.value_or(0.0)},
              {"typeface", look.typeface.value_or("inter")},
              {"uppercase", look.uppercase}};
}

Json framing_of(const clip_model::Overlay& o) {
  if (o.framing == "split") return Json{{"kind", "split"}};
  if (o.framing != "picture_in_picture") return nullptr;
  return Json{{"kind", "picture_in_picture"},
              {"speaker",
               {{"height", o.speaker.height.value_or(0.36)},
                {"width", o.speaker.width.value_or(0.36)},
                {"x", o.speaker.x.value_or(0.04)},
                {"y", o.speaker.y.value_or(0.04)}}}};
}

}  // namespace

Json overlays(std::size_t j, const clip_model::Overlay& o, std::string_view base) {
  const std::string type = o.kind.value_or("image");
  std::optional<std::string> colour_text = o.color ? hex(*o.color) : std::nullopt;
  return Json{
      {"area", copied(o.area.value.get())},
      {"color", colour_text ? Json(*colour_text) : Json(nullptr)},
      {"corner", copied(o.corner.get())},
      {"crop", {{"x", o.crop_x.value_or(0.5)}, {"y", o.crop_y.value_or(0.5)}, {"zoom", o.crop_zoom.value_or(1.0)}}},
      {"framing", framing_of(o)},
      {"fromMs", o.from_ms.value_or(0.0)},
      {"id", fmt::format("overlay-{}", j)},
      {"keepAudio", o.keep_audio},
      {"kind", type},
      {"look", type == "text" ? text_look(o.look) : Json(nullptr)},
      {"motion", {{"enter", o.enter.value_or("none")}, {"exit", o.exit.value_or("none")}, {"ms", o.motion_ms.whole().value_or(400)}}},
      {"opacity", o.opacity.value_or(1.0)},
      {"path", o.path ? Json(*o.path) : Json(nullptr)},
      {"placement", o.placement.value_or("fill")},
      {"range", range(o.range)},
      {"scale", o.scale ? num(*o.scale) : Json(nullptr)},
      {"size", o.size ? num(*o.size) : Json(nullptr)},
      {"text", copied(o.text.get())},
      {"url", o.path ? Json(convert_file_src(*o.path, base)) : Json(nullptr)},
  };
}

Json overlay_list(const library::ReadOnlyClipDocument& doc, std::string_view base) {
  Json out = Json::array();
  // The id carries the element's position, so dropping an element here would change the link
  // between ids and the document.
  for (std::size_t j = 0; j < doc.overlays.size(); ++j) out.push_back(overlays(j, doc.overlays[j], base));
  return out;
}

}  // namespace editor
