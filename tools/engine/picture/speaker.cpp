#include "picture/speaker.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "faces/tracks.hpp"
#include "faces/speaker_path.hpp"
#include "faces/speaking.hpp"
#include "util/atomic_file.hpp"

namespace tolvo {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kLongestGapMs = 600;  // a face missed longer breaks its stretch
constexpr std::uint64_t kSpeakerStepMs = 250;  // the faces' points' step

// The plain reader: the file can be large, is read on every edit, and nothing
// here needs the strict reader's positions.
json::Value document_in(const fs::path& file) {
  auto text = util::read_file(file);
  if (!text) return json::Value::object();
  json::Value document = json::Value::parse(*text, nullptr, false);
  return document.is_discarded() ? json::Value::object() : document;
}

std::vector<faces::FaceTrack> tracks_in(const fs::path& work_dir) {
  return faces::tracks_of(document_in(work_dir / "faces.json"));
}

// Where the picture moves at the times no face is seen, from visual.json.
std::vector<faces::Activity> activity_in(const fs::path& work_dir) {
  std::vector<faces::Activity> out;
  const json::Value visual = document_in(work_dir / "visual.json");
  const json::Value& subjects = json::member(visual, "subjects");
  if (!subjects.is_array()) return out;
  for (const auto& s : subjects) {
    if (json::member(s, "kind") != "moving" || !json::member(s, "points").is_array()) continue;
    for (const auto& p : json::member(s, "points")) {
      const json::Value& time = json::member(p, "time");
      const json::Value& b = json::member(p, "bounds");
      auto number = [&](std::string_view key) {
        const json::Value& v = json::member(b, key);
        return v.is_number() ? v.get<double>() : 0.0;
      };
      if (!time.is_number_unsigned() || !b.is_object()) continue;
      out.push_back({time.get<std::uint64_t>(), number("x") + number("width") / 2, number("y") + number("height") / 2});
    }
  }
  return out;
}

}  // namespace

std::vector<WindowCentre> speaker_centres(const fs::path& work_dir, std::uint64_t from_ms, std::uint64_t to_ms,
                                          double width, double height, const std::vector<Span>& pieces) {
  if (to_ms <= from_ms) return {};
  const json::Value faces_seen = document_in(work_dir / "faces.json");
  const auto tracks = faces::tracks_of(faces_seen);
  if (!faces::most_present(tracks, from_ms, to_ms)) return {};
  const std::uint64_t last = to_ms - 1;
  // Who speaks, from the mouths' motion against the loudness.
  const auto speaking = faces::SpeakingMeasure::of(document_in(work_dir / "loudness.json"));
  const auto path = faces::speaker_path(tracks, faces::cuts_of(faces_seen), activity_in(work_dir), from_ms, last, width,
                                        height, &faces::SpeakingMeasure::cue, &speaking);
  // The path's points and the pieces' edges, the path's value at each.
  std::vector<std::uint64_t> times;
  for (const auto& p : path) times.push_back(p.time_ms);
  for (const auto& piece : pieces)
    if (piece.end_ms > piece.start_ms)
      for (auto t : {piece.start_ms, piece.end_ms - 1}) times.push_back(std::clamp(t, from_ms, last));
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  std::vector<WindowCentre> out;
  for (auto t : times) {
    const auto c = faces::centre_at(path, t);
    out.push_back({t - from_ms, c.x, c.y});
  }
  return out;
}

std::uint64_t cover_time_ms(const fs::path& work_dir, const std::vector<Span>& segments) {
  std::uint64_t length = 0;
  for (const auto& s : segments) length += s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
  const std::uint64_t middle = length / 2;
  if (segments.empty()) return middle;
  const auto tracks = tracks_in(work_dir);
  // A face's point seen in the clip, in clip time.
  struct Seen {
    std::uint64_t at;
    double size;
    bool eyes;
  };
  // The points of faces speaking then, when anyone is seen speaking in the
  // clip; else all.
  const auto speaking = faces::SpeakingMeasure::of(document_in(work_dir / "loudness.json"));
  auto speaker_at = [&](std::uint64_t t) {
    std::optional<std::size_t> best;
    double most = faces::kSpeaks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
      if (faces::point_near(tracks[i], t, 0, std::numeric_limits<std::uint64_t>::max()))
        if (const double cue = speaking(tracks[i], t); cue >= most) best = i, most = cue;
    return best;
  };
  bool anyone_speaks = false;
  for (const auto& s : segments)
    for (std::uint64_t t = s.start_ms; t < s.end_ms && !anyone_speaks; t += kSpeakerStepMs)
      anyone_speaks = speaker_at(t).has_value();
  // The best-framed stretch: the one face seen (speaking) without a break
  // for longest, large; of those, one where its eyes were seen open, when any.
  std::vector<Seen> best_run, best_with_eyes;
  double best_value = 0, best_with_eyes_value = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    const auto& track = tracks[i];
    std::vector<Seen> run;
    auto close_run = [&] {
      if (run.empty()) return;
      double size = 0;
      for (const auto& p : run) size += p.size;
      const double value = size * static_cast<double>(run.back().at - run.front().at + 1000);
      if (value > best_value) best_value = value, best_run = run;
      if (value > best_with_eyes_value && std::any_of(run.begin(), run.end(), [](const Seen& p) { return p.eyes; }))
        best_with_eyes_value = value, best_with_eyes = run;
      run.clear();
    };
    std::uint64_t out = 0;
    for (const auto& s : segments) {
      for (const auto& p : track.points) {
        if (p.time_ms < s.start_ms || p.time_ms >= s.end_ms) continue;
        const std::uint64_t at = out + (p.time_ms - s.start_ms);
        const bool counts = !p.filled && (!anyone_speaks || speaker_at(p.time_ms) == i);
        if (!counts || (!run.empty() && at > run.back().at + kLongestGapMs)) close_run();
        if (counts) run.push_back({at, p.box.width * p.box.height, p.box.eyes});
      }
      out += s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
      close_run();
    }
  }
  if (!best_with_eyes.empty()) best_run = std::move(best_with_eyes);
  if (best_run.empty()) return middle;
  // Within it, a picture with both eyes seen nearest its middle, else its middle.
  const std::uint64_t centre = (best_run.front().at + best_run.back().at) / 2;
  auto apart = [&](std::uint64_t t) { return t > centre ? t - centre : centre - t; };
  std::optional<Seen> chosen;
  for (const auto& p : best_run)
    if (!chosen || (p.eyes && !chosen->eyes) || (p.eyes == chosen->eyes && apart(p.at) < apart(chosen->at)))
      chosen = p;
  return chosen->at;
}

}  // namespace tolvo
