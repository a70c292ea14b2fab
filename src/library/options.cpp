/*
 * Builds default job options, clears those that depend on a transcript, and turns options and clip
 * ranges from or into JSON. The three small functions feed both `defaults` and the reader's field
 * table, so a record built in code agrees with one read without those keys.
 */
#include "library/options.hpp"

namespace library {

std::string the_transcription_model() { return "large-v3"; }
std::vector<std::string> vertical_only() { return {"9:16"}; }
std::string any_length() { return "auto"; }

JobOptions JobOptions::defaults() {
  // Members not set below keep their initializers from the header, such as `transcribe` = true.
  JobOptions o;
  o.preset = "podcast";
  o.caption_style = "spotlight";
  o.pace = "natural";
  o.model = the_transcription_model();
  o.aspect_ratios = vertical_only();
  o.clip_length = any_length();
  o.clip_count = 5;
  return o;
}

JobOptions JobOptions::consistent_with_transcription(JobOptions o) {
  if (o.transcribe) return o;
  o.language.reset();
  o.translate.clear();
  o.prompt.reset();
  o.captions = false;
  o.describe_clips = false;
  return o;
}

std::expected<std::optional<JobOptions>, std::string> options_argument(const json::Value& args) {
  if (!args.is_object()) return std::optional<JobOptions>{};
  auto it = args.find("options");
  if (it == args.end() || it->is_null()) return std::optional<JobOptions>{};
  // An array passes as well, since the reader can take fields by position; text or a number stops
  // here.
  if (!it->is_object() && !it->is_array())
    return std::unexpected(fmt::format("invalid type: {}, expected struct JobOptions", json::detail::describe_value(*it)));
  auto read = json::from_value<JobOptions>(*it);
  if (!read) return std::unexpected(read.error());
  return std::optional<JobOptions>(std::move(*read));
}

json::Value clip_ranges_value(const std::vector<ClipRange>& ranges) {
  // Starting from an array makes an empty list come out as [] and not null.
  json::Value out = json::Value::array();
  for (const auto& r : ranges) out.push_back(json::Value{{"start_ms", r.start_ms}, {"end_ms", r.end_ms}});
  return out;
}

}  // namespace library

template std::expected<library::JobOptions, std::string> json::from_value<library::JobOptions>(const json::Value&);
template std::expected<json::Value, std::string> json::to_value<library::JobOptions>(const library::JobOptions&);
