#pragma once
// The files of a clip document and whether its render is current. A clip's
// document is "<name>.spec.json"; the record of its last render,
// "<name>.rendered.json" beside it, names the digest of the document the
// render was drawn from. Everything a render of it writes lies beside it,
// named after it, whatever the document's own path members say. The
// application and the engine both decide through here, so they cannot
// disagree about a clip.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace engine {

inline constexpr std::string_view kSpecEnding = ".spec.json";
inline constexpr std::string_view kRenderedEnding = ".rendered.json";
// The document's digest of what its picture and sound depend on, and the
// render record's copy of the digest it was drawn from.
inline constexpr std::string_view kRenderDigest = "render_digest";
inline constexpr std::string_view kSpecDigest = "spec_digest";

// "<dir>/<name>.spec.json".
std::filesystem::path spec_file(const std::filesystem::path& dir, std::string_view name);

// "clip-1-9x16" of ".../clip-1-9x16.spec.json"; nothing for any other name.
std::optional<std::string> clip_name_of(const std::filesystem::path& spec);

// "<x>.spec.json" -> "<x>.rendered.json"; nothing for any other name.
std::optional<std::filesystem::path> render_record_of(const std::filesystem::path& spec);

// What a render of the document at `spec` writes, in the document's own
// folder: the clip "<name>.mp4" (a preview "<name>.preview.mp4") and its
// caption script "<name>.ass" ("<name>.preview.ass"); the drawing's lock,
// partial file and stretches are named after the drawn file. A document not
// named "<name>.spec.json" is drawn as "<its stem>.mp4".
struct DrawnFiles {
  std::filesystem::path target;
  std::filesystem::path script;
};
DrawnFiles drawn_files(const std::filesystem::path& spec, bool preview);

// Whether `spec` is a clip document in the clips folder of the work folder
// `work`: by its name, and on disk, where neither the document nor its
// folder is reached through a link leading elsewhere.
bool in_clips_folder(const std::filesystem::path& spec, const std::filesystem::path& work);

// The render record of a document with this digest (none: it carries none).
json::Value render_record(std::optional<std::string_view> digest);

// What decides whether a render is behind its document.
struct RenderState {
  bool document = true;                         // the clip's file holds a document with members
  std::optional<std::string> digest;            // the document's render digest
  bool recorded = false;                        // its render record was read
  std::optional<std::string> recorded_digest;   // the digest the record names
  bool rendered = false;                        // the drawn file is there
};

// Behind unless the drawn file is there and its record names the digest the
// document carries now (a document without a digest: a record naming none).
// A file holding no document has nothing to draw, so nothing is behind it.
bool render_is_behind(const RenderState& state);

// The state of the render of the document at `spec` drawn into `rendered`,
// read from disk; the caller fills in `document` and `digest`.
RenderState render_on_disk(const std::filesystem::path& spec, const std::filesystem::path& rendered);

}  // namespace engine
