#pragma once
// The names of the events the back end sends to the page. The page names the
// same events in frontend/src/lib/events.ts; a test keeps the two lists alike.
#include <string_view>

namespace events {

// A project's run: its state and share done, its first clips, its recording's
// download, and the project record once it ends.
inline constexpr std::string_view kJobProgress = "job:progress";
inline constexpr std::string_view kJobPreview = "job:preview";
inline constexpr std::string_view kJobDownload = "job:download";
inline constexpr std::string_view kJobFinished = "job:finished";
// The queue's view and the safe mode that holds it.
inline constexpr std::string_view kQueueChanged = "queue:changed";
inline constexpr std::string_view kSafeModeChanged = "safe-mode:changed";
// A project record restored from an earlier state.
inline constexpr std::string_view kProjectChanged = "project:changed";
// The library read at start, record by record.
inline constexpr std::string_view kLibraryIndexing = "library:indexing";
// A clip's drawing, export and subject tracking.
inline constexpr std::string_view kRenderProgress = "render:progress";
inline constexpr std::string_view kExportProgress = "export:progress";
inline constexpr std::string_view kFollowProgress = "follow:progress";
// The model files' download.
inline constexpr std::string_view kOfflineDownload = "offline:download";

}  // namespace events
