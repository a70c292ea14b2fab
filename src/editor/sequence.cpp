/*
 * Turns a clip document's edit segments into the JSON items of a timeline. A first pass over the
 * whole document decides whether items are needed at all; if so, every segment gets one, plain
 * ones included, and otherwise the array stays empty. Each item joins the segment's source and
 * output ranges with its audio, colour and framing, and a layout framing also looks up the
 * matching shot among the document's shots.
 */
#include "editor/sequence.hpp"

#include <cmath>

#include <fmt/format.h>

#include "editor/colour.hpp"
#include "editor/framing.hpp"

namespace editor {

namespace {

constexpr double kPlainSpeed = 1e-9;

bool absent_or_null(const json::Value* v) { return !v || v->is_null(); }

// A string member that counts as its default when absent or of another kind.
bool kind_is(const std::optional<std::string>& kind, std::string_view fallback) { return !kind || *kind == fallback; }

// True when nothing sets the segment apart from a straight cut. A missing speed counts as 1, and
// so does one within kPlainSpeed of it, so rounding alone does not bring up the timeline.
bool plain(const clip_model::Segment& s) {
  return absent_or_null(s.media.get()) && kind_is(s.audio.kind, "linked") && absent_or_null(s.transition.value.get()) &&
         kind_is(s.framing.kind, "auto") && (!s.speed || std::fabs(*s.speed - 1) <= kPlainSpeed) &&
         clip_colour(s.colour) == neutral_colour();
}

Json copied_or_zero(const json::Value* v) { return v ? Json(*v) : Json(0); }

// An empty kind equals neither string, so absent and unknown kinds both end as "linked".
Json audio_of(const clip_model::Segment& s) {
  const clip_model::SegmentAudio& a = s.audio;
  if (a.kind == "muted") return Json{{"kind", "muted"}};
  if (a.kind != "detached") return Json{{"kind", "linked"}};
  const Json source = range(a.source);
  return Json{{"fadeInMs", copied_or_zero(a.fade_in_ms.get())},
              {"fadeOutMs", copied_or_zero(a.fade_out_ms.get())},
              {"gainDb", copied_or_zero(a.gain_db.get())},
              {"kind", "detached"},
              {"media", copied(a.media.get())},
              {"sourceEndMs", source["end"]},
              {"sourceStartMs", source["start"]}};
}

Json framing_of(const library::ReadOnlyClipDocument& doc, const clip_model::Segment& s) {
  const clip_model::SegmentFraming& f = s.framing;
  if (f.kind == "fit") return Json{{"kind", "fit"}};
  if (f.kind == "fill") return Json{{"kind", "fill"}, {"x", f.x.value_or(0.5)}, {"y", f.y.value_or(0.5)}};
  if (f.kind != "layout") return Json{{"kind", "auto"}};
  const std::string name = f.layout.value_or("active_speaker");
  Json boxes = boxes_of(f.boxes);
  // The lookup needs the boxes, so it must come before they are moved into the result below.
  const clip_model::Shot* shot = clip_framing(doc.frame.shots, range(s.source), name, boxes);
  Json out = {{"frame", shot && shot->reframe.is_object ? plan_of(shot->reframe) : Json(nullptr)},
              {"kind", "layout"},
              {"layout", name}};
  if (!boxes.empty()) out["boxes"] = std::move(boxes);
  return out;
}

}  // namespace

// The match is exact on all three. The pointer refers into `shots`, so it holds only while that
// vector is alive and unchanged.
const clip_model::Shot* clip_framing(const std::vector<clip_model::Shot>& shots, const Json& wanted, std::string_view layout,
                                  const Json& boxes) {
  for (const auto& shot : shots)
    if (range(shot.source) == wanted && shot.asked == layout && boxes_of(shot.boxes) == boxes) return &shot;
  return nullptr;
}

// The id comes from the position alone, so a segment's id changes when others are put before it.
Json sequence_item(std::size_t i, const library::ReadOnlyClipDocument& doc, const clip_model::Segment& s) {
  const Json source = range(s.source);
  const Json output = range(s.output);
  return Json{{"audio", audio_of(s)},
              {"colour", clip_colour(s.colour)},
              {"framing", framing_of(doc, s)},
              {"id", fmt::format("clip-{}", i)},
              {"media", copied(s.media.get())},
              {"sourceEndMs", source["end"]},
              {"sourceStartMs", source["start"]},
              {"speed", s.speed.value_or(1.0)},
              {"timelineEndMs", output["end"]},
              {"timelineStartMs", output["start"]},
              {"transition", copied(s.transition.value.get())}};
}

Json sequence(const library::ReadOnlyClipDocument& doc) {
  Json out = Json::array();
  const auto& segments = doc.segments;
  bool items = !doc.media.empty() && !segments.empty();
  for (std::size_t i = 0; !items && i < segments.size(); ++i) items = !plain(segments[i]);
  // A source start earlier than the one before means reordering: 0, 5000, 3000 gives items, while
  // equal starts do not. A start without a number counts as 0.
  for (std::size_t i = 1; !items && i < segments.size(); ++i)
    items = segments[i].source.start.number().value_or(0.0) < segments[i - 1].source.start.number().value_or(0.0);
  if (items)
    for (std::size_t i = 0; i < segments.size(); ++i) out.push_back(sequence_item(i, doc, segments[i]));
  return out;
}

}  // namespace editor
