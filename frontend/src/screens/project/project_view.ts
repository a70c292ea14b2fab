// What the Project screen works out from the record: the actions its state allows, the status
// box, the stage sentence and steps, the sentences for a run that found nothing, the delete
// question, the cover and the source site.
import { local_file_url } from "../../lib/bridge/bridge";
import { format_duration } from "../../lib/format";
import { jobStage, STAGES } from "../../lib/job_state";
import { PRESETS } from "../../lib/options/choices";
import type { Project } from "../../lib/types";

const FINISHED = new Set(["completed", "failed", "cancelled"]);

/** Whether the project's job still runs (or its source is being fetched). */
export const projectActive = (project: Project, fetching: boolean): boolean =>
  fetching || !FINISHED.has(project.job.state);

/** A linked project whose downloaded video is not (or no longer) on disk. */
export const needsFetchingAgain = (project: Project): boolean =>
  !!project.source_url && (project.source_path === "" || project.source_removed_at_ms != null);

export type HeaderAction = "stop" | "run-again" | "fetch-and-run-again" | "remove-video" | "delete";

export function headerActions(project: Project, fetching: boolean): HeaderAction[] {
  if (projectActive(project, fetching)) return ["stop"];
  const actions: HeaderAction[] = [];
  const again = needsFetchingAgain(project);
  if (project.job.state !== "completed") actions.push(again ? "fetch-and-run-again" : "run-again");
  if (project.source_url && !again) actions.push("remove-video");
  actions.push("delete");
  return actions;
}

export type MoreAction = "copy-link" | "show-video";

export function moreActions(project: Project): MoreAction[] {
  const actions: MoreAction[] = [];
  if (project.source_url) actions.push("copy-link");
  if (project.source_path && !needsFetchingAgain(project)) actions.push("show-video");
  return actions;
}

export const REMOVE_HINT =
  "Frees the disk it takes. The clips and the link are kept, but editing a clip needs the video fetched again - which restarts the run.";

export const REMOVED_NOTE =
  "You removed the downloaded video. The clips below are kept, and so is the link it came from. Editing a clip needs it back, though: a clip is re-rendered from the original, and fetching it again runs the project from the start rather than resuming.";

export interface StatusBox {
  title: string;
  text: string;
}

/** The box beside the header while the run is active; `from` is the site, else the link. */
export function statusBox(state: string, fetching: boolean, from: string): StatusBox {
  if (fetching) {
    return { title: `Fetching from ${from}\u2026`, text: "Processing starts on its own once the video is here." };
  }
  if (state === "queued") {
    return { title: "Waiting for a worker\u2026", text: "Processing starts as soon as a worker picks this run up." };
  }
  const stage = jobStage(state);
  const title =
    stage === "generate"
      ? "Choosing your clips\u2026"
      : stage === "finalize"
        ? "Rendering your clips\u2026"
        : "Finding the best moments\u2026";
  return { title, text: "How long it takes depends on the length of the video." };
}

const STAGE_SENTENCES: Record<string, string> = {
  queued: "Queued for the next free worker. Nothing is lost while it waits.",
  validating: "Checking the video can be read\u2026",
  normalizing: "Preparing the video for analysis\u2026",
  analyzing_audio: "Listening for the loud, lively and quiet parts\u2026",
  analyzing_video: "Analyzing scenes and what is on screen\u2026",
  transcribing: "Transcribing what is said\u2026",
  tracking_faces: "Following the people on screen\u2026",
  selecting_clips: "Choosing the best moments and cutting clips\u2026",
  rendering: "Framing, captioning and rendering each clip\u2026",
};

/** The run's progress as seen at a time. */
export interface SeenProgress {
  at_ms: number;
  progress: number;
}

/** The drawing must have run this long, and moved this far, before its pace is trusted. */
const PACE_AFTER_MS = 3000;
const PACE_AFTER_PROGRESS = 0.002;

/**
 * An update that moves the progress this share of what was left, this soon after the one before, is
 * work found already done (clips drawn ahead, taken at once), not the drawing's pace.
 */
const FOUND_DONE_SHARE = 0.25;
const FOUND_DONE_WITHIN_MS = 2000;

/**
 * The progress the drawing's pace is measured from, once `latest` is seen after `previous`: the
 * one it was measured from, or `latest` itself when there was none or the progress leapt to it.
 */
export function paceStart(first: SeenProgress | null, previous: SeenProgress | null, latest: SeenProgress): SeenProgress {
  if (!first || !previous) return latest;
  const leapt =
    latest.at_ms - previous.at_ms <= FOUND_DONE_WITHIN_MS &&
    latest.progress - previous.progress > FOUND_DONE_SHARE * Math.max(0, 1 - previous.progress);
  return leapt ? latest : first;
}

/**
 * The time left while the clips are drawn, at the drawing's own pace: from the progress the pace
 * is measured from (paceStart) to the latest. Null until the drawing has a pace.
 */
export function drawingRestMs(first: SeenProgress | null, latest: SeenProgress | null): number | null {
  if (!first || !latest) return null;
  const took = latest.at_ms - first.at_ms, moved = latest.progress - first.progress;
  if (took < PACE_AFTER_MS || moved < PACE_AFTER_PROGRESS) return null;
  return (Math.max(0, 1 - latest.progress) * took) / moved;
}

/** The hint under the time elapsed: the time left once there is a pace to tell it from. */
export function elapsedHint(rest_ms: number | null): string {
  if (rest_ms === null) return "How long it has been working. There is nothing yet to estimate the rest from.";
  // Under a second the count would read "0s" while the last clip is still put in place.
  if (rest_ms < 1000) return "How long it has been working. Almost done: the last clip is being put in place.";
  return `How long it has been working. About ${format_duration(rest_ms)} more, at the pace the clips are being drawn.`;
}

/** What the engine is doing, for the shown state ("fetching" while the source is fetched). */
export function stageSentence(shown_state: string, from: string): string {
  if (shown_state === "fetching") {
    return `Fetching the video from ${from}. Analysis starts on its own once it is here.`;
  }
  return Object.hasOwn(STAGE_SENTENCES, shown_state) ? STAGE_SENTENCES[shown_state] : "Working through the video\u2026";
}

export type StepStatus = "done" | "in progress" | "to come";

export interface Step {
  label: string;
  status: StepStatus;
}

/** The four stages as steps: those before the current one done, the current in progress. */
export function steps(shown_state: string, linked: boolean): Step[] {
  const labels = [linked ? "Fetch video" : "Import video", "Analyze content", "Generate clips", "Finalize"];
  const stage = jobStage(shown_state);
  const at = stage === null ? -1 : STAGES.indexOf(stage);
  return labels.map((label, i) => {
    if (shown_state === "completed") return { label, status: "done" };
    if (at < 0) return { label, status: "to come" };
    return { label, status: i < at ? "done" : i === at ? "in progress" : "to come" };
  });
}

const PICTURE_PRESETS = ["gaming", "music", "sports", "film", "pets"];

const presetLabel = (value: string): string => PRESETS.find((p) => p.value === value)?.label ?? value;

function listed(items: string[]): string {
  if (items.length <= 1) return items.join("");
  return `${items.slice(0, -1).join(", ")} and ${items[items.length - 1]}`;
}

export interface NothingFoundText {
  title: string;
  lines: string[];
}

/** Why a completed run made no clip, by the engine's reason and the project's content type. */
export function nothing_found(reason: string | null | undefined, preset: string): NothingFoundText {
  switch (reason) {
    case "no_speech": {
      const list = listed(PICTURE_PRESETS.map(presetLabel));
      const advice = PICTURE_PRESETS.includes(preset)
        ? "This run came from before they did. Add this video again to have it looked at that way."
        : "Add this video again under whichever of those fits it to try.";
      return {
        title: "Nobody speaks in this recording.",
        lines: [
          "It was judged on what was said, so a recording of music, effects or gameplay with no commentary gave it nothing to work from.",
          `The ${list} presets score what is on screen as well \u2014 how much is happening, how sharp it is, who is in frame \u2014 and find clips in footage nobody narrates. ${advice}`,
        ],
      };
    }
    case "untranscribed":
      return {
        title: "Nothing in the picture or the sound stood out.",
        lines: [
          "This run was made with transcription off, so it could only go on what was on screen and how it sounded. Add this video again with transcription on, or name the clip times yourself.",
        ],
      };
    case "nothing_on_screen":
      return {
        title: "Nothing on screen carried a clip.",
        lines: [
          `Nobody speaks in this recording, and the ${presetLabel(preset)} preset scored the picture instead: no stretch of it was busy or sharp enough to stand on its own. Asking for more clips, or a different length, may find something.`,
        ],
      };
    default:
      return {
        title: "Nothing here scored well enough to cut.",
        lines: [
          "There is speech, but no stretch of it made a clip worth posting. A different preset, or asking for more clips, may find something.",
        ],
      };
  }
}

/** The native delete question; it promises no copy anywhere else, for there is none. */
export function deleteQuestion(project: Project): string {
  const source = !project.source_url
    ? "Your own recording is left where it is."
    : project.source_removed_at_ms != null
      ? "Its downloaded video is already gone."
      : "The video it downloaded goes too.";
  return `Delete "${project.name}" and its ${project.clips.length} clip files? ${source}`;
}

/** The URL query that makes an edited or re-rendered clip's files load anew. */
export const versionQuery = (clip: { rendered_at_ms?: number | null; edited_at_ms?: number | null }): string =>
  `?v=${clip.rendered_at_ms ?? 0}-${clip.edited_at_ms ?? 0}`;

export function cover_url(project: Project): string | null {
  if (project.poster_path) return local_file_url(project.poster_path);
  const first = project.clips[0];
  if (first?.cover_path) return local_file_url(first.cover_path) + versionQuery(first);
  return null;
}

const SITES: { name: string; hosts: string[] }[] = [
  { name: "YouTube", hosts: ["youtube.com", "youtu.be"] },
  { name: "TikTok", hosts: ["tiktok.com"] },
  { name: "Instagram", hosts: ["instagram.com"] },
  { name: "Twitch", hosts: ["twitch.tv"] },
  { name: "Facebook", hosts: ["facebook.com", "fb.watch"] },
  { name: "LinkedIn", hosts: ["linkedin.com"] },
  { name: "Vimeo", hosts: ["vimeo.com"] },
];

export interface Site {
  name: string;
  /** Whether it is one of the sites with a mark of its own. */
  known: boolean;
}

export function siteOf(source_site: string | null | undefined): Site | null {
  const raw = (source_site ?? "").trim();
  if (raw === "") return null;
  const host = raw.toLowerCase().replace(/^www\./, "");
  const found = SITES.find((site) => site.hosts.some((h) => host === h || host.endsWith(`.${h}`)));
  return found ? { name: found.name, known: true } : { name: raw, known: false };
}

export const RECOVERY_KINDS: Record<string, string> = {
  backup: "Before the last save",
  checkpoint: "Kept copy",
  current: "Now",
};

