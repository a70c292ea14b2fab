#pragma once
// What a kit's watermark and music bed must hold, judged by the file's
// contents rather than its name: a picture the page and the engine can
// draw, and a sound ffprobe finds a stream of.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/media_tools.hpp"

namespace brand {

// The sentence refusing `file` as a kit's `kind` ("logo" or "music"), or
// nothing when it holds what that slot takes. A logo is a picture as the
// imports take one: its header says so and ffmpeg draws it without an error
// (bytes after its end are one). A file that cannot be read is left to the
// store, which says why.
std::optional<std::string> kit_file_fault(std::string_view kind, const std::filesystem::path& file,
                                          const engine::MediaTools& tools);

}  // namespace brand
