// The pipeline's arguments, read and checked.
#include <cmath>
#include <cstdlib>

#include "pipeline/run.hpp"

namespace tolvo::pipeline_run {

namespace p = engine::protocol;

namespace {

// Empty pieces are dropped, so "9:16,,1:1" gives two parts and empty text gives none. After the
// last piece start becomes size + 1, which ends the loop.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Digits only: strtoull by itself would also take leading spaces or a sign, and would stop quietly
// at trailing letters.
std::optional<std::uint64_t> whole(const std::string& text) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return std::strtoull(text.c_str(), nullptr, 10);
}

}  // namespace

// The first argument that can't be used ends the reading with a sentence, which pipeline() logs
// before returning 2. An option not given keeps the default that Options holds.
std::expected<Options, std::string> read_options(const Args& args) {
  Options o;
  if (args.words.size() != 1) return std::unexpected(std::string("pipeline takes one source file"));
  std::error_code ec;
  o.source = fs::absolute(args.words.front(), ec);
  auto output = args.value(p::kOutput);
  if (!output) return std::unexpected(std::string("--output is required"));
  o.work = fs::absolute(*output, ec);
  if (auto v = args.value(p::kCount)) {
    auto n = whole(*v);
    if (!n) return std::unexpected(fmt::format("invalid --count {}", *v));
    o.count = *n;
  }
  if (auto v = args.value(p::kLength)) o.length = *v;
  if (auto v = args.value(p::kAspect)) o.aspects = split(*v, ',');
  // This also checks the default shapes when none were given. The count of parts is tested first,
  // so both indexes exist; "9:16" passes, "9" and "9:0" are refused.
  for (const auto& a : o.aspects) {
    auto parts = split(a, ':');
    if (parts.size() != 2 || !whole(parts[0]) || !whole(parts[1]) || *whole(parts[0]) == 0 || *whole(parts[1]) == 0)
      return std::unexpected(fmt::format("invalid aspect ratio {}", a));
  }
  if (auto v = args.value(p::kSpan)) {
    for (const auto& s : split(*v, ',')) {
      auto dash = s.find('-');
      // "1000-5000" becomes the span 1000 to 5000. Without a dash, b is set empty directly,
      // because npos + 1 would wrap to 0 and read the whole text as the end too.
      auto a = whole(s.substr(0, dash)), b = dash == std::string::npos ? std::nullopt : whole(s.substr(dash + 1));
      if (!a || !b) return std::unexpected(fmt::format("invalid span {}", s));
      o.spans.push_back({*a, *b});
    }
  }
  o.combine = args.has(p::kCombineSpans);
  o.transcribe = !args.has(p::kNoTranscription);
  o.tracking = !args.has(p::kNoSubjectTracking);
  o.captions = !args.has(p::kNoCaptions);
  o.first_pass = args.has(p::kFirstPass);
  o.preview = args.has(p::kPreview);
  if (auto v = args.value(p::kChapters)) o.chapters = *v;
  if (auto v = args.value(p::kVocabulary)) o.vocabulary = *v;
  // Layout stays unset when not given; clip_list in the outcome then writes "active_speaker".
  o.layout = args.value(p::kLayout);
  o.language = args.value(p::kLanguage);
  o.caption_style = args.value(p::kCaptionStyle).value_or("");
  // The brand kit's caption colours, capitals and size, as the editor's caption look names them.
  for (auto [flag, key] : {std::pair{p::kBrandHighlight, "highlight_color"}, std::pair{p::kBrandText, "text_color"},
                           std::pair{p::kBrandOutline, "outline_color"}})
    if (auto v = args.value(flag); v && !v->empty()) o.caption_look[key] = *v;
  // Any value other than exactly "true" stores false, while leaving the option out stores no key.
  if (auto v = args.value(p::kBrandUppercase)) o.caption_look["uppercase"] = *v == "true";
  if (auto v = args.value(p::kBrandScale)) {
    char* end = nullptr;
    const double scale = std::strtod(v->c_str(), &end);
    // The whole text must be a number, and "inf", "nan", zero and negatives are refused. Unlike a
    // bad count, a bad scale doesn't stop the run: the key is just left out.
    if (end && *end == '\0' && std::isfinite(scale) && scale > 0) o.caption_look["scale"] = scale;
  }
  if (auto v = args.value(p::kThreads)) o.threads = *v;
  return o;
}

}  // namespace tolvo::pipeline_run
