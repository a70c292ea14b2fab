#include "editor/sequence.hpp"

#include <cmath>

#include <fmt/format.h>

#include "editor/colour.hpp"
#include "editor/framing.hpp"

namespace editor {

namespace {

constexpr double kPlainSpeed = 1e-9;

bool absent_or_null(const Json* v) { return !v || v->is_null(); }

// A string member that counts as its default when absent or of another kind.
bool kind_is(const Json* v, std::string_view pointer, std::string_view fallback) {
  auto s = string_at(v, pointer);
  return !s || *s == fallback;
}

bool plain(const Json& s) {
  auto speed = number_at(&s, "/speed");
  return absent_or_null(member(&s, "media")) && kind_is(&s, "/audio/kind", "linked") &&
         absent_or_null(member(&s, "transition")) && kind_is(&s, "/framing/kind", "auto") &&
         (!speed || std::fabs(*speed - 1) <= kPlainSpeed) && clip_colour(s) == neutral_colour();
}

Json copied_or_zero(const Json* v) { return v ? *v : Json(0); }

Json audio_of(const Json& s) {
  const auto kind = string_at(&s, "/audio/kind");
  if (kind == "muted") return Json{{"kind", "muted"}};
  if (kind != "detached") return Json{{"kind", "linked"}};
  const Json* a = member(&s, "audio");
  const Json source = range(member(a, "source"));
  return Json{{"fadeInMs", copied_or_zero(member(a, "fade_in_ms"))},
              {"fadeOutMs", copied_or_zero(member(a, "fade_out_ms"))},
              {"gainDb", copied_or_zero(member(a, "gain_db"))},
              {"kind", "detached"},
              {"media", copied(member(a, "media"))},
              {"sourceEndMs", source["end"]},
              {"sourceStartMs", source["start"]}};
}

Json framing_of(const Json& spec, const Json& s) {
  const Json* f = member(&s, "framing");
  const auto kind = string_at(f, "/kind");
  if (kind == "fit") return Json{{"kind", "fit"}};
  if (kind == "fill") return Json{{"kind", "fill"}, {"x", number_or(f, "/x", 0.5)}, {"y", number_or(f, "/y", 0.5)}};
  if (kind != "layout") return Json{{"kind", "auto"}};
  const std::string name = string_at(f, "/layout").value_or("active_speaker");
  Json boxes = boxes_of(member(f, "boxes"));
  const Json* shot = clip_framing(at(spec, "/frame/shots"), range(member(&s, "source")), name, boxes);
  const Json* reframe = member(shot, "reframe");
  Json out = {{"frame", reframe && reframe->is_object() ? plan_of(reframe) : Json(nullptr)},
              {"kind", "layout"},
              {"layout", name}};
  if (!boxes.empty()) out["boxes"] = std::move(boxes);
  return out;
}

}  // namespace

const Json* clip_framing(const Json* shots, const Json& wanted, std::string_view layout, const Json& boxes) {
  if (!shots || !shots->is_array()) return nullptr;
  for (const auto& shot : *shots) {
    const auto asked = string_at(&shot, "/asked");
    if (range(member(&shot, "source")) == wanted && asked == layout && boxes_of(member(&shot, "boxes")) == boxes)
      return &shot;
  }
  return nullptr;
}

Json sequence_item(const Json& spec, std::size_t i, const Json& s) {
  const Json source = range(member(&s, "source"));
  const Json output = range(member(&s, "output"));
  return Json{{"audio", audio_of(s)},
              {"colour", clip_colour(s)},
              {"framing", framing_of(spec, s)},
              {"id", fmt::format("clip-{}", i)},
              {"media", copied(member(&s, "media"))},
              {"sourceEndMs", source["end"]},
              {"sourceStartMs", source["start"]},
              {"speed", number_or(&s, "/speed", 1.0)},
              {"timelineEndMs", output["end"]},
              {"timelineStartMs", output["start"]},
              {"transition", copied(member(&s, "transition"))}};
}

Json sequence(const Json& spec) {
  Json out = Json::array();
  const Json* segments = at(spec, "/source/edit/segments");
  if (!segments || !segments->is_array()) return out;
  const Json* media = at(spec, "/source/media");
  bool items = media && media->is_array() && !media->empty();
  for (std::size_t i = 0; !items && i < segments->size(); ++i) items = !plain((*segments)[i]);
  for (std::size_t i = 1; !items && i < segments->size(); ++i)
    items = number_or(&(*segments)[i], "/source/start", 0.0) < number_or(&(*segments)[i - 1], "/source/start", 0.0);
  if (items)
    for (std::size_t i = 0; i < segments->size(); ++i) out.push_back(sequence_item(spec, i, (*segments)[i]));
  return out;
}

}  // namespace editor
