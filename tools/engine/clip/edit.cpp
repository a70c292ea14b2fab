// edit: applies one change (JSON on standard input) to a clip document,
// raises its revision, writes it whole and answers what the clip now is.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <iterator>

#include <fmt/format.h>

#include "clip/clip.hpp"
#include "common/json_files.hpp"
#include "drawing/looks.hpp"
#include "drawing/text_lines.hpp"
#include "engine/edit_conflict.hpp"
#include "json/parse.hpp"
#include "util/failure.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;
using json::Value;

using Applied = std::expected<void, std::string>;

std::string shown(const Value& v) { return json::compact(v); }

// Reads one time from the change. Only an unsigned JSON integer passes: 1500 is taken, while -1,
// 1500.5, "1500" and a missing member are refused with a message that names the key and shows the
// value found.
std::expected<std::uint64_t, std::string> whole(const Value& change, std::string_view key) {
  const Value& v = json::member(change, key);
  if (!v.is_number_unsigned()) return std::unexpected(fmt::format("`{}` must be a whole number of ms, not {}", key, shown(v)));
  return v.get<std::uint64_t>();
}

// The word at [phrase][word] of the current track: its source start.
std::expected<std::uint64_t, std::string> word_at(const ClipDocument& document, const Value& address) {
  // The address is two zero-based indexes, so {"phrase": 2, "word": 0} is the first word of the
  // third phrase. Each index is checked against its own list before it is used; the phrase has to
  // be found first because the word's limit is the length of that phrase.
  const Value& phrase = json::member(address, "phrase");
  const Value& word = json::member(address, "word");
  const std::vector<Phrase>& phrases = phrases_of(document.captions);
  if (!phrase.is_number_unsigned() || !word.is_number_unsigned() || phrase.get<std::size_t>() >= phrases.size())
    return std::unexpected(fmt::format("no caption word at {}", shown(address)));
  const std::vector<CaptionWord>& words = phrases[phrase.get<std::size_t>()].words;
  if (word.get<std::size_t>() >= words.size()) return std::unexpected(fmt::format("no caption word at {}", shown(address)));
  const auto& source = words[word.get<std::size_t>()].source;
  // Choices about words are keyed by this source time and not by the indexes, which shift whenever
  // the phrases are derived anew. A word without a source range answers 0.
  return source ? source->start.whole().value_or(0) : 0;
}

// Runs `each` over the list in order and stops at the first failure, handing that error back.
// Items before it have had their effect already, so a caller that must not keep half a list
// gathers into a local value and stores it after success. An empty list succeeds without a call.
Applied list_of(const Value& change, std::string_view key, const std::function<Applied(const Value&)>& each) {
  const Value& items = json::member(change, key);
  if (!items.is_array()) return std::unexpected(fmt::format("`{}` must be a list", key));
  for (const auto& item : items)
    if (auto done = each(item); !done) return done;
  return {};
}

// A member copied when the change holds it.
void copy_member(Value& into, std::string_view to, const Value& from, std::string_view key) {
  // A member that is absent stays absent in the copy, so a later reader can still apply its own
  // default. One that is present but null is copied as null.
  if (from.is_object() && from.contains(key)) into[std::string(to)] = from[std::string(key)];
}

// Turns the flat start_ms and end_ms of an overlay or sound layer into the document's range form.
// The two values pass through unchecked here, unlike those of a timeline piece or a cut.
Value range_of(const Value& item) {
  return {{"start", json::member(item, "start_ms")}, {"end", json::member(item, "end_ms")}};
}

// An overlay as the editor sends it, in the document's nested form.
Value overlay_of(const Value& o) {
  Value kind = Value::object();
  copy_member(kind, "kind", o, "kind");
  // An empty path counts as no path, so a text overlay sent with "path": "" gets no `path` member
  // at all.
  if (const Value& path = json::member(o, "path"); path.is_string() && !path.get_ref<const std::string&>().empty())
    kind["path"] = path;
  for (const char* key : {"text", "size", "color", "from_ms", "keep_audio", "look"}) copy_member(kind, key, o, key);
  Value placement = Value::object();
  // The names change on the way: the flat `placement` becomes placement.kind and `area` becomes
  // placement.rect, beside the corner and scale that keep their names.
  copy_member(placement, "kind", o, "placement");
  copy_member(placement, "rect", o, "area");
  copy_member(placement, "corner", o, "corner");
  copy_member(placement, "scale", o, "scale");
  Value out = {{"kind", kind}, {"range", range_of(o)}, {"placement", placement}};
  for (const char* key : {"opacity", "motion", "crop", "framing"}) copy_member(out, key, o, key);
  return out;
}

std::expected<Value, std::string> piece_of(const Value& piece) {
  // Both times are read before the piece is known to be an object; a failure of either read ends
  // in the one message below, which shows the whole piece.
  auto a = whole(piece, "source_start_ms");
  auto b = whole(piece, "source_end_ms");
  // Equal ends are refused too, so 4000 to 4000 is no piece. The tests on a and b come before they
  // are dereferenced, and the order of this condition has to keep it so.
  if (!piece.is_object() || !a || !b || *a >= *b)
    return std::unexpected(fmt::format("a piece of the timeline must run forward: {}", shown(piece)));
  Value out = {{"media", json::member(piece, "media")}, {"source", {{"start", *a}, {"end", *b}}}};
  const Value& audio = json::member(piece, "audio");
  // Detached sound plays from a media and source stretch of its own, so its flat times are nested
  // as the picture's are. Another audio object is taken over as sent, and audio that is not an
  // object is left out of the piece.
  if (json::member(audio, "kind") == "detached") {
    Value detached = {{"kind", "detached"},
                      {"media", json::member(audio, "media")},
                      {"source", {{"start", json::member(audio, "source_start_ms")}, {"end", json::member(audio, "source_end_ms")}}}};
    for (const char* key : {"gain_db", "fade_in_ms", "fade_out_ms"}) copy_member(detached, key, audio, key);
    out["audio"] = detached;
  } else if (audio.is_object()) {
    out["audio"] = audio;
  }
  for (const char* key : {"transition", "framing", "speed", "colour"}) copy_member(out, key, piece, key);
  return out;
}

// How many people the run's face track saw: distinct face ids, else one per entry.
std::size_t people_seen(const ClipDocument& document) {
  // Without a work folder, a readable faces.json or a list in it the answer is 0, which makes
  // decide_layout fall back for each layout that needs at least one person.
  if (!document.work_dir) return 0;
  auto faces = read_json(fs::path(*document.work_dir) / "faces.json");
  // One branch is a temporary, so the conditional yields a value and the reference keeps that
  // value alive to the end of the function.
  const Value& list = faces ? json::member(*faces, "faces") : Value();
  if (!list.is_array()) return 0;
  std::vector<std::string> ids;
  for (const auto& face : list) {
    const Value& id = json::member(face, "id");
    // Ids are compared as JSON text, so the number 1 and the string "1" count as two people.
    // Entries without an id are passed over here.
    if (!id.is_null()) ids.push_back(shown(id));
  }
  // std::unique drops only neighbours that are equal, so the sort must come first. With ids 4, 7,
  // 4 the sorted list is 4, 4, 7 and the answer is 2.
  std::sort(ids.begin(), ids.end());
  const auto distinct = static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  // The plain entry count serves only when no entry had an id. Once one has, entries without an id
  // add nobody: ids 4 and 7 plus one nameless entry make 2, not 3.
  return ids.empty() ? list.size() : distinct;
}

// A layout that needs more people than the run saw is drawn as the one it falls back to, and the
// frame says which was asked for and why. A pane each with a video below needs only the recording.
// A change of the video below alone decides again for the layout asked for before.
void decide_layout(ClipDocument& document, bool chosen_now) {
  document.touch({"frame", "reframe"});
  // After a fallback the frame's layout is the substitute, so the layout first wanted has to be
  // read from the fallback note.
  const auto asked_before = clip_model::Stored(&json::member(*document.frame.reframe.fallback, "asked")).text();
  // A layout named in this very change wins over the earlier wish. Say split_screen was asked with
  // one face seen, so active_speaker is drawn. When a video below is added later, split_screen is
  // found here again, needs nobody now, and is set back.
  const bool earlier = !chosen_now && asked_before;
  const std::string asked = (earlier ? asked_before : document.frame.reframe.layout).value_or("");
  std::size_t needs = 0;
  std::string instead;
  if (asked == "split_screen" && !document.frame.filler.given) needs = 2, instead = "active_speaker";
  if (asked == "grid") needs = 3, instead = "active_speaker";
  if (asked == "screenshare" || asked == "gameplay") needs = 1, instead = "action_crop";
  // Layouts that need nobody skip the face track altogether, since needs is tested first. For a
  // grid with two people seen, 2 < 3 holds, so "grid" is noted as asked and active_speaker is set.
  if (needs > 0 && people_seen(document) < needs) {
    document.set_layout_fallback(asked, "too_few_people");
    document.set_layout(instead);
  } else {
    // The wish can be met, so the note goes and the asked layout is set, which also brings back
    // one that an earlier change had replaced. An empty name leaves the layout as it is.
    document.drop_layout_fallback();
    if (!asked.empty()) document.set_layout(asked);
  }
}

// A stretch cut from the span, as the edit keeps it.
Removal removal(std::uint64_t start, std::uint64_t end, std::string reason) {
  return {{Stored(Value(start)), Stored(Value(end))}, std::move(reason)};
}

// With a timeline of pieces, the removals follow from it: the parts of the
// span no piece of the recording plays, each keeping the reason of a removal
// of exactly that range ("by_hand" otherwise).
void removals_from_pieces(ClipDocument& document) {
  document.touch({"source", "span"});
  // Reads the span after change_span has run, so a change that moves the span and sends pieces at
  // once gets removals measured on the new span.
  const std::uint64_t start = document.span.start.whole().value_or(0), end = document.span.end.whole().value_or(0);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered;
  for (const auto& piece : document.sequence)
    if (of_recording(piece)) covered.emplace_back(piece.source.start.whole().value_or(0), piece.source.end.whole().value_or(0));
  // The sweep below relies on the pieces being in order of source start, while the timeline may
  // play them in another order.
  std::sort(covered.begin(), covered.end());
  std::vector<Removal> removals;
  auto add = [&](std::uint64_t a, std::uint64_t b) {
    // Drops empty and backward stretches, which the sweep produces wherever pieces touch or
    // overlap.
    if (a >= b) return;
    std::string reason = "by_hand";
    // The old removals are still in the document at this point, because the new list replaces them
    // only after the sweep. When several old ones share the range, the last one with a reason
    // gives it.
    for (const auto& r : document.removals)
      if (r.range.start.whole().value_or(0) == a && r.range.end.whole().value_or(0) == b && r.reason) reason = *r.reason;
    removals.push_back(removal(a, b, reason));
  };
  // `at` is the end of what has been covered so far. For a span of 0 to 10000 and pieces 2000-4000
  // and 3000-6000, the sweep adds 0-2000, skips 4000-3000 as backward, and closes with 6000-10000.
  std::uint64_t at = start;
  for (const auto& [a, b] : covered) {
    // The gap is capped at the span's end, so a piece taken from beyond the span does not stretch
    // the removal past it.
    add(at, std::min(a, end));
    // The maximum keeps a short piece lying inside a longer one from moving the mark backwards.
    at = std::max(at, b);
  }
  add(at, end);
  document.set_removals(removals);
}

// Keys that open the sound section of change_layers. A change with none of them returns there
// before make_audio is called, so a new sound key has to be listed here as well as read below.
constexpr std::array<std::string_view, 5> kSoundKeys = {"remove_music", "music", "audio_layers", "mix", "speech_cleanup"};

// The timeline, what lies over and under the picture, and the sound.
Applied change_layers(ClipDocument& document, const Value& change) {
  document.touch({"source", "edit"});
  // New cuts and a timeline of pieces exclude each other, so cuts drop the pieces. This runs
  // before `sequence` is read: when one change holds both, the pieces sent are the ones kept, and
  // their removals replace the cuts that change_span stored.
  if (change.contains("cuts") || json::member(change, "restore_cuts") == true) document.drop_sequence();
  if (change.contains("sequence")) {
    // Pieces are gathered aside and stored once the whole list has passed, so a bad piece leaves
    // the document's timeline as it was.
    Value pieces = Value::array();
    auto done = list_of(change, "sequence", [&](const Value& piece) -> Applied {
      auto made = piece_of(piece);
      if (!made) return std::unexpected(made.error());
      pieces.push_back(std::move(*made));
      return {};
    });
    if (!done) return done;
    // Taken before the move below, after which `pieces` can no longer be asked. An empty list is
    // stored as an empty timeline and leaves the removals alone.
    const bool any = !pieces.empty();
    document.set_sequence(std::move(pieces));
    if (any) removals_from_pieces(document);
  }
  if (change.contains("media")) {
    const Value& media = change["media"];
    // An empty list passes the test and so clears the media; the same holds for the markers below.
    if (!media.is_array() || !std::all_of(media.begin(), media.end(), [](const Value& m) { return m.is_string(); }))
      return std::unexpected(std::string("`media` must be a list of file paths"));
    document.set_media(media);
  }
  if (change.contains("markers")) {
    const Value& markers = change["markers"];
    if (!markers.is_array() || !std::all_of(markers.begin(), markers.end(), [](const Value& m) { return m.is_object(); }))
      return std::unexpected(std::string("`markers` must be a list of objects"));
    document.set_markers(markers);
  }
  if (change.contains("overlays")) {
    Value overlays = Value::array();
    auto done = list_of(change, "overlays", [&](const Value& o) -> Applied {
      if (!o.is_object()) return std::unexpected(fmt::format("an overlay must be an object: {}", shown(o)));
      // A colour fault stops the whole change with its own message, before the overlay is rebuilt
      // in nested form.
      if (auto fault = overlay_colour_fault(o)) return std::unexpected(*fault);
      overlays.push_back(overlay_of(o));
      return {};
    });
    if (!done) return done;
    document.set_overlays(std::move(overlays));
  }
  document.touch({"frame"});
  // Removal comes before setting, so a change holding both remove_filler and filler ends with the
  // new video. Music and the followed subject are handled in the same order.
  if (json::member(change, "remove_filler") == true) document.drop_filler();
  if (change.contains("filler")) {
    const Value& f = change["filler"];
    if (!json::member(f, "path").is_string()) return std::unexpected(std::string("the video below needs its `path`"));
    // A start that is missing or not a number becomes 0, the beginning of the video.
    document.set_filler(f["path"], json::member(f, "from_ms").is_number() ? f["from_ms"] : Value(0));
  }
  const bool sound = std::any_of(kSoundKeys.begin(), kSoundKeys.end(), [&](auto k) { return change.contains(k); });
  if (!sound) return {};
  document.make_audio();
  if (json::member(change, "remove_music") == true) document.drop_sound("music");
  if (change.contains("music")) {
    const Value& m = change["music"];
    if (!json::member(m, "path").is_string()) return std::unexpected(std::string("the music needs its `path`"));
    Value music = {{"path", m["path"]}};
    copy_member(music, "gain_db", m, "gain_db");
    // The editor's plain true or false becomes the nested ducking.enabled. When `duck` is not a
    // boolean, no ducking member is written at all.
    if (json::member(m, "duck").is_boolean()) music["ducking"] = {{"enabled", m["duck"]}};
    copy_member(music, "fade_in_ms", m, "fade_in_ms");
    copy_member(music, "fade_out_ms", m, "fade_out_ms");
    document.set_sound("music", std::move(music));
  }
  if (change.contains("audio_layers")) {
    // The list sent replaces the stored layers whole, so a layer the change leaves out is gone. As
    // with the pieces, nothing is stored until each entry has passed.
    Value layers = Value::array();
    auto done = list_of(change, "audio_layers", [&](const Value& l) -> Applied {
      if (!l.is_object() || !json::member(l, "path").is_string())
        return std::unexpected(fmt::format("a sound laid over the clip needs its `path`: {}", shown(l)));
      Value layer = {{"kind", json::member(l, "kind")}, {"path", l["path"]}, {"range", range_of(l)}};
      for (const char* key : {"from_ms", "gain_db", "fade_in_ms", "fade_out_ms", "muted", "envelope"})
        copy_member(layer, key, l, key);
      layers.push_back(std::move(layer));
      return {};
    });
    if (!done) return done;
    document.set_sound("layers", std::move(layers));
  }
  // Pairs the change's key with the document's name for it; speech_cleanup is kept as `cleanup`.
  // Both objects are stored as sent, without a look at their members.
  for (auto [key, to] : {std::pair{"mix", "mix"}, std::pair{"speech_cleanup", "cleanup"}}) {
    if (!change.contains(key)) continue;
    if (!change[key].is_object()) return std::unexpected(fmt::format("`{}` must be an object", key));
    document.set_sound(to, change[key]);
  }
  return {};
}

// What the framing follows, as the clip document keeps it: each anchor's box under `rect`.
std::expected<Value, std::string> follow_of(const Value& f) {
  // A missing target list is an error, but an empty one is accepted.
  if (!json::member(f, "targets").is_array()) return std::unexpected(std::string("`follow` needs its `targets`"));
  Value out = Value::object();
  for (const char* key : {"range", "style", "padding", "group", "priority", "show_marker"}) copy_member(out, key, f, key);
  Value targets = Value::array();
  for (const auto& t : f["targets"]) {
    if (!t.is_object()) return std::unexpected(std::string("a followed target must be an object"));
    Value target = Value::object();
    for (const char* key : {"id", "label", "kind", "track"}) copy_member(target, key, t, key);
    Value anchors = Value::array();
    if (json::member(t, "anchors").is_array())
      for (const auto& a : t["anchors"]) {
        // Stray anchors are passed over, while a target that is not an object fails the whole
        // change. A target without an anchor list still gets an empty one.
        if (!a.is_object()) continue;
        // The rect has to exist before the box members are copied into it. The flat x, y, width
        // and height move under it, and the time and the corrected mark stay beside it.
        Value anchor = {{"rect", Value::object()}};
        copy_member(anchor, "source_ms", a, "source_ms");
        copy_member(anchor, "corrected", a, "corrected");
        for (const char* key : {"x", "y", "width", "height"}) copy_member(anchor["rect"], key, a, key);
        anchors.push_back(std::move(anchor));
      }
    target["anchors"] = std::move(anchors);
    targets.push_back(std::move(target));
  }
  out["targets"] = std::move(targets);
  return out;
}

// The clip's span and the stretches cut from it.
Applied change_span(ClipDocument& document, const Value& change) {
  if (change.contains("start_ms") || change.contains("end_ms")) {
    // Either end may be sent alone; the other then comes from the document. With a span of 10000
    // to 40000, a change of end_ms to 9000 is compared with the stored start and refused.
    auto start = change.contains("start_ms") ? whole(change, "start_ms") : document.span.start.whole().value_or(0);
    auto end = change.contains("end_ms") ? whole(change, "end_ms") : document.span.end.whole().value_or(0);
    if (!start) return std::unexpected(start.error());
    if (!end) return std::unexpected(end.error());
    if (*start >= *end) return std::unexpected(fmt::format("the clip would end ({} ms) before it starts ({} ms)", *end, *start));
    document.set_span(*start, *end);
  }
  // Emptying comes first, so a change with both restore_cuts and cuts ends up with just the new
  // cuts.
  if (json::member(change, "restore_cuts") == true) document.set_removals({});
  if (change.contains("cuts")) {
    std::vector<Removal> removals;
    // The list replaces the former removals whole, each entry marked "by_hand". Cuts may overlap
    // or lie in any order here, since nothing compares them with one another.
    auto done = list_of(change, "cuts", [&](const Value& cut) -> Applied {
      auto a = whole(cut, "start_ms");
      auto b = whole(cut, "end_ms");
      if (!a || !b || *a >= *b) return std::unexpected(fmt::format("a cut must run forward: {}", shown(cut)));
      removals.push_back(removal(*a, *b, "by_hand"));
      return {};
    });
    if (!done) return done;
    document.set_removals(removals);
  }
  return {};
}

// The clip's shape and framing.
Applied change_shape(ClipDocument& document, const Value& change) {
  if (change.contains("aspect_ratio")) {
    const Value& v = change["aspect_ratio"];
    // A value that is not text becomes an empty name, which has no colon and so ends in the same
    // message as a malformed ratio.
    std::string name = v.is_string() ? v.get<std::string>() : "";
    auto colon = name.find(':');
    // One to five digits and nothing else, which keeps std::stoull from throwing or overflowing.
    // "9:16" gives 9 and 16; "9:16:1" fails because its second part still holds a colon, and
    // "0:16" fails the zero test that follows.
    auto digits = [](std::string_view s) { return !s.empty() && s.size() < 6 && s.find_first_not_of("0123456789") == std::string_view::npos; };
    if (colon == std::string::npos || !digits(name.substr(0, colon)) || !digits(name.substr(colon + 1)) ||
        std::stoull(name.substr(0, colon)) == 0 || std::stoull(name.substr(colon + 1)) == 0)
      return std::unexpected(fmt::format("unknown aspect ratio {}", shown(v)));
    document.set_aspect(name, std::stoull(name.substr(0, colon)), std::stoull(name.substr(colon + 1)));
  }
  document.touch({"frame"});
  if (change.contains("layout")) {
    if (!change["layout"].is_string()) return std::unexpected(std::string("`layout` must be a name"));
    // Set as asked for now; decide_layout may put a substitute in its place once the video below
    // is known.
    document.set_layout(change["layout"].get<std::string>());
    // Choosing a layout discards framing done by hand. Framing sent in the same change survives,
    // because it is set further down.
    document.drop_hand_framing();
  }
  if (json::member(change, "restore_framing") == true) document.drop_hand_framing();
  if (change.contains("framing")) {
    const Value& f = change["framing"];
    if (!f.is_object()) return std::unexpected(std::string("`framing` must be an object"));
    // Each flat keyframe becomes a nested one with x and y under `center`. A punch that is missing
    // or not a number becomes 1, as the zoom does.
    Value keys = Value::array();
    const Value& given = json::member(f, "keyframes");
    if (given.is_array())
      for (const auto& k : given)
        keys.push_back({{"source_ms", json::member(k, "source_ms")},
                        {"center", {{"x", json::member(k, "x")}, {"y", json::member(k, "y")}}},
                        {"punch", json::member(k, "punch").is_number() ? json::member(k, "punch") : Value(1)}});
    document.set_hand_framing(json::member(f, "zoom").is_number() ? json::member(f, "zoom") : Value(1), std::move(keys));
  }
  return {};
}

// How the captions are set: their style, place and whether they show.
Applied change_caption_settings(ClipDocument& document, const Value& change) {
  document.touch({"captions", "track", "style"});
  // The style is handed on without a type check, unlike the two settings after it.
  if (change.contains("caption_style")) document.set_caption_style(change["caption_style"]);
  if (change.contains("caption_placement")) {
    if (!change["caption_placement"].is_number()) return std::unexpected(std::string("`caption_placement` must be a number"));
    document.set_caption_placement(change["caption_placement"]);
  }
  if (change.contains("captions_enabled")) {
    if (!change["captions_enabled"].is_boolean()) return std::unexpected(std::string("`captions_enabled` must be true or false"));
    document.set_captions_enabled(change["captions_enabled"].get<bool>());
  }
  return {};
}

// The words the captions highlight, and their look.
Applied change_caption_look(ClipDocument& document, const Value& change) {
  if (change.contains("caption_highlights")) {
    if (!change["caption_highlights"].is_array()) return std::unexpected(std::string("`caption_highlights` must be a list"));
    document.set_highlights(change["caption_highlights"]);
  }
  if (change.contains("caption_look")) {
    if (!change["caption_look"].is_object()) return std::unexpected(std::string("`caption_look` must be an object"));
    // The look is sent whole (its unset fields left out), so it replaces the one kept.
    document.set_caption_look(change["caption_look"]);
  }
  return {};
}

// Choices about single words, each kept by the word's source start.
Applied change_words(ClipDocument& document, const Value& change) {
  // Word addresses refer to the phrases as they stand before this change (derived after it).
  if (change.contains("word_colors") || change.contains("word_text")) document.touch({"captions", "track", "phrases"});
  if (change.contains("word_colors")) {
    auto done = list_of(change, "word_colors", [&](const Value& item) -> Applied {
      auto at = word_at(document, item);
      if (!at) return std::unexpected(at.error());
      // Written straight into the document, so a later bad item leaves this choice in memory. The
      // file is untouched then, because edit returns before it writes.
      document.set_word_choice("colors", *at, "color", json::member(item, "color"));
      return {};
    });
    if (!done) return done;
  }
  if (change.contains("word_text")) {
    auto done = list_of(change, "word_text", [&](const Value& item) -> Applied {
      auto at = word_at(document, item);
      if (!at) return std::unexpected(at.error());
      if (!json::member(item, "text").is_string()) return std::unexpected(fmt::format("a corrected word needs its text: {}", shown(item)));
      document.set_word_choice("corrections", *at, "text", item["text"]);
      return {};
    });
    if (!done) return done;
  }
  // The lists taken through this helper name a word by its source start in ms, where colours and
  // texts name it by phrase and word index. No phrase is looked up, so the time is not checked
  // against the words.
  auto keyed_list = [&](std::string_view key, auto&& take) -> Applied {
    if (!change.contains(key)) return {};
    return list_of(change, key, [&](const Value& item) -> Applied {
      auto at = whole(item, "source_start_ms");
      if (!at) return std::unexpected(at.error());
      return take(*at, item);
    });
  };
  if (auto done = keyed_list("word_hidden", [&](std::uint64_t at, const Value& item) -> Applied {
        // Anything but a literal true is passed on as null and not as false.
        document.set_word_choice("hidden", at, "hidden", json::member(item, "hidden") == true ? Value(true) : Value(nullptr));
        return {};
      });
      !done)
    return done;
  if (auto done = keyed_list("word_timing", [&](std::uint64_t at, const Value& item) -> Applied {
        const Value& s = json::member(item, "start_shift_ms");
        const Value& e = json::member(item, "end_shift_ms");
        // Shifts are signed, so -120 moves a time earlier and 80 moves it later; both must be
        // present, with 0 for an end that stays.
        if (!s.is_number_integer() || !e.is_number_integer())
          return std::unexpected(fmt::format("a word's timing needs whole shifts: {}", shown(item)));
        document.set_word_timing(at, s.get<std::int64_t>(), e.get<std::int64_t>());
        return {};
      });
      !done)
    return done;
  if (auto done = keyed_list("caption_boundaries", [&](std::uint64_t at, const Value& item) -> Applied {
        const Value& kind = json::member(item, "kind");
        if (kind != "split" && kind != "join" && kind != "auto")
          return std::unexpected(fmt::format("a caption break is split, join or auto, not {}", shown(kind)));
        // "auto" means no choice of one's own, so it is handed on as null while split and join are
        // kept by name.
        document.set_word_choice("boundaries", at, "kind", kind == "auto" ? Value(nullptr) : kind);
        return {};
      });
      !done)
    return done;
  return {};
}

// The cover, the title and tags, and the subject followed.
Applied change_details(ClipDocument& document, const Value& change) {
  if (change.contains("cover_ms")) {
    auto at = whole(change, "cover_ms");
    if (!at) return std::unexpected(at.error());
    document.set_cover(*at);
  }
  document.touch({"metadata"});
  for (const char* key : {"title", "description"}) {
    if (!change.contains(key)) continue;
    const Value& v = change[key];
    if (!v.is_string() && !v.is_null()) return std::unexpected(fmt::format("`{}` must be text", key));
    // An emptied field and an explicit null both end as null, so readers have one form of "no
    // title" to deal with.
    document.set_metadata(key, v.is_string() && v.get_ref<const std::string&>().empty() ? Value(nullptr) : v);
  }
  if (change.contains("hashtags")) {
    if (!change["hashtags"].is_array()) return std::unexpected(std::string("`hashtags` must be a list"));
    document.set_metadata("hashtags", change["hashtags"]);
  }
  if (json::member(change, "remove_follow") == true) document.drop_follow();
  if (change.contains("follow")) {
    auto follow = follow_of(change["follow"]);
    if (!follow) return std::unexpected(follow.error());
    document.set_follow(std::move(*follow));
  }
  return {};
}

}  // namespace

// The order matters: the span is set before the layers derive removals from it, layout and video
// below are known before decide_layout weighs them, and derive comes last so that it sees each
// choice. Nothing is rolled back on failure, so the caller must discard the document then.
std::expected<void, std::string> apply_change(ClipDocument& document, const Value& change) {
  document.touch({"source"});
  document.touch({"captions"});
  if (auto done = change_span(document, change); !done) return done;
  if (auto done = change_shape(document, change); !done) return done;
  if (auto done = change_caption_settings(document, change); !done) return done;
  if (auto done = change_words(document, change); !done) return done;
  if (auto done = change_caption_look(document, change); !done) return done;
  if (auto done = change_details(document, change); !done) return done;
  if (auto done = change_layers(document, change); !done) return done;
  // The presence of remove_filler is enough, whatever its value. The second argument tells a
  // layout chosen in this change from one asked for earlier.
  if (change.contains("layout") || change.contains("filler") || change.contains("remove_filler"))
    decide_layout(document, change.contains("layout"));
  derive(document);
  return {};
}

namespace {

std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

// Answers 2 for wrong arguments, 1 for a change that was not made or not saved, and 0 on success.
// The change is applied in memory and the file written in one place near the end, so the earlier
// failures leave the document on disk as it was.
int edit(const Args& args, const Environment&, const Log& log) {
  if (args.words.size() != 1) {
    log.error("edit takes one clip document");
    return 2;
  }
  const fs::path spec = fs::absolute(args.words.front());
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto stored = read_json(spec);
  if (!stored || !stored->is_object()) {
    log.error(util::failure_sentence(util::FailureKind::damaged_document), {{"path", spec.string()}});
    return 1;
  }
  auto change = json::parse(input);
  if (!change || !change->is_object()) {
    log.error(fmt::format("the change is not a JSON object: {}", change ? shown(*change) : change.error()));
    return 1;
  }
  ClipDocument document(std::move(*stored));
  // Written back re-rooted: a document read in a moved work folder names it from now on.
  take_place(document, args, spec, false);
  // A document without a revision counts as revision 0.
  const std::uint64_t revision = document.revision.value_or(0);
  const Value& base = json::member(*change, "base_revision");
  // A change made on revision 6 is refused when the clip is at 7, so that it does not overwrite
  // what another edit did. A change without base_revision skips the comparison and applies to the
  // clip as it stands.
  if (!base.is_null() && base != revision) {
    // A bare line: the editor looks for this prefix.
    std::fputs(fmt::format("{} the clip is at revision {}, the change was made on revision {}\n",
                           engine::protocol::kEditConflict, revision, shown(base))
                   .c_str(),
               stderr);
    return 1;
  }
  if (auto applied = apply_change(document, *change); !applied) {
    log.error(fmt::format("the change could not be made: {}", applied.error()));
    return 1;
  }
  document.set_revision(revision + 1);
  // The time given by the sender is preferred; the system clock fills in when it is missing or not
  // an unsigned number.
  const Value& stamped = json::member(*change, "edited_at_ms");
  document.set_edited_at(stamped.is_number_unsigned() ? stamped.get<std::uint64_t>() : now_ms());
  if (auto written = write_json(spec, document.json()); !written) {
    log.error(written.error());
    return 1;
  }

  std::uint64_t duration = 0, removed = 0;
  // Adds up source lengths, so the speed of a piece and the overlap of a transition do not show in
  // this duration.
  for (const auto& s : document.segments) duration += s.source.end.whole().value_or(0) - s.source.start.whole().value_or(0);
  // A timeline of pieces may hold more than the span.
  const std::uint64_t span_ms = document.span.end.whole().value_or(0) - document.span.start.whole().value_or(0);
  // The numbers are unsigned, so subtracting a longer timeline would wrap. A 30000 ms span with
  // 25000 ms of segments reports 5000 removed; with 34000 ms of segments it reports 0.
  removed = span_ms > duration ? span_ms - duration : 0;
  std::error_code ec;
  auto existing = [&](const std::optional<std::string>& path) -> Value {
    // The answer names a file only if it is on disk now, and null otherwise. The error code form
    // keeps an unreadable path from throwing.
    return path && fs::is_regular_file(*path, ec) ? Value(*path) : Value(nullptr);
  };
  Value answer = {{"spec_path", spec.string()},
                  {"duration_ms", duration},
                  {"removed_ms", removed},
                  {"caption_phrases", phrases_of(document.captions).size()},
                  {"needs_render", needs_render(spec, document)},
                  {"path", existing(document.output)},
                  {"cover_path", existing(document.cover_path)}};
  // Standard output carries this one line of JSON and nothing else from this function; its
  // failures are reported through the log or standard error.
  std::string text = json::compact(answer) + "\n";
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace tolvo
