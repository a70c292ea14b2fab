#pragma once
// Pointing the user at files on the machine: reveal in the file manager (any
// existing item: exports and sources may lie anywhere), open with the default
// application (only inside the asset scope), and how much room the fetched
// sources take and the volume holding them has left.
#include <expected>
#include <string>
#include <string_view>

#include "asset/scope.hpp"
#include "engine/invocation.hpp"
#include "json/arguments.hpp"
#include "platform/opener.hpp"

namespace app_commands {

inline constexpr std::string_view kNotAbsolute = "The path must be absolute.";
inline constexpr std::string_view kOutsideScope = "That file is outside the folders this app may show.";
inline constexpr std::string_view kNoSuchItem = "That file or folder is not on this machine any more.";
inline constexpr std::string_view kNotAllowedHere = "TolvoClip isn't allowed to look into the folder that holds it.";
inline constexpr std::string_view kNoFileManager =
    "The file manager could not be asked to show it. Open its folder from the file manager yourself.";

// The sentence for a path holding a NUL byte (`kNoSuchItem`: no file has
// such a name) or one that is not absolute (`kNotAbsolute`).
std::string unusable_path(std::string_view given, json::PathFault fault);

// The canonical form of an existing absolute path; otherwise `kNoSuchItem`,
// `kNotAllowedHere` or `unusable_path`'s sentence, the system's text logged.
std::expected<std::filesystem::path, std::string> existing_path(std::string_view path);

// The same, when the scope also allows it (`kOutsideScope` otherwise).
std::expected<std::filesystem::path, std::string> existing_in_scope(std::string_view path, const asset::Scope& scope);

// `reveal_path` {path}: selects the item, wherever it is, in the file manager.
// Answers null; a path `existing_path` refuses is its sentence, an opener
// that fails is `kNoFileManager`, its text logged.
json::Answer reveal_path(std::string_view path, platform::Opener& opener);

// Opens a file or folder inside the scope with its default application.
std::expected<void, std::string> open_path(std::string_view path, const asset::Scope& scope,
                                           platform::Opener& opener);

// `sources_usage`: bytes under the fetched-sources folder (links by their own
// size); never an error.
json::Answer sources_usage(const engine::EnginePaths& paths);

// `disk_space`: {"free_bytes", "total_bytes"} of the volume holding the
// fetched-sources folder, each null when unknown; never an error.
json::Answer disk_space(const engine::EnginePaths& paths);

}  // namespace app_commands
