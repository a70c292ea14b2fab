/*
 * Carries out the brand-kit commands as requests to the local store. Each command runs its work
 * inside `with_store`, addressing the collection "brand-kits" or one kit below it. A save that
 * brings files first has `kit_file_fault` look into them and reaches the store only when both
 * pass. `count_project` is the one function that reads a kit and then writes it back.
 */
#include "brand/kits.hpp"

#include <cstdint>

#include "brand/kit_files.hpp"
#include "brand/store_request.hpp"
#include "json/arguments.hpp"
#include "logging/log.hpp"
#include "platform/tools.hpp"

namespace brand {
namespace {

using repository::local::AssetFile;
using repository::local::LocalRepository;

// Kit 7 is addressed as "brand-kits/7"; the bare collection name is used for listing and for
// creating.
std::string kit_path(std::uint64_t kit) { return "brand-kits/" + std::to_string(kit); }

}  // namespace

json::Answer list_brand_kits(const std::filesystem::path& app_data, const repository::local::Query& query) {
  return with_store(app_data, [&](const LocalRepository& store) { return store.get("brand-kits", query); });
}

json::Answer list_brand_kit_choices(const std::filesystem::path& app_data) {
  return with_store(app_data, [](const LocalRepository& store) { return store.get("brand-kits/choices", {}); });
}

json::Answer show_brand_kit(const std::filesystem::path& app_data, std::uint64_t kit) {
  return with_store(app_data, [&](const LocalRepository& store) { return store.get(kit_path(kit), {}); });
}

// An absent path passes, since a save need not bring a file.
std::expected<void, std::string> kit_file_given(const std::optional<std::string>& path) {
  // A relative path would be read from wherever the process runs, and one
  // holding NUL would name another file.
  if (path && json::path_fault(*path)) return std::unexpected(refused("Choose a file."));
  return {};
}

json::Answer save_brand_kit(const std::filesystem::path& app_data, const std::optional<std::uint64_t>& kit,
                            const json::Value& fields, const std::optional<std::string>& logo,
                            const std::optional<std::string>& music) {
  std::vector<AssetFile> files;
  if (logo) files.push_back({"logo", std::filesystem::path(*logo)});
  if (music) files.push_back({"music", std::filesystem::path(*music)});
  // The tools are looked up only when there is a file to check. The first fault ends the save,
  // logo before music, and nothing is stored by then, the fields included.
  if (!files.empty()) {
    const engine::MediaTools tools(platform::resolve_tool("ffmpeg"), platform::resolve_tool("ffprobe"));
    for (const auto& file : files)
      if (auto fault = kit_file_fault(file.kind, file.path, tools)) return std::unexpected(*fault);
  }
  return with_store(app_data, [&](const LocalRepository& store) {
    // Without an id the document goes to the collection itself, which makes a new kit.
    return store.save(kit ? kit_path(*kit) : std::string("brand-kits"), fields, files);
  });
}

json::Answer delete_brand_kit(const std::filesystem::path& app_data, std::uint64_t kit) {
  return with_store(app_data, [&](const LocalRepository& store) { return store.remove(kit_path(kit)); });
}

void count_project(const std::filesystem::path& app_data, std::uint64_t kit) {
  auto counted = with_store(app_data, [&](const LocalRepository& store) -> repository::local::Result<json::Value> {
    auto stored = store.get(kit_path(kit), {});
    // A kit that is gone ends here with the store's error, before any save.
    if (!stored) return stored;
    const json::Value& count = json::member(json::member(*stored, "kit"), "projects_count");
    // A count that is missing or not an unsigned number is taken as 0, so the first project stores
    // 1.
    const std::uint64_t now = count.is_number_unsigned() ? count.get<std::uint64_t>() : 0;
    return store.save(kit_path(kit), json::Value{{"projects_count", now + 1}});
  });
  if (!counted)
    logging::warn("tolvo::brand", "a project's brand kit was not counted",
                  {{"kit", static_cast<std::int64_t>(kit)}, {"error", counted.error()}});
}

}  // namespace brand
