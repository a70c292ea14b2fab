// probe: the facts of one file and why a run could not use it.
#include <cstdio>

#include <fmt/format.h>

#include "engine.hpp"
#include "common/media_probe.hpp"

namespace tolvo {

namespace {

// Keeps the rate as an exact fraction, so 30000/1001 reaches the reader unrounded, and a zero
// denominator passes through undivided.
json::Value rate_value(const std::pair<std::uint32_t, std::uint32_t>& r) {
  return json::Value{{"numerator", r.first}, {"denominator", r.second}};
}

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

// Returns 2 for a wrong word count and 1 when inspection fails, both without printing an answer. A
// file with rejections still returns 0, so callers must read the list.
int probe(const Args& args, const Environment& env, const Log& log) {
  if (args.words.size() != 1) {
    log.error("probe takes one file");
    return 2;
  }
  auto facts = inspect_media(env, args.words.front());
  if (!facts) {
    log.error(facts.error());
    return 1;
  }
  json::Value media = json::Value::object();
  // Milliseconds, under a key without a unit. Unknown facts are left out, so a missing key never
  // reads as zero.
  if (facts->has_duration) media["duration"] = facts->duration_ms;
  if (facts->has_video) {
    json::Value video = json::Value::object();
    if (facts->nominal_rate) video["nominal_frame_rate"] = rate_value(*facts->nominal_rate);
    if (facts->average_rate) video["average_frame_rate"] = rate_value(*facts->average_rate);
    video["width"] = facts->width;
    video["height"] = facts->height;
    media["video"] = video;
  }
  json::Value answer = {{"media", media}, {"validation", {{"rejections", rejections(*facts)}}}};
  std::string text = json::compact(answer) + "\n";
  print(text);
  return 0;
}

}  // namespace tolvo
