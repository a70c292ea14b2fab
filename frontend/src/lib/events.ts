// The names of the events the host sends to the page. The back end names the same events in
// src/events/names.hpp; events.test.ts keeps the two lists alike.
export const EVENTS = {
  // A project's run: its state and share done, its first clips, its recording's download, and the
  // project record once it ends.
  jobProgress: "job:progress",
  jobPreview: "job:preview",
  jobDownload: "job:download",
  jobFinished: "job:finished",
  // The queue's view and the safe mode that holds it.
  queueChanged: "queue:changed",
  safeModeChanged: "safe-mode:changed",
  // A project record restored from an earlier state.
  projectChanged: "project:changed",
  // The library read at start, record by record.
  libraryIndexing: "library:indexing",
  // A clip's drawing, export and subject tracking.
  renderProgress: "render:progress",
  exportProgress: "export:progress",
  followProgress: "follow:progress",
  // The model files' download.
  offlineDownload: "offline:download",
} as const;

export type EventName = (typeof EVENTS)[keyof typeof EVENTS];

// The key that names the project in an event's payload: the job runner's events and the clip work's
// progress each have their own. The back end names the same keys in src/events/payload_keys.hpp;
// events.test.ts keeps the two lists alike.
export const PAYLOAD_KEYS = {
  // "job:progress", "job:preview" and "job:download".
  jobProject: "project_id",
  // "render:progress", "export:progress" and "follow:progress".
  clipWorkProject: "project",
} as const;
