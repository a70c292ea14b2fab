#include "engine/clip_files.hpp"

#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "json/pointer.hpp"
#include "util/atomic_file.hpp"

namespace engine {

namespace fs = std::filesystem;

namespace {

enum class Kind : std::uint8_t { object, list, text, whole, number, flag };

bool is(const json::Value& v, Kind kind) {
  switch (kind) {
    case Kind::object: return v.is_object();
    case Kind::list: return v.is_array();
    case Kind::text: return v.is_string();
    case Kind::whole: return v.is_number_unsigned();
    case Kind::number: return v.is_number();
    case Kind::flag: return v.is_boolean();
  }
  return false;
}

// The members the engine reads by kind, each where it writes it.
constexpr std::pair<std::string_view, Kind> kKinds[] = {
    {"/version", Kind::number},
    {"/revision", Kind::whole},
    {"/rank", Kind::whole},
    {"/recording", Kind::text},
    {"/work_dir", Kind::text},
    {"/output", Kind::text},
    {"/cover_path", Kind::text},
    {"/render_digest", Kind::text},
    {"/edited_at_ms", Kind::number},
    {"/source", Kind::object},
    {"/source/span", Kind::object},
    {"/source/span/start", Kind::whole},
    {"/source/span/end", Kind::whole},
    {"/source/media", Kind::list},
    {"/source/width", Kind::whole},
    {"/source/height", Kind::whole},
    {"/source/edit", Kind::object},
    {"/source/edit/segments", Kind::list},
    {"/source/edit/removals", Kind::list},
    {"/source/edit/sequence", Kind::list},
    {"/aspect_ratio", Kind::object},
    {"/frame", Kind::object},
    {"/frame/width", Kind::whole},
    {"/frame/height", Kind::whole},
    {"/frame/reframe", Kind::object},
    {"/frame/reframe/aspect_ratio", Kind::object},
    {"/frame/reframe/aspect_ratio/width", Kind::number},
    {"/frame/reframe/aspect_ratio/height", Kind::number},
    {"/frame/reframe/keyframes", Kind::list},
    {"/captions", Kind::object},
    {"/captions/enabled", Kind::flag},
    {"/captions/track", Kind::object},
    {"/captions/track/phrases", Kind::list},
    {"/captions/word_edits", Kind::list},
    {"/captions/boundaries", Kind::list},
    {"/captions/highlights", Kind::list},
    {"/captions/look", Kind::object},
    {"/cover", Kind::object},
    {"/metadata", Kind::object},
    {"/metadata/hashtags", Kind::list},
    {"/markers", Kind::list},
    {"/overlays", Kind::list},
    {"/audio", Kind::object},
    {"/audio/layers", Kind::list},
    {"/audio/mix", Kind::object},
    {"/follow", Kind::object},
};

}  // namespace

std::optional<std::string> clip_document_fault(const json::Value& document) {
  if (!document.is_object()) return "it is not an object";
  for (const auto& [pointer, kind] : kKinds) {
    const json::Value* member = json::at(document, pointer);
    if (member && !member->is_null() && !is(*member, kind)) return fmt::format("{} is a {}", pointer, member->type_name());
  }
  const json::Value* recording = json::at(document, "/recording");
  if (!recording || !recording->is_string() || recording->get_ref<const std::string&>().empty())
    return "it names no recording";
  const json::Value* start = json::at(document, "/source/span/start");
  const json::Value* end = json::at(document, "/source/span/end");
  if (!start || !end || !start->is_number_unsigned() || !end->is_number_unsigned() ||
      end->get<std::uint64_t>() <= start->get<std::uint64_t>())
    return "its span holds no time";
  const json::Value* segments = json::at(document, "/source/edit/segments");
  if (!segments || !segments->is_array() || segments->empty()) return "it has no piece to draw";
  for (const auto& piece : *segments)
    if (!piece.is_object()) return fmt::format("a piece is a {}", piece.type_name());
  return std::nullopt;
}

fs::path spec_file(const fs::path& dir, std::string_view name) {
  std::string file(name);
  file += kSpecEnding;
  return dir / file;
}

std::optional<std::string> clip_name_of(const fs::path& spec) {
  std::string name = spec.filename().string();
  if (!name.ends_with(kSpecEnding) || name.size() == kSpecEnding.size()) return std::nullopt;
  name.resize(name.size() - kSpecEnding.size());
  return name;
}

std::optional<fs::path> render_record_of(const fs::path& spec) {
  auto name = clip_name_of(spec);
  if (!name) return std::nullopt;
  *name += kRenderedEnding;
  return spec.parent_path() / *name;
}

json::Value render_record(std::optional<std::string_view> digest) {
  json::Value record = json::Value::object();
  record[std::string(kSpecDigest)] = digest ? json::Value(std::string(*digest)) : json::Value(nullptr);
  return record;
}

bool render_is_behind(const RenderState& state) {
  if (!state.document) return false;
  return !state.rendered || !state.recorded || state.recorded_digest != state.digest;
}

RenderState render_on_disk(const fs::path& spec, const fs::path& rendered) {
  RenderState state;
  std::error_code ec;
  state.rendered = !rendered.empty() && fs::is_regular_file(rendered, ec);
  const auto record_file = render_record_of(spec);
  if (!record_file) return state;
  const auto text = util::read_file(*record_file);
  if (!text) return state;
  const json::Value record = json::Value::parse(*text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return state;
  const auto named = record.find(kSpecDigest);
  if (named == record.end() || !(named->is_null() || named->is_string())) return state;
  state.recorded = true;
  if (named->is_string()) state.recorded_digest = named->get<std::string>();
  return state;
}

}  // namespace engine
