#include "brand/kits.hpp"

#include <cstdint>

#include "brand/kit_files.hpp"
#include "brand/store_request.hpp"
#include "logging/log.hpp"
#include "platform/tools.hpp"

namespace brand {
namespace {

using repository::local::AssetFile;
using repository::local::LocalRepository;

std::string kit_path(std::uint64_t kit) { return "brand-kits/" + std::to_string(kit); }

std::expected<std::uint64_t, std::string> kit_arg(const json::Value& args, std::string_view command) {
  return json::arg<std::uint64_t>(args, "kit", command);
}

}  // namespace

json::Answer list_brand_kits(const std::filesystem::path& app_data, const json::Value& args) {
  auto query = list_query(args, "list_brand_kits", false);
  if (!query) return std::unexpected(query.error());
  return with_store(app_data, [&](const LocalRepository& store) { return store.get("brand-kits", *query); });
}

json::Answer list_brand_kit_choices(const std::filesystem::path& app_data, const json::Value&) {
  return with_store(app_data, [](const LocalRepository& store) { return store.get("brand-kits/choices", {}); });
}

json::Answer show_brand_kit(const std::filesystem::path& app_data, const json::Value& args) {
  auto kit = kit_arg(args, "show_brand_kit");
  if (!kit) return std::unexpected(kit.error());
  return with_store(app_data, [&](const LocalRepository& store) { return store.get(kit_path(*kit), {}); });
}

json::Answer save_brand_kit(const std::filesystem::path& app_data, const json::Value& args) {
  constexpr std::string_view kName = "save_brand_kit";
  auto kit = json::optional_arg<std::uint64_t>(args, "kit", kName);
  if (!kit) return std::unexpected(kit.error());
  auto fields = json::arg<json::Value>(args, "fields", kName);
  if (!fields) return std::unexpected(fields.error());
  std::vector<AssetFile> files;
  for (const char* kind : {"logo", "music"}) {
    auto path = json::optional_arg<std::string>(args, kind, kName);
    if (!path) return std::unexpected(path.error());
    if (!*path) continue;
    // A relative path would be read from wherever the process runs, and one
    // holding NUL would name another file.
    if (json::path_fault(**path)) return std::unexpected(refused("Choose a file."));
    files.push_back({kind, std::filesystem::path(std::move(**path))});
  }
  for (const auto& file : files)
    if (auto fault = kit_file_fault(file.kind, file.path, platform::resolve_tool("ffprobe"))) return std::unexpected(*fault);
  return with_store(app_data, [&](const LocalRepository& store) {
    return store.save(*kit ? kit_path(**kit) : std::string("brand-kits"), *fields, files);
  });
}

json::Answer delete_brand_kit(const std::filesystem::path& app_data, const json::Value& args) {
  auto kit = kit_arg(args, "delete_brand_kit");
  if (!kit) return std::unexpected(kit.error());
  return with_store(app_data, [&](const LocalRepository& store) { return store.remove(kit_path(*kit)); });
}

void count_project(const std::filesystem::path& app_data, std::uint64_t kit) {
  auto counted = with_store(app_data, [&](const LocalRepository& store) -> repository::local::Result<json::Value> {
    auto stored = store.get(kit_path(kit), {});
    if (!stored) return stored;
    const json::Value& count = json::member(json::member(*stored, "kit"), "projects_count");
    const std::uint64_t now = count.is_number_unsigned() ? count.get<std::uint64_t>() : 0;
    return store.save(kit_path(kit), json::Value{{"projects_count", now + 1}});
  });
  if (!counted)
    logging::warn("tolvo::brand", "a project's brand kit was not counted",
                  {{"kit", static_cast<std::int64_t>(kit)}, {"error", counted.error()}});
}

}  // namespace brand
