/*
 * Holds the app's commands as one list of rows. A row gives a name, the arguments with their
 * kinds, how the command runs and the body that answers; `row` makes a Command of it, whose reader
 * parses and checks the arguments before the body sees them. The kinds convert JSON to typed
 * values, and the helpers after them add shared checks or longer bodies. Callers come in through
 * find_command or command_table, and read_arguments tries a call's arguments alone. Pointers into
 * the list are handed out, so it must not change once built.
 */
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
#include "brand/store_request.hpp"
#include "brand/templates.hpp"
#include "capabilities/capabilities.hpp"
#include "commands/contexts.hpp"
#include "commands/downloaded_source.hpp"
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
#include "jobs/links.hpp"
#include "jobs/queue.hpp"
#include "json/answer.hpp"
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

using Text = std::optional<std::string>;

// Argument kinds. With the positions of the call's text a record also
// refuses a field given twice; the message names no line or column.
constexpr Kind<std::string> kText = kind_of<std::string>();
// Project and media ids have the same type, so the compiler will not notice one passed for the
// other. The two names only show at each row which id is meant; remove_project_media takes both,
// project first.
constexpr Kind<util::Uuid> kProjectId = kind_of<util::Uuid>();
constexpr Kind<util::Uuid> kMediaId = kind_of<util::Uuid>();
// Used for ranks, durations, times in milliseconds and kit numbers alike. A body that takes such a
// value declares std::uint64_t, or an optional of it where the row says `maybe`, and a narrower
// type there would cut large numbers short.
constexpr Kind<std::uint64_t> kInteger = kind_of<std::uint64_t>();
// Only share_clip's `account` is read as a signed number.
constexpr Kind<std::int64_t> kSigned = kind_of<std::int64_t>();
// Narrower than kInteger because account_analytics takes its days as 32 bits; reading it at that
// width leaves no conversion to the body.
constexpr Kind<std::uint32_t> kDays = kind_of<std::uint32_t>();
constexpr Kind<bool> kBoolean = kind_of<bool>();
constexpr Kind<json::Value> kJson = kind_of<json::Value>();
// Accepts any object and looks no further into it. For a list such as [1] the call is refused with
// a message naming the type that was found. apply_to_project_clips reads its change this way,
// while edit_clip takes its own through kJson, without this check.
constexpr Kind<json::Value> kJsonObject{[](const json::Value& value, const json::Positions*) -> std::expected<json::Value, std::string> {
  if (value.is_object()) return value;
  return std::unexpected(fmt::format("invalid type: {}, expected a map", json::detail::describe_value(value)));
}};
constexpr Kind<std::vector<util::Uuid>> kProjectIds = kind_of<std::vector<util::Uuid>>();
constexpr Kind<std::vector<std::string>> kTexts = kind_of<std::vector<std::string>>();
constexpr Kind<std::vector<json::Value>> kJsonList = kind_of<std::vector<json::Value>>();
constexpr Kind<std::vector<std::vector<std::string>>> kTextLines = kind_of<std::vector<std::vector<std::string>>>();
constexpr Kind<library::Verdict> kVerdict = kind_of<library::Verdict>();
constexpr Kind<library::ProjectQuery> kProjectQuery = kind_of<library::ProjectQuery>();
// The processing options, read exactly as the creating commands read them.
constexpr Kind<library::JobOptions> kJobOptions{
    [](const json::Value& value, const json::Positions*) -> std::expected<library::JobOptions, std::string> {
      // options_argument expects the whole argument object and looks up "options" itself, so the
      // bare value is wrapped again under that key. A value {...} is thus read as {"options":
      // {...}}, and both ways of reading share one set of rules and messages.
      auto read = library::options_argument(json::Value{{"options", value}});
      if (!read) return std::unexpected(read.error());
      // The first dereference opens the expected, whose error was handled above; the second opens
      // the holder inside it without a check. It relies on options_argument giving options back
      // for a value that is present, so a change there has to be matched here.
      return std::move(**read);
    }};
constexpr Kind<offline_settings::Settings> kSettings = kind_of<offline_settings::Settings>();
constexpr Kind<editing::ExportSettings> kExportSettings = kind_of<editing::ExportSettings>();
constexpr Kind<std::vector<brand::BrandFile>> kBrandFiles = kind_of<std::vector<brand::BrandFile>>();
// Its records refuse keys they do not name.
constexpr Kind<following::TrackingAsk> kTrackingAsk{
    [](const json::Value& value, const json::Positions*) { return following::read_ask(value); }};
// Stock items refuse a field given twice when the call's positions are known.
constexpr Kind<stock::Footage> kFootage = kind_of<stock::Footage>();
// The commands that fetch stock items answer without using their arguments, yet the item is still
// read first. A malformed one is therefore refused for its shape before the command's own answer
// is given.
constexpr Kind<stock::Sound> kSound = kind_of<stock::Sound>();

// The processing options of a new project: the defaults when missing or null,
// refused with the app's sentence when it cannot run them.
Arg<library::JobOptions> processing_options(std::string_view key) {
  // Shared by create_project and create_project_from_url so that both refuse the same options. The
  // defaults are passed as a function, not as a value worked out while the table is built.
  // quote_run reads kJobOptions directly and so has neither the defaults nor this check.
  return maybe_or(key, kJobOptions, &capabilities::processing_defaults)
      .checked([](const library::JobOptions& options) { return capabilities::validate_processing_options(options); });
}

// Export settings the engine cannot honour are refused with their sentence.
std::expected<void, std::string> export_settings_usable(const std::optional<editing::ExportSettings>& settings) {
  // `refused` gives a sentence when something is wrong and nothing when the settings will do, the
  // reverse of what `checked` wants, so the result is turned round here. Missing settings pass,
  // and export_clips receives them as an empty optional.
  if (settings)
    if (auto refusal = editing::refused(*settings)) return std::unexpected(std::move(*refusal));
  return {};
}

// A row: its arguments are read and checked before `body(app, values...)`.
template <class... T, class F>
Command row(std::string_view name, std::tuple<Arg<T>...> args, Runs runs, F body) {
  // The parameter list is copied out of `args` before `args` is moved into the reader; the other
  // way round it would be built from emptied keys. The fold runs left to right, so the list keeps
  // the order of the row: remove_project_media yields `id`, then `media`. That order is also the
  // order of the body's parameters after `app`. The name is a view, so rows must pass text that
  // outlives the table, as the literals below do.
  std::vector<Param> params;
  std::apply([&](const auto&... arg) { (params.push_back({arg.key, arg.optional}), ...); }, args);
  return {name, std::move(params), runs, reader(name, std::move(args), std::move(body))};
}

// Short names for the three ways a row can run, to keep the rows readable. The choice belongs to
// the row and not to the body, so moving a command from one way to another means changing this one
// argument and checking that its body may run there.
constexpr Runs kAtOnce = Runs::at_once;
constexpr Runs kTask = Runs::task;
constexpr Runs kDispatcher = Runs::dispatcher;

// Revealing needs the host's opener, which setup hands over; without one that
// is the answer, whatever the path.
json::Answer reveal(AppState& app, const std::string& path) {
  // Checked before the dereference below, since the opener may not have been set. The path is not
  // looked at in that case, so the answer is the same for a path that does not exist.
  if (!app.opener) return std::unexpected(std::string("the app cannot show files outside its window"));
  return app_commands::reveal_path(path, *app.opener);
}

// Hands the settings code three questions about the app in place of the app itself. They are
// answered when asked, not when the context is built, so they see the state of that moment. Each
// one holds a reference to `app`, so the context must not be kept longer than the app lives.
offline_settings::SaveContext save_context(AppState& app) {
  return {
      .work_pending = [&app]() -> std::expected<bool, std::string> {
        // Work is pending if a project is running or at least one waits. With nothing running and
        // one project in the queue the answer is still true, which covers the gap between two
        // jobs.
        return app.running_id().has_value() || !app.waiting().empty();
      },
      .project_ids = [&app]() -> std::expected<std::vector<util::Uuid>, std::string> {
        // A library that cannot be listed is passed on as an error. Returning an empty list
        // instead would tell the settings code that there are no projects.
        auto projects = app.library.list();
        if (!projects) return std::unexpected(projects.error().text());
        std::vector<util::Uuid> ids;
        for (const auto& p : *projects) ids.push_back(p.id);
        return ids;
      },
      .record_path = [&app](const util::Uuid& id) { return app.library.record_path(id); },
  };
}

// The record is saved before the answer; what the item leaves behind is
// deleted on a thread of its own.
json::Answer remove_project_media(AppState& app, const util::Uuid& id, const util::Uuid& media) {
  // Refusals return before any folder is handed over for deletion, so an item that could not be
  // taken out of the record keeps its files.
  auto removal = media::remove_project_media(app.library, app.engine.media_dir, id, media);
  if (!removal) return std::unexpected(removal.error());
  media::delete_elsewhere(std::move(removal->folders));
  // The folders were moved out above and the remaining media are moved out here. They are separate
  // members, so each is taken once, and `removal` must not be read after this.
  return std::move(removal->remaining);
}

const std::vector<Command>& table() {
  // A static inside a function is built on the first call, and the language makes that happen once
  // even if several threads arrive together. It also spares the rows from depending on the order
  // in which other files set up their globals. find_command keeps pointers to these elements,
  // which a growing vector would leave dangling, hence the const.
  static const std::vector<Command> rows = {
      // Project library.
      row("list_projects_page", with(need("asked", kProjectQuery)), kAtOnce,
          [](AppState& a, const library::ProjectQuery& asked) { return library::list_projects_page(a.library, sink(a), asked); }),
      row("library_digest", with(need("recent", kInteger)), kAtOnce,
          [](AppState& a, std::uint64_t recent) { return library::library_digest(a.library, sink(a), recent); }),
      row("search_library", with(need("query", kText)), kAtOnce,
          [](AppState& a, const std::string& query) { return library::search_library(a.library, sink(a), query); }),
      row("create_project",
          with(need("name", kText), need_path("sourcePath", &source::no_file), processing_options("options")), kTask,
          &jobs::create_project),
      row("retry_project", with(need("id", kProjectId)), kTask, &jobs::retry_project),
      row("delete_project", with(need("id", kProjectId)), kAtOnce, &jobs::delete_project),
      row("set_clip_verdict", with(need("id", kProjectId), need("rank", kInteger), maybe("verdict", kVerdict)), kAtOnce,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank, const std::optional<library::Verdict>& verdict) {
            // The verdict is optional in the row and is passed on as it came, so a call without
            // one reaches the library as an empty optional instead of being refused while it is
            // read.
            return library::set_clip_verdict(a.library, sink(a), id, rank, verdict);
          }),
      row("recovery_points", with(need("id", kProjectId)), kAtOnce,
          [](AppState& a, const util::Uuid& id) { return library::recovery_points(a.library, sink(a), id); }),
      row("restore_recovery_point", with(need("id", kProjectId), need("atMs", kInteger)), kAtOnce,
          [](AppState& a, const util::Uuid& id, std::uint64_t at_ms) {
            return library::restore_recovery_point(a.library, sink(a), id, at_ms);
          }),
      row("save_recovery_copy", with(need("id", kProjectId)), kAtOnce,
          [](AppState& a, const util::Uuid& id) { return library::save_recovery_copy(a.library, a.app_data_dir, id); }),

      // Job queue and engine runner.
      row("queued_projects", with(), kAtOnce, &jobs::queued_projects),
      row("reorder_queue", with(need("ids", kProjectIds)), kAtOnce, &jobs::reorder_queue),
      row("set_safe_mode", with(need("on", kBoolean)), kAtOnce, &jobs::set_safe_mode),
      row("safe_mode", with(), kAtOnce, &jobs::safe_mode),
      row("desktop_capabilities", with(), kAtOnce,
       [](AppState&) -> json::Answer { return json::to_value(capabilities::desktop_capabilities()); }),
      row("engine_doctor", with(), kTask, [](AppState& a) { return engine::engine_doctor(a.engine); }),
      row("list_models", with(), kTask, [](AppState& a) { return engine::list_models(a.engine); }),
      row("pull_model", with(need("name", kText)), kTask,
          [](AppState& a, const std::string& name) { return engine::pull_model(a.work, a.engine, name); }),
      row("offline_install_models", with(), kTask,
       [](AppState& a) { return offline_setup::offline_install_models(a.work, a.engine, sink(a)); }),
      row("offline_setup_status", with(), kTask,
       [](AppState& a) { return offline_setup::offline_setup_status(a.engine); }),

      // Application shell.
      row("reveal_path", with(need("path", kText)), kTask, &reveal),
      row("sources_usage", with(), kAtOnce, [](AppState& a) { return app_commands::sources_usage(a.engine); }),
      row("disk_space", with(), kAtOnce, [](AppState& a) { return app_commands::disk_space(a.engine); }),
      row("diagnostic_bundle", with(), kAtOnce,
       [](AppState& a) {
         // The version comes from the app's own constant and is passed in, as are the folder,
         // library and engine, so the bundle is made from its parameters and not from the whole
         // AppState.
         return app_commands::diagnostic_bundle(a.app_data_dir, a.library, a.engine, app::kVersion);
       }),
      row("opening_project", with(need("id", kProjectId)), kAtOnce,
          [](AppState& a, const util::Uuid& id) { return app_commands::opening_project(id, a.app_data_dir); }),
      row("project_opened", with(), kAtOnce,
       [](AppState& a) { return app_commands::project_opened(a.app_data_dir); }),
      row("trouble_opening", with(), kAtOnce,
       [](AppState& a) { return app_commands::trouble_opening(a.app_data_dir); }),

      // Local document store and media library.
      row("offline_import_library", with(need("path", kText), maybe("again", kBoolean)), kTask,
          [](AppState& a, const std::string& path, std::optional<bool> again) {
            // `again` stays an optional up to the callee, so a call that leaves it out can still
            // be told from one that says false.
            return media::offline_import_library(media_context(a), path, again);
          }),
      row("offline_remove_library_media", with(need("id", kText)), kTask,
          [](AppState& a, const std::string& id) { return media::offline_remove_library_media(media_context(a), id); }),
      row("list_project_media", with(need("id", kProjectId)), kTask,
          [](AppState& a, const util::Uuid& id) { return media::list_project_media(a.library, a.scope.get(), id); }),
      row("import_media_file", with(need("id", kProjectId), need("path", kText)), kTask,
          [](AppState& a, const util::Uuid& id, const std::string& path) {
            return media::import_media_file(a.work, a.library, a.engine, id, path);
          }),
      row("remove_project_media", with(need("id", kProjectId), need("media", kMediaId)), kAtOnce, &remove_project_media),
      row("list_account_media",
          with(maybe("purpose", kText), maybe("cursor", kText), maybe("query", kText), maybe("filter", kText),
               maybe("folder", kText), maybe("sort", kText)),
          kTask,
          [](AppState& a, Text purpose, Text cursor, Text query, Text filter, Text folder, Text sort) {
            // Six optional texts of one type fill the request by position, so the order in the
            // row, in this parameter list and in the braces must agree. Swapping, say, `filter`
            // and `folder` in one of the three would compile and send each value to the wrong
            // field. They are taken by value so that they can be moved.
            return media::list_account_media(media_context(a), {std::move(purpose), std::move(cursor), std::move(query),
                                                                std::move(filter), std::move(folder), std::move(sort)});
          }),
      row("list_media_folders", with(), kTask, [](AppState& a) { return media::list_media_folders(media_context(a)); }),
      row("library_media_thumbnail", with(need("id", kText)), kTask,
          [](AppState& a, const std::string& id) { return media::library_media_thumbnail(media_context(a), id); }),
      row("save_media_folder", with(need("name", kText), maybe("id", kText)), kTask,
          [](AppState& a, const std::string& name, const Text& id) {
            // The row and the callee both put the name before the id, and the id may be missing.
            // That case is left for save_media_folder to settle.
            return media::save_media_folder(media_context(a), name, id);
          }),
      row("delete_media_folder", with(need("id", kText)), kTask,
          [](AppState& a, const std::string& id) { return media::delete_media_folder(media_context(a), id); }),
      row("move_library_media", with(need("id", kText), maybe("folder", kText)), kTask,
          [](AppState& a, const std::string& id, const Text& folder) {
            // A missing folder is not an error at this point: the empty optional goes through and
            // the media library decides what it means.
            return media::move_library_media(media_context(a), id, folder);
          }),
      row("favorite_library_media", with(need("id", kText), need("favorited", kBoolean)), kTask,
          [](AppState& a, const std::string& id, bool favorited) {
            return media::favorite_library_media(media_context(a), id, favorited);
          }),
      row("import_account_media", with(need("project", kProjectId), need("asset", kText), need("name", kText)), kTask,
          [](AppState& a, const util::Uuid& project, const std::string& asset, const std::string&) {
            // The row requires `name`, but the body leaves that parameter unnamed and does not
            // pass it on. A call without it is still refused. fetch_account_media and
            // preview_account_media below treat theirs the same way.
            return media::import_account_media(media_context(a), project, asset);
          }),
      row("fetch_account_media", with(need("asset", kText), need("name", kText)), kTask,
          [](AppState& a, const std::string& asset, const std::string&) {
            return media::fetch_account_media(media_context(a), asset);
          }),
      row("preview_account_media", with(need("asset", kText), need("name", kText)), kTask,
          [](AppState& a, const std::string& asset, const std::string&) {
            return media::preview_account_media(media_context(a), asset);
          }),
      row("account_preferences", with(), kTask,
       [](AppState& a) { return account_sync::account_preferences(a.app_data_dir); }),
      row("save_account_preferences", with(need("changes", kJson)), kTask,
          [](AppState& a, json::Value changes) {
            // Any JSON is let through by the row, so the shape of the changes is for
            // save_account_preferences to judge. The value is taken by copy in the parameter so
            // that it can be moved on.
            return account_sync::save_account_preferences(std::move(changes), a.app_data_dir);
          }),
      row("account_analytics", with(need("days", kDays)), kTask,
          [](AppState& a, std::uint32_t days) { return account_sync::account_analytics(days, a.app_data_dir); }),
      row("clip_sharing", with(need("project", kText)), kTask,
       [](AppState&, auto&&...) { return account_sync::sharing_refused(); }),
      row("share_clip",
       with(need("project", kText), need("rank", kInteger), need("account", kSigned), need("aspectRatio", kText),
        maybe("caption", kText)),
       kTask, [](AppState&, auto&&...) { return account_sync::sharing_refused(); }),
      row("quote_run", with(need("sourceDurationMs", kInteger), maybe("options", kJobOptions)), kTask,
          [](AppState& a, std::uint64_t duration, const std::optional<library::JobOptions>& options) {
            // Without options the callee gets an empty optional, not the processing defaults that
            // the creating commands fill in.
            return account_sync::quote_run(duration, options, a.app_data_dir);
          }),
      row("list_vocabulary", with(), kAtOnce,
       [](AppState& a) { return vocabulary::list_vocabulary(a.app_data_dir); }),
      row("remember_correction", with(need("heard", kText), need("meant", kText)), kAtOnce,
          [](AppState& a, const std::string& heard, const std::string& meant) {
            // Both are plain text, heard first and meant second, in the row, the body and the
            // call. Reversing them in one place would store the correction backwards with no
            // complaint from the compiler.
            return vocabulary::remember_correction(heard, meant, a.app_data_dir);
          }),
      row("forget_correction", with(need("id", kText)), kAtOnce,
          [](AppState& a, const std::string& id) { return vocabulary::forget_correction(id, a.app_data_dir); }),
      row("offline_settings", with(), kAtOnce,
       [](AppState& a) { return offline_settings::offline_settings(a.app_data_dir); }),
      row("offline_save_settings", with(need("settings", kSettings)), kAtOnce,
          [](AppState& a, offline_settings::Settings settings) {
            // A new context is built for each save, and it lives as a temporary until the call
            // returns.
            return offline_settings::offline_save_settings(std::move(settings), a.app_data_dir, save_context(a));
          }),

      // Clip editor and rendering.
      row("clip_spec", with(need("id", kProjectId), need("rank", kInteger)), kTask,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank) {
            return editor::clip_spec(a.library, a.scope.get(), id, rank);
          }),
      row("project_source", with(need("id", kProjectId)), kTask,
          [](AppState& a, const util::Uuid& id) { return editor::project_source(a.library, a.scope.get(), id); }),
      row("edit_clip", with(need("id", kProjectId), need("rank", kInteger), need("change", kJson)), kTask,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank, const json::Value& change) {
            return editing::edit_clip(editing_context(a), id, rank, change);
          }),
      row("apply_to_project_clips",
          with(need("id", kProjectId), need("exceptRank", kInteger), need("change", kJsonObject), maybe("dryRun", kBoolean)),
          kTask,
          [](AppState& a, const util::Uuid& id, std::uint64_t except, json::Value change, std::optional<bool> dry) {
            // `except` is the row's "exceptRank". A call that leaves out `dryRun` arrives as an
            // empty optional and not as false, so the callee chooses what happens then.
            return editing::apply_to_project_clips(editing_context(a), id, except, std::move(change), dry);
          }),
      row("render_clip", with(need("id", kProjectId), need("rank", kInteger), need("preview", kBoolean)), kTask,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank, bool preview) {
            return editing::render_clip(editing_context(a), id, rank, preview);
          }),
      row("track_subject", with(need("id", kProjectId), need("rank", kInteger), need("ask", kTrackingAsk)), kTask,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank, const following::TrackingAsk& ask) {
            // The ask was already read by read_ask while the arguments were checked, so an unknown
            // key is refused before any tracking context is made.
            return following::track_subject(following_context(a), id, rank, ask);
          }),
      row("cancel_tracking", with(need("id", kProjectId), need("rank", kInteger)), kAtOnce,
          [](AppState& a, const util::Uuid& id, std::uint64_t rank) {
            return following::cancel_tracking(following_context(a), id, rank);
          }),
      row("subjects_at", with(need("id", kProjectId), need("sourceMs", kInteger)), kAtOnce,
          [](AppState& a, const util::Uuid& id, std::uint64_t source_ms) {
            return following::subjects_at_command(following_context(a), id, source_ms);
          }),
      row("subject_track", with(need("id", kProjectId), need("key", kText)), kAtOnce,
          [](AppState& a, const util::Uuid& id, const std::string& key) {
            return following::subject_track(following_context(a), id, key);
          }),
      row("transcript_words", with(need("id", kProjectId)), kAtOnce,
          [](AppState& a, const util::Uuid& id) { return editing::transcript_words(a.library, id); }),
      row("export_clips",
          with(need("id", kProjectId), maybe("settings", kExportSettings).checked(&export_settings_usable),
               maybe("rank", kInteger)),
          kTask,
          [](AppState& a, const util::Uuid& id, const std::optional<editing::ExportSettings>& settings,
             std::optional<std::uint64_t> rank) { return editing::export_clips_command(editing_context(a), id, settings, rank); }),
      row("save_subtitles", with(need("suggestedName", kText), need("contents", kText)), kTask,
          [](AppState& a, const std::string& suggested_name, const std::string& contents) {
            // With no dialog set, a null pointer is passed and save_subtitles gives the answer for
            // that case. Otherwise the adapter below lives on this stack frame and is lent by
            // address, so save_subtitles has to be done with it by the time it returns.
            if (!a.save_dialog) return editing::save_subtitles(nullptr, suggested_name, contents);
            app::EditorSaveDialog dialog(*a.save_dialog);
            return editing::save_subtitles(&dialog, suggested_name, contents);
          }),

      // Sources and downloads.
      row("inspect_link", with(need("url", kText)), kTask,
          [](AppState& a, const std::string& url) -> Answered {
            // This body answers with more than a sentence: on failure the kind of the error goes
            // out beside it. The return type is spelled out because the two returns have different
            // forms. Only the sentence is moved from the error, and the kind, a separate member,
            // is read after it.
            auto listing = download::inspect_link(jobs::link_runner(a), url);
            if (!listing) return {std::unexpected(std::move(listing.error().sentence)), listing.error().kind};
            return std::move(*listing);
          }),
      row("inspect_source", with(need_path("path", &source::no_file)), kTask,
          [](AppState& a, const std::filesystem::path& path) { return source::inspect_source(a.work, a.engine, path); }),
      row("create_project_from_url", with(need("url", kText), need("name", kText), processing_options("options")), kTask,
          &jobs::create_project_from_url),
      row("import_media_url", with(need("id", kProjectId), need("url", kText)), kTask, &jobs::import_media_url),
      row("download_settings", with(), kAtOnce,
       [](AppState& a) { return download::download_settings(a.downloads); }),
      row("set_cookie_browser", with(maybe("browser", kText)), kAtOnce,
          [](AppState& a, const Text& browser) { return download::set_cookie_browser(a.downloads, browser); }),
      row("set_cookies_file", with(need_path("path", &download::unreadable)), kAtOnce,
          [](AppState& a, const std::filesystem::path& path) { return download::set_cookies_file(a.downloads, path); }),

      // Brand kits, templates and stock media.
      row("list_templates", with(maybe("cursor", kText), maybe("query", kText), maybe("category", kText)), kTask,
          [](AppState& a, const Text& cursor, const Text& query, const Text& category) {
            // list_query packs the cursor, the search text and the category; list_brand_kits below
            // uses it without a category. All are optional texts matched by position, so a new
            // filter should keep the order of row, body and call in step.
            return brand::list_templates(a.app_data_dir, brand::list_query(cursor, query, category));
          }),
      row("show_template", with(need("template", kText)), kTask,
          [](AppState& a, const std::string& id) { return brand::show_template(a.app_data_dir, id); }),
      row("save_template", with(maybe("template", kText), need("fields", kJson)), kTask,
          [](AppState& a, const Text& id, const json::Value& fields) {
            // The id may be missing here, unlike in show_template and delete_template, and is
            // passed on empty. `fields` can be any JSON as far as the row is concerned.
            return brand::save_template(a.app_data_dir, id, fields);
          }),
      row("delete_template", with(need("template", kText)), kTask,
          [](AppState& a, const std::string& id) { return brand::delete_template(a.app_data_dir, id); }),
      row("list_brand_kits", with(maybe("cursor", kText), maybe("query", kText)), kTask,
          [](AppState& a, const Text& cursor, const Text& query) {
            return brand::list_brand_kits(a.app_data_dir, brand::list_query(cursor, query));
          }),
      row("list_brand_kit_choices", with(), kTask,
          [](AppState& a) { return brand::list_brand_kit_choices(a.app_data_dir); }),
      row("show_brand_kit", with(need("kit", kInteger)), kTask,
          [](AppState& a, std::uint64_t kit) { return brand::show_brand_kit(a.app_data_dir, kit); }),
      row("save_brand_kit",
          with(maybe("kit", kInteger), need("fields", kJson), maybe("logo", kText).checked(&brand::kit_file_given),
               maybe("music", kText).checked(&brand::kit_file_given)),
          kTask,
          [](AppState& a, std::optional<std::uint64_t> kit, const json::Value& fields, const Text& logo,
             const Text& music) { return brand::save_brand_kit(a.app_data_dir, kit, fields, logo, music); }),
      row("delete_brand_kit", with(need("kit", kInteger)), kTask,
          [](AppState& a, std::uint64_t kit) { return brand::delete_brand_kit(a.app_data_dir, kit); }),
      row("prepare_brand_kit", with(need("kit", kInteger), need("files", kBrandFiles)), kTask,
          [](AppState& a, std::uint64_t kit, const std::vector<brand::BrandFile>& files) {
            // The files arrive already parsed as brand files, so a malformed entry in the list
            // refuses the whole call before anything is prepared.
            return brand::prepare_brand_kit(a.app_data_dir, kit, files);
          }),
      row("suggest_prompt",
          with(need("title", kText), maybe("category", kText), need("tags", kTexts), need("preset", kText),
               maybe("durationMs", kInteger)),
          kTask,
          [](AppState& a, std::string title, Text category, std::vector<std::string> tags, std::string preset,
             std::optional<std::uint64_t> duration_ms) {
            // The request is filled by position from values of several types. Title and preset are
            // both plain text, so the compiler would not notice if those two changed places.
            return brand::suggest_prompt(a.app_data_dir, {std::move(title), std::move(category), std::move(tags),
                                                          std::move(preset), duration_ms});
          }),
      row("clip_suggestions", with(need("transcript", kJsonList), need("durationMs", kInteger), need("taken", kJsonList)),
          kTask,
          [](AppState& a, const std::vector<json::Value>& transcript, std::uint64_t duration_ms,
             const std::vector<json::Value>& taken) {
            // Transcript and taken have the same type and stand on either side of the duration.
            // Exchanging them would compile, so keep the order equal to that of the row.
            return brand::clip_suggestions(a.app_data_dir, transcript, duration_ms, taken);
          }),
      row("clip_key_words", with(need("lines", kTextLines)), kTask,
          [](AppState& a, const std::vector<std::vector<std::string>>& lines) {
            return brand::clip_key_words(a.app_data_dir, lines);
          }),
      row("translate_lines", with(need("lines", kTexts), need("into", kText)), kTask,
          [](AppState& a, const std::vector<std::string>& lines, const std::string& into) {
            // The lines are the text to translate and `into` names the target; both are required,
            // so an empty translation request has to be sent as an empty list, not left out.
            return brand::translate_lines(a.app_data_dir, lines, into);
          }),
      row("find_footage", with(need("keywords", kTexts), maybe("wantedMs", kInteger)), kTask,
       [](AppState&, auto&&...) { return stock::find_footage(); }),
      row("fetch_footage", with(need("id", kProjectId), need("footage", kFootage)), kTask,
       [](AppState&, auto&&...) { return stock::fetch_footage(); }),
      row("find_sounds", with(need("query", kText), need("kind", kText)), kTask,
       [](AppState&, auto&&...) { return stock::sound_refused(); }),
      row("fetch_sound", with(need("id", kProjectId), need("sound", kSound)), kTask,
       [](AppState&, auto&&...) { return stock::sound_refused(); }),

      // Account service and updates.
      row("start_browser_sign_in", with(), kTask, [](AppState&) { return auth::refuse_account_sync(); }),
      row("poll_browser_sign_in", with(), kTask, [](AppState&) { return auth::refuse_account_sync(); }),
      row("cancel_browser_sign_in", with(), kAtOnce,
       [](AppState& a) { return auth::cancel_browser_sign_in(auth_context(a)); }),
      row("refresh_session", with(), kTask, [](AppState&) { return auth::refuse_account_sync(); }),
      row("sign_out", with(), kTask, [](AppState& a) { return auth::sign_out(auth_context(a)); }),
      row("sync_settings", with(), kAtOnce, [](AppState& a) { return account_sync::sync_settings(sync_context(a)); }),
      row("sync_now", with(), kTask, [](AppState&) { return auth::refuse_account_sync(); }),
      row("set_uploads_clips", with(need("id", kProjectId), need("uploads", kBoolean)), kAtOnce,
          [](AppState& a, const util::Uuid& id, bool uploads) { return account_sync::set_uploads_clips(a.library, id, uploads); }),
      row("offline_update", with(need("install", kBoolean)), kTask,
          [](AppState& a, bool install) { return offline_updates::offline_update(updates_context(a), install); }),
      row("restart_after_update", with(), kAtOnce,
       [](AppState& a) { return offline_updates::restart_after_update(updates_context(a)); }),

      // Answered by the dispatcher itself.
      row("get_project", with(need("id", kProjectId)), kDispatcher,
          [](AppState& a, const util::Uuid& id) {
            // Fetching the record comes first and decides the rest: if it fails, the watch on the
            // previously opened project stays in place and the error is returned as it is.
            auto answer = library::get_project(a.library, sink(a), id);
            if (answer) {
              // The new watch is made before the lock is taken, so the mutex is held only for the
              // exchange and not while the library works.
              auto watch = a.library.watch(id);
              std::lock_guard lock(a.opened.mutex);
              // Replaces whatever watch was there, so only the project opened last is watched. The
              // lock ends with this block, before the answer is returned.
              a.opened.value = std::move(watch);
            }
            return answer;
          }),
      row("cancel_job", with(need("id", kProjectId)), kDispatcher, &jobs::cancel_job),
      row("job_queue", with(), kDispatcher, &jobs::job_queue),
      row("remove_downloaded_source", with(need("id", kProjectId)), kDispatcher, &remove_downloaded_source),
      row("session", with(), kDispatcher, [](AppState& a) { return auth::session(auth_context(a)); }),
  };
  // Callers get a reference to the one list, never a copy; addresses taken from it stay good for
  // the rest of the run.
  return rows;
}

}  // namespace

// A view of the static list, in the order the rows are written. It owns nothing and may be kept,
// since the list is built once and not changed afterwards.
std::span<const Command> command_table() { return table(); }

// Finds a row by its exact name, so case and spaces count. The pointer refers to the shared table:
// callers do not own it and must not delete it.
const Command* find_command(std::string_view name) {
  // Built on the first lookup, which also builds the table if nothing has yet. The keys are views
  // of the rows' names and the values are addresses of the rows, so the index copies neither and
  // depends on the table staying put.
  static const auto index = [] {
    std::unordered_map<std::string_view, const Command*> by_name;
    // emplace keeps the entry that is already there. If two rows had the same name, the earlier
    // one would be found and the later one could be reached only through command_table, so names
    // have to be unique. `row` must be a reference here, as the address of a loop copy would be
    // useless after the loop.
    for (const auto& row : table()) by_name.emplace(row.name, &row);
    return by_name;
  }();
  auto it = index.find(name);
  // An unknown name gives null and not an error, so the caller has to check before using the
  // result and choose its own words.
  return it == index.end() ? nullptr : it->second;
}

// Tries a call's arguments against the command and keeps only the verdict: a good read is dropped,
// a bad one hands back its sentence. The same reader serves the real call, so the two cannot
// disagree about what is accepted.
std::expected<void, std::string> read_arguments(const Command& command, const json::Value& args,
                                                const json::Positions* positions) {
  // `positions` is passed on as it came. It is what lets the kinds that use it refuse a field
  // given twice, which the parsed value alone no longer shows.
  auto read = command.read(args, positions);
  if (!read) return std::unexpected(std::move(read.error()));
  return {};
}

}  // namespace commands
