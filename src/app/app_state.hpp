#pragma once
// The one value the back end shares between the job pump, every command and
// the exit hook. Built once by setup; every mutable part has a mutex of its own
// that is held only for a short check or change, never two at once.
#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/dialogs.hpp"
#include "asset/scope.hpp"
#include "auth/approval.hpp"
#include "download/downloader.hpp"
#include "download/settings.hpp"
#include "engine/invocation.hpp"
#include "events/event_sink.hpp"
#include "following/tracking.hpp"
#include "library/store.hpp"
#include "offline_updates/settings.hpp"
#include "platform/opener.hpp"
#include "platform/process.hpp"
#include "util/guarded.hpp"
#include "util/uuid.hpp"
#include "work/wake.hpp"
#include "work/work_state.hpp"

struct AppState {
  AppState(library::Library library, engine::EnginePaths engine, work::WakeSender wake,
           std::shared_ptr<events::EventSink> events, std::filesystem::path app_data_dir,
           download::DownloadStore downloads, std::filesystem::path deno, download::Downloader downloader)
      : library(std::move(library)),
        engine(std::move(engine)),
        wake(std::move(wake)),
        events(std::move(events)),
        app_data_dir(std::move(app_data_dir)),
        downloads(std::move(downloads)),
        deno(std::move(deno)),
        downloader(std::move(downloader)),
        session_file(this->app_data_dir / "session.json") {
    // Deleting a project may remove folders only inside the application's own.
    this->library.set_work_folders(
        {this->engine.work_dir, this->engine.sources_dir, this->engine.media_dir, this->app_data_dir});
  }

  work::WorkState work;
  library::Library library;
  engine::EnginePaths engine;
  util::Guarded<std::deque<util::Uuid>> queue;
  util::Guarded<std::optional<util::Uuid>> running;
  // The project the page opened last: its folder stays watched.
  util::Guarded<library::Library::Watch> opened;
  work::WakeSender wake;
  util::Guarded<std::map<util::Uuid, platform::ChildHandle>> jobs;
  util::Guarded<std::set<util::Uuid>> cancelled;
  std::shared_ptr<events::EventSink> events;
  std::filesystem::path app_data_dir;
  download::DownloadStore downloads;
  std::filesystem::path deno;
  download::Downloader downloader;
  std::filesystem::path session_file;
  // Account-flow state; empty at every start, never stored.
  util::Guarded<std::optional<std::uint64_t>> last_synced_at_ms;
  util::Guarded<std::optional<std::string>> last_sync_error;
  util::Guarded<std::optional<auth::WaitingApproval>> pending_approval;
  util::Guarded<bool> safe;
  // The files the page may load, and how files are shown outside the window;
  // the host's, handed over by setup.
  std::shared_ptr<asset::Scope> scope;
  std::shared_ptr<platform::Opener> opener;
  // The native save dialog on the main window; null without a window.
  std::shared_ptr<app::SaveDialog> save_dialog;
  // The resources packaged with the application, when known.
  std::optional<std::filesystem::path> resource_dir;
  // Running subject trackers and stop requests, and the tracking run counter.
  util::Guarded<following::Tracking<platform::ChildHandle>> following;
  std::atomic<std::uint64_t> tracking_runs{0};
  // The updater's settings, and how the host restarts the application (quit,
  // exit hook, start again); both set by setup.
  std::shared_ptr<const offline_updates::Settings> updates;
  std::function<void()> restart;

  // Appends the id unless it is queued already, then wakes the pump.
  void enqueue(const util::Uuid& id);
  // Takes the first queued id and makes it the running one, in one step
  // under the queue's, the running slot's and the stop marks' locks,
  // provided the model files are in place. A stop mark left from an earlier
  // run goes; one set from here on is this run's.
  std::optional<util::Uuid> start_next();
  std::vector<util::Uuid> waiting() const;
  bool is_safe() const;
  std::optional<util::Uuid> running_id() const;
  bool is_running(const util::Uuid& id) const;

  // The child of a project's running job.
  void register_job(const util::Uuid& id, platform::ChildHandle child);
  std::optional<platform::ChildHandle> take_job(const util::Uuid& id);
  // Takes out a stop request; answers whether there was one.
  bool take_cancel_mark(const util::Uuid& id);

  void emit(std::string_view name, const json::Value& payload) const;
};
