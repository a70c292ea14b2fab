#include "commands/table.hpp"

#include <unordered_map>

#include <fmt/format.h>

#include "account_sync/account_commands.hpp"
#include "account_sync/commands.hpp"
#include "app/app_state.hpp"
#include "app/config.hpp"
#include "app_commands/diagnostics.hpp"
#include "app_commands/files.hpp"
#include "app_commands/opening.hpp"
#include "auth/commands.hpp"
#include "brand/assistant.hpp"
#include "brand/brand_file.hpp"
#include "brand/kits.hpp"
#include "brand/prepare.hpp"
#include "brand/templates.hpp"
#include "capabilities/capabilities.hpp"
#include "commands/contexts.hpp"
#include "commands/downloaded_source.hpp"
#include "commands/links.hpp"
#include "download/commands.hpp"
#include "editing/edits.hpp"
#include "editing/export.hpp"
#include "editing/render.hpp"
#include "editing/subtitles.hpp"
#include "editing/transcript.hpp"
#include "editor/open.hpp"
#include "engine/diagnostics.hpp"
#include "following/commands.hpp"
#include "jobs/lifecycle.hpp"
#include "jobs/queue.hpp"
#include "json/arguments.hpp"
#include "json/record.hpp"
#include "library/commands.hpp"
#include "library/listing.hpp"
#include "library/options.hpp"
#include "library/recovery.hpp"
#include "media/library_commands.hpp"
#include "media/project_media.hpp"
#include "offline_settings/commands.hpp"
#include "offline_settings/settings.hpp"
#include "offline_setup/install.hpp"
#include "offline_setup/status.hpp"
#include "offline_updates/commands.hpp"
#include "source/inspect.hpp"
#include "stock/footage.hpp"
#include "stock/sound.hpp"
#include "vocabulary/commands.hpp"

namespace commands {
namespace {

// With the positions of the call's text a record also refuses a field given
// twice; the message names no line or column.
template <class T>
std::expected<void, std::string> check_as(const json::Value& value, const json::Positions* positions) {
  try {
    (void)json::read_value<T>(value, json::Cursor{positions, json::kNoOffset});
  } catch (const json::Refusal& r) {
    return std::unexpected(json::refusal_text(r, {}, false));
  }
  return {};
}

// The processing options are read exactly as the creating commands read them.
std::expected<void, std::string> check_options(const json::Value& value, const json::Positions*) {
  auto read = library::options_argument(json::Value{{"options", value}});
  if (!read) return std::unexpected(read.error());
  return {};
}

// Argument kinds.
constexpr Check kText = &check_as<std::string>;
constexpr Check kProjectId = &check_as<util::Uuid>;
constexpr Check kMediaId = &check_as<util::Uuid>;
constexpr Check kInteger = &check_as<std::uint64_t>;
constexpr Check kSigned = &check_as<std::int64_t>;
constexpr Check kDays = &check_as<std::uint32_t>;
constexpr Check kBoolean = &check_as<bool>;
constexpr Check kJson = &check_as<json::Value>;
constexpr Check kJsonObject = [](const json::Value& value, const json::Positions*) -> std::expected<void, std::string> {
  if (value.is_object()) return {};
  return std::unexpected(fmt::format("invalid type: {}, expected a map", json::detail::describe_value(value)));
};
constexpr Check kProjectIds = &check_as<std::vector<util::Uuid>>;
constexpr Check kTexts = &check_as<std::vector<std::string>>;
constexpr Check kJsonList = &check_as<std::vector<json::Value>>;
constexpr Check kTextLines = &check_as<std::vector<std::vector<std::string>>>;
constexpr Check kVerdict = &check_as<library::Verdict>;
constexpr Check kProjectQuery = &check_as<library::ProjectQuery>;
constexpr Check kJobOptions = &check_options;
constexpr Check kSettings = &check_as<offline_settings::Settings>;
constexpr Check kExportSettings = &check_as<editing::ExportSettings>;
constexpr Check kBrandFiles = &check_as<std::vector<brand::BrandFile>>;
// Its records refuse keys they do not name.
constexpr Check kTrackingAsk = [](const json::Value& value, const json::Positions*) -> std::expected<void, std::string> {
  auto read = following::read_ask(value);
  if (!read) return std::unexpected(read.error());
  return {};
};
// Stock items refuse a field given twice when the call's positions are known.
constexpr Check kFootage = &check_as<stock::Footage>;
constexpr Check kSound = &check_as<stock::Sound>;

constexpr Param need(std::string_view key, Check check) { return {key, check, false}; }
constexpr Param maybe(std::string_view key, Check check) { return {key, check, true}; }

constexpr Runs kAtOnce = Runs::at_once;
constexpr Runs kTask = Runs::task;
constexpr Runs kDispatcher = Runs::dispatcher;

// Revealing needs the host's opener, which setup hands over.
json::Answer reveal(AppState& app, const json::Value& args) {
  if (!app.opener) return std::unexpected(std::string("the app cannot show files outside its window"));
  return app_commands::reveal_path(args, *app.opener);
}

offline_settings::SaveContext save_context(AppState& app) {
  return {
      .work_pending = [&app]() -> std::expected<bool, std::string> {
        return app.running_id().has_value() || !app.waiting().empty();
      },
      .project_ids = [&app]() -> std::expected<std::vector<util::Uuid>, std::string> {
        auto projects = app.library.list();
        if (!projects) return std::unexpected(projects.error().text());
        std::vector<util::Uuid> ids;
        for (const auto& p : *projects) ids.push_back(p.id);
        return ids;
      },
      .record_path = [&app](const util::Uuid& id) { return app.library.record_path(id); },
  };
}

// The library's commands all take the same parts of the state.
template <json::Answer (*body)(const media::LibraryContext&, const json::Value&)>
json::Answer in_library(AppState& app, const json::Value& args) {
  return body(media_context(app), args);
}

// Commands that need only the application data folder.
template <json::Answer (*body)(const std::filesystem::path&, const json::Value&)>
json::Answer in_app_data(AppState& app, const json::Value& args) {
  return body(app.app_data_dir, args);
}

// The record is saved before the answer; what the item leaves behind is
// deleted on a thread of its own.
json::Answer remove_project_media(AppState& app, const json::Value& args) {
  auto removal = media::remove_project_media(app.library, app.engine.media_dir, args);
  if (!removal) return std::unexpected(removal.error());
  media::delete_elsewhere(std::move(removal->folders));
  return std::move(removal->remaining);
}

const std::vector<Command>& table() {
  static const std::vector<Command> rows = {
      // Project library.
      {"list_projects_page", {need("asked", kProjectQuery)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::list_projects_page(a.library, sink(a), v); }},
      {"library_digest", {need("recent", kInteger)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::library_digest(a.library, sink(a), v); }},
      {"search_library", {need("query", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::search_library(a.library, sink(a), v); }},
      {"create_project", {need("name", kText), need("sourcePath", kText), maybe("options", kJobOptions)}, kTask,
       [](AppState& a, const json::Value& v) { return jobs::create_project(a, v); }},
      {"retry_project", {need("id", kProjectId)}, kTask,
       [](AppState& a, const json::Value& v) { return jobs::retry_project(a, v); }},
      {"delete_project", {need("id", kProjectId)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return jobs::delete_project(a, v); }},
      {"set_clip_verdict", {need("id", kProjectId), need("rank", kInteger), maybe("verdict", kVerdict)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::set_clip_verdict(a.library, sink(a), v); }},
      {"recovery_points", {need("id", kProjectId)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::recovery_points(a.library, sink(a), v); }},
      {"restore_recovery_point", {need("id", kProjectId), need("atMs", kInteger)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::restore_recovery_point(a.library, sink(a), v); }},
      {"save_recovery_copy", {need("id", kProjectId)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return library::save_recovery_copy(a.library, a.app_data_dir, v); }},

      // Job queue and engine runner.
      {"queued_projects", {}, kAtOnce, [](AppState& a, const json::Value&) { return jobs::queued_projects(a); }},
      {"reorder_queue", {need("ids", kProjectIds)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return jobs::reorder_queue(a, v); }},
      {"set_safe_mode", {need("on", kBoolean)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return jobs::set_safe_mode(a, v); }},
      {"safe_mode", {}, kAtOnce, [](AppState& a, const json::Value&) { return jobs::safe_mode(a); }},
      {"desktop_capabilities", {}, kAtOnce,
       [](AppState&, const json::Value&) -> json::Answer { return json::to_value(capabilities::desktop_capabilities()); }},
      {"engine_doctor", {}, kTask, [](AppState& a, const json::Value&) { return engine::engine_doctor(a.engine); }},
      {"list_models", {}, kTask, [](AppState& a, const json::Value&) { return engine::list_models(a.engine); }},
      {"pull_model", {need("name", kText)}, kTask,
       [](AppState& a, const json::Value& v) { return engine::pull_model(a.work, a.engine, v); }},
      {"offline_install_models", {}, kTask,
       [](AppState& a, const json::Value&) { return offline_setup::offline_install_models(a.work, a.engine, sink(a)); }},
      {"offline_setup_status", {}, kTask,
       [](AppState& a, const json::Value&) { return offline_setup::offline_setup_status(a.engine); }},

      // Application shell.
      {"reveal_path", {need("path", kText)}, kTask, &reveal},
      {"sources_usage", {}, kAtOnce, [](AppState& a, const json::Value&) { return app_commands::sources_usage(a.engine); }},
      {"disk_space", {}, kAtOnce, [](AppState& a, const json::Value&) { return app_commands::disk_space(a.engine); }},
      {"diagnostic_bundle", {}, kAtOnce,
       [](AppState& a, const json::Value&) {
         return app_commands::diagnostic_bundle(a.app_data_dir, a.library, a.engine, app::kVersion);
       }},
      {"opening_project", {need("id", kProjectId)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return app_commands::opening_project(v, a.app_data_dir); }},
      {"project_opened", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return app_commands::project_opened(a.app_data_dir); }},
      {"trouble_opening", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return app_commands::trouble_opening(a.app_data_dir); }},

      // Local document store and media library.
      {"offline_import_library", {need("path", kText), maybe("again", kBoolean)}, kTask, &in_library<&media::offline_import_library>},
      {"offline_remove_library_media", {need("id", kText)}, kTask, &in_library<&media::offline_remove_library_media>},
      {"list_project_media", {need("id", kProjectId)}, kTask,
       [](AppState& a, const json::Value& v) { return media::list_project_media(a.library, a.scope.get(), v); }},
      {"import_media_file", {need("id", kProjectId), need("path", kText)}, kTask,
       [](AppState& a, const json::Value& v) { return media::import_media_file(a.work, a.library, a.engine, v); }},
      {"remove_project_media", {need("id", kProjectId), need("media", kMediaId)}, kAtOnce, &remove_project_media},
      {"list_account_media",
       {maybe("purpose", kText), maybe("cursor", kText), maybe("query", kText), maybe("filter", kText),
        maybe("folder", kText), maybe("sort", kText)},
       kTask, &in_library<&media::list_account_media>},
      {"list_media_folders", {}, kTask, &in_library<&media::list_media_folders>},
      {"library_media_thumbnail", {need("id", kText)}, kTask, &in_library<&media::library_media_thumbnail>},
      {"save_media_folder", {need("name", kText), maybe("id", kText)}, kTask, &in_library<&media::save_media_folder>},
      {"delete_media_folder", {need("id", kText)}, kTask, &in_library<&media::delete_media_folder>},
      {"move_library_media", {need("id", kText), maybe("folder", kText)}, kTask,
       &in_library<&media::move_library_media>},
      {"favorite_library_media", {need("id", kText), need("favorited", kBoolean)}, kTask,
       &in_library<&media::favorite_library_media>},
      {"import_account_media", {need("project", kProjectId), need("asset", kText), need("name", kText)}, kTask,
       &in_library<&media::import_account_media>},
      {"fetch_account_media", {need("asset", kText), need("name", kText)}, kTask,
       &in_library<&media::fetch_account_media>},
      {"preview_account_media", {need("asset", kText), need("name", kText)}, kTask,
       &in_library<&media::preview_account_media>},
      {"account_preferences", {}, kTask,
       [](AppState& a, const json::Value&) { return account_sync::account_preferences(a.app_data_dir); }},
      {"save_account_preferences", {need("changes", kJson)}, kTask,
       [](AppState& a, const json::Value& v) { return account_sync::save_account_preferences(v, a.app_data_dir); }},
      {"account_analytics", {need("days", kDays)}, kTask,
       [](AppState& a, const json::Value& v) { return account_sync::account_analytics(v, a.app_data_dir); }},
      {"clip_sharing", {need("project", kText)}, kTask,
       [](AppState&, const json::Value&) { return account_sync::sharing_refused(); }},
      {"share_clip",
       {need("project", kText), need("rank", kInteger), need("account", kSigned), need("aspectRatio", kText),
        maybe("caption", kText)},
       kTask, [](AppState&, const json::Value&) { return account_sync::sharing_refused(); }},
      {"quote_run", {need("sourceDurationMs", kInteger), maybe("options", kJobOptions)}, kTask,
       [](AppState& a, const json::Value& v) { return account_sync::quote_run(v, a.app_data_dir); }},
      {"list_vocabulary", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return vocabulary::list_vocabulary(a.app_data_dir); }},
      {"remember_correction", {need("heard", kText), need("meant", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return vocabulary::remember_correction(v, a.app_data_dir); }},
      {"forget_correction", {need("id", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return vocabulary::forget_correction(v, a.app_data_dir); }},
      {"offline_settings", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return offline_settings::offline_settings(a.app_data_dir); }},
      {"offline_save_settings", {need("settings", kSettings)}, kAtOnce,
       [](AppState& a, const json::Value& v) {
         return offline_settings::offline_save_settings(v, a.app_data_dir, save_context(a));
       }},

      // Clip editor and rendering.
      {"clip_spec", {need("id", kProjectId), need("rank", kInteger)}, kTask,
       [](AppState& a, const json::Value& v) { return editor::clip_spec(a.library, a.scope.get(), v); }},
      {"project_source", {need("id", kProjectId)}, kTask,
       [](AppState& a, const json::Value& v) { return editor::project_source(a.library, a.scope.get(), v); }},
      {"edit_clip", {need("id", kProjectId), need("rank", kInteger), need("change", kJson)}, kTask,
       [](AppState& a, const json::Value& v) { return editing::edit_clip(editing_context(a), v); }},
      {"apply_to_project_clips",
       {need("id", kProjectId), need("exceptRank", kInteger), need("change", kJsonObject), maybe("dryRun", kBoolean)},
       kTask, [](AppState& a, const json::Value& v) { return editing::apply_to_project_clips(editing_context(a), v); }},
      {"render_clip", {need("id", kProjectId), need("rank", kInteger), need("preview", kBoolean)}, kTask,
       [](AppState& a, const json::Value& v) { return editing::render_clip(editing_context(a), v); }},
      {"track_subject", {need("id", kProjectId), need("rank", kInteger), need("ask", kTrackingAsk)}, kTask,
       [](AppState& a, const json::Value& v) { return following::track_subject(following_context(a), v); }},
      {"cancel_tracking", {need("id", kProjectId), need("rank", kInteger)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return following::cancel_tracking(following_context(a), v); }},
      {"subjects_at", {need("id", kProjectId), need("sourceMs", kInteger)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return following::subjects_at_command(following_context(a), v); }},
      {"subject_track", {need("id", kProjectId), need("key", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return following::subject_track(following_context(a), v); }},
      {"transcript_words", {need("id", kProjectId)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return editing::transcript_words(a.library, v); }},
      {"export_clips", {need("id", kProjectId), maybe("settings", kExportSettings), maybe("rank", kInteger)}, kTask,
       [](AppState& a, const json::Value& v) { return editing::export_clips_command(editing_context(a), v); }},
      {"save_subtitles", {need("suggestedName", kText), need("contents", kText)}, kTask,
       [](AppState& a, const json::Value& v) {
         if (!a.save_dialog) return editing::save_subtitles(nullptr, v);
         app::EditorSaveDialog dialog(*a.save_dialog);
         return editing::save_subtitles(&dialog, v);
       }},

      // Sources and downloads.
      {"inspect_link", {need("url", kText)}, kTask, &inspect_link},
      {"inspect_source", {need("path", kText)}, kTask,
       [](AppState& a, const json::Value& v) { return source::inspect_source(a.work, a.engine, v); }},
      {"create_project_from_url", {need("url", kText), need("name", kText), maybe("options", kJobOptions)}, kTask,
       &create_project_from_url},
      {"import_media_url", {need("id", kProjectId), need("url", kText)}, kTask, &import_media_url},
      {"download_settings", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return download::download_settings(a.downloads); }},
      {"set_cookie_browser", {maybe("browser", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return download::set_cookie_browser(a.downloads, v); }},
      {"set_cookies_file", {need("path", kText)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return download::set_cookies_file(a.downloads, v); }},

      // Brand kits, templates and stock media.
      {"list_templates", {maybe("cursor", kText), maybe("query", kText), maybe("category", kText)}, kTask,
       &in_app_data<&brand::list_templates>},
      {"show_template", {need("template", kText)}, kTask, &in_app_data<&brand::show_template>},
      {"save_template", {maybe("template", kText), need("fields", kJson)}, kTask, &in_app_data<&brand::save_template>},
      {"delete_template", {need("template", kText)}, kTask, &in_app_data<&brand::delete_template>},
      {"list_brand_kits", {maybe("cursor", kText), maybe("query", kText)}, kTask,
       &in_app_data<&brand::list_brand_kits>},
      {"list_brand_kit_choices", {}, kTask, &in_app_data<&brand::list_brand_kit_choices>},
      {"show_brand_kit", {need("kit", kInteger)}, kTask, &in_app_data<&brand::show_brand_kit>},
      {"save_brand_kit",
       {maybe("kit", kInteger), need("fields", kJson), maybe("logo", kText), maybe("music", kText)}, kTask,
       &in_app_data<&brand::save_brand_kit>},
      {"delete_brand_kit", {need("kit", kInteger)}, kTask, &in_app_data<&brand::delete_brand_kit>},
      {"prepare_brand_kit", {need("kit", kInteger), need("files", kBrandFiles)}, kTask,
       &in_app_data<&brand::prepare_brand_kit>},
      {"suggest_prompt",
       {need("title", kText), maybe("category", kText), need("tags", kTexts), need("preset", kText),
        maybe("durationMs", kInteger)},
       kTask, [](AppState& a, const json::Value& v) { return brand::suggest_prompt(v, a.app_data_dir); }},
      {"clip_suggestions", {need("transcript", kJsonList), need("durationMs", kInteger), need("taken", kJsonList)},
       kTask, [](AppState& a, const json::Value& v) { return brand::clip_suggestions(v, a.app_data_dir); }},
      {"clip_key_words", {need("lines", kTextLines)}, kTask,
       [](AppState& a, const json::Value& v) { return brand::clip_key_words(v, a.app_data_dir); }},
      {"translate_lines", {need("lines", kTexts), need("into", kText)}, kTask,
       [](AppState& a, const json::Value& v) { return brand::translate_lines(v, a.app_data_dir); }},
      {"find_footage", {need("keywords", kTexts), maybe("wantedMs", kInteger)}, kTask,
       [](AppState&, const json::Value&) { return stock::find_footage(); }},
      {"fetch_footage", {need("id", kProjectId), need("footage", kFootage)}, kTask,
       [](AppState&, const json::Value&) { return stock::fetch_footage(); }},
      {"find_sounds", {need("query", kText), need("kind", kText)}, kTask,
       [](AppState&, const json::Value&) { return stock::sound_refused(); }},
      {"fetch_sound", {need("id", kProjectId), need("sound", kSound)}, kTask,
       [](AppState&, const json::Value&) { return stock::sound_refused(); }},

      // Account service and updates.
      {"start_browser_sign_in", {}, kTask, [](AppState&, const json::Value&) { return auth::refuse_account_sync(); }},
      {"poll_browser_sign_in", {}, kTask, [](AppState&, const json::Value&) { return auth::refuse_account_sync(); }},
      {"cancel_browser_sign_in", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return auth::cancel_browser_sign_in(auth_context(a)); }},
      {"refresh_session", {}, kTask, [](AppState&, const json::Value&) { return auth::refuse_account_sync(); }},
      {"sign_out", {}, kTask, [](AppState& a, const json::Value&) { return auth::sign_out(auth_context(a)); }},
      {"sync_settings", {}, kAtOnce, [](AppState& a, const json::Value&) { return account_sync::sync_settings(sync_context(a)); }},
      {"sync_now", {}, kTask, [](AppState&, const json::Value&) { return auth::refuse_account_sync(); }},
      {"set_uploads_clips", {need("id", kProjectId), need("uploads", kBoolean)}, kAtOnce,
       [](AppState& a, const json::Value& v) { return account_sync::set_uploads_clips(a.library, v); }},
      {"offline_update", {need("install", kBoolean)}, kTask,
       [](AppState& a, const json::Value& v) { return offline_updates::offline_update(updates_context(a), v); }},
      {"restart_after_update", {}, kAtOnce,
       [](AppState& a, const json::Value&) { return offline_updates::restart_after_update(updates_context(a)); }},

      // Answered by the dispatcher itself.
      {"get_project", {need("id", kProjectId)}, kDispatcher,
       [](AppState& a, const json::Value& v) {
         auto answer = library::get_project(a.library, sink(a), v);
         if (answer)
           if (auto id = json::arg<util::Uuid>(v, "id", "get_project")) {
             auto watch = a.library.watch(*id);
             std::lock_guard lock(a.opened.mutex);
             a.opened.value = std::move(watch);
           }
         return answer;
       }},
      {"cancel_job", {need("id", kProjectId)}, kDispatcher,
       [](AppState& a, const json::Value& v) { return jobs::cancel_job(a, v); }},
      {"job_queue", {}, kDispatcher, [](AppState& a, const json::Value&) { return jobs::job_queue(a); }},
      {"remove_downloaded_source", {need("id", kProjectId)}, kDispatcher,
       [](AppState& a, const json::Value& v) { return remove_downloaded_source(a, v); }},
      {"session", {}, kDispatcher, [](AppState& a, const json::Value&) { return auth::session(auth_context(a)); }},
  };
  return rows;
}

}  // namespace

std::span<const Command> command_table() { return table(); }

const Command* find_command(std::string_view name) {
  static const auto index = [] {
    std::unordered_map<std::string_view, const Command*> by_name;
    for (const auto& row : table()) by_name.emplace(row.name, &row);
    return by_name;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

std::expected<void, std::string> read_arguments(const Command& command, const json::Value& args,
                                                const json::Positions* positions) {
  for (const auto& param : command.params) {
    const bool present = args.is_object() && args.contains(param.key);
    if (!present) {
      if (param.optional) continue;
      return std::unexpected(json::invalid_args(
          param.key, command.name,
          fmt::format("command {} missing required key {}", command.name, param.key)));
    }
    const json::Value& value = args.at(param.key);
    if (param.optional && value.is_null()) continue;
    if (!param.check) continue;
    if (auto read = param.check(value, positions); !read) return std::unexpected(json::invalid_args(param.key, command.name, read.error()));
  }
  return {};
}

}  // namespace commands
