#pragma once
// The media library as the page manages it: files brought in once and kept
// where they lie (items in the local document store), their folders and
// favourite marks, paging through them, and adding an item to a project.
// Every command opens the store afresh; a store refusal reaches the page as
// the store's sentence.
#include <filesystem>

#include "asset/scope.hpp"
#include "engine/invocation.hpp"
#include "json/answer.hpp"
#include "library/store.hpp"
#include "work/work_state.hpp"

namespace media {

inline constexpr std::string_view kNotMedia =
    "This file can't be read as a picture, a sound or a video. It may be damaged, or not media at all.";

// What the library commands reach.
struct LibraryContext {
  const work::WorkState& gate;
  const library::Library& library;
  const engine::EnginePaths& paths;
  const std::filesystem::path& app_data;
  asset::Scope* scope;
};

// `again`: import a file the library holds already as a second item.
json::Answer offline_import_library(const LibraryContext& c, const std::string& path, std::optional<bool> again);
json::Answer offline_remove_library_media(const LibraryContext& c, const std::string& id);
json::Answer library_media_thumbnail(const LibraryContext& c, const std::string& id);
// A new folder without `id`.
json::Answer save_media_folder(const LibraryContext& c, const std::string& name, const std::optional<std::string>& id);
json::Answer delete_media_folder(const LibraryContext& c, const std::string& id);
json::Answer move_library_media(const LibraryContext& c, const std::string& id, const std::optional<std::string>& folder);
json::Answer favorite_library_media(const LibraryContext& c, const std::string& id, bool favorited);
json::Answer list_media_folders(const LibraryContext& c);

// What a page of the library asks for; `purpose` is "timeline" when absent.
struct AccountMediaAsk {
  std::optional<std::string> purpose, cursor, query, filter, folder, sort;
};
json::Answer list_account_media(const LibraryContext& c, const AccountMediaAsk& asked);
json::Answer fetch_account_media(const LibraryContext& c, const std::string& asset);
json::Answer preview_account_media(const LibraryContext& c, const std::string& asset);
json::Answer import_account_media(const LibraryContext& c, const util::Uuid& project, const std::string& asset);

// The library item's file as stored, when it is still a regular file.
std::expected<std::filesystem::path, std::string> cache_account_media(const std::filesystem::path& app_data,
                                                                      std::string_view asset);

}  // namespace media
