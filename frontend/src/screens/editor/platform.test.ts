import { afterEach, describe, expect, it, vi } from "vitest";
import { local_file_url } from "../../lib/bridge/bridge";
import { LINK_FAILURES } from "../../lib/link_failures";
import { answering, deferred, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import type { ClipChange } from "../../editor/model/change";
import { goldenView } from "../../editor/model/test_views";
import { EditorStore } from "../../editor/store/store";
import {
  createEditorPlatform,
  EditConflict,
  NOT_IN_LIBRARY,
  PROBE_WAIT_MS,
  probePlayable,
  PROBE_PICTURE_MS,
  resolveSource,
  type DesktopEditorPlatform,
} from "./platform";
import { EVENTS } from "../../lib/events";

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeHost();
});

const ID = "8f0c1d9e-2b47-4c55-9a1e-3f6b7d2c0a11";
const RANK = 2;
const CHANGE = { title: "New title", edited_at_ms: 5, base_revision: 3 } as unknown as ClipChange;
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

function setUp(table: Record<string, Handler> = {}) {
  const host = fakeHost(answering(table));
  const seen = { documents: [] as unknown[], notices: [] as string[], savedIn: [] as string[], closed: 0 };
  const platform = createEditorPlatform({
    projectId: ID,
    rank: RANK,
    source: { url: "asset://x", unplayable: false },
    onDocument: (view) => seen.documents.push(view),
    notice: (text) => seen.notices.push(text),
    savedIn: (folder) => seen.savedIn.push(folder),
    onClose: () => seen.closed++,
  });
  return { host, platform, seen };
}

describe("arguments sent", () => {
  const cases: [string, (p: DesktopEditorPlatform) => Promise<unknown>, string, Record<string, unknown>][] = [
    ["apply", (p) => p.apply(CHANGE), "edit_clip", { id: ID, rank: RANK, change: CHANGE }],
    ["reload", (p) => p.reload(), "clip_spec", { id: ID, rank: RANK }],
    ["every clip", (p) => p.applyToEveryClip(CHANGE), "apply_to_project_clips", { id: ID, exceptRank: RANK, change: CHANGE, dryRun: false }],
    ["every clip, counted", (p) => p.applyToEveryClip(CHANGE, { dryRun: true }), "apply_to_project_clips", { id: ID, exceptRank: RANK, change: CHANGE, dryRun: true }],
    ["preview", (p) => p.renderPreview(), "render_clip", { id: ID, rank: RANK, preview: true }],
    ["subjects, rounded", (p) => p.following.subjectsAt(1200.6), "subjects_at", { id: ID, sourceMs: 1201 }],
    ["subjects, never negative", (p) => p.following.subjectsAt(-40), "subjects_at", { id: ID, sourceMs: 0 }],
    ["stored track", (p) => p.following.trackOf("ball-1"), "subject_track", { id: ID, key: "ball-1" }],
    ["media", (p) => p.listMedia(), "list_project_media", { id: ID }],
  ];
  it.each(cases)("%s", async (_, run, cmd, args) => {
    const { host, platform } = setUp({ [cmd]: ok(cmd === "list_project_media" || cmd === "subjects_at" ? [] : {}) });
    await run(platform);
    expect(host.only()).toEqual({ cmd, args });
  });
});

describe("apply", () => {
  it("answers what the back end made of the change", async () => {
    const { platform } = setUp({
      edit_clip: ok({ duration_ms: 41_000, removed_ms: 1_500, caption_phrases: [["hi"]], needs_render: true, revision: 4 }),
    });
    expect(await platform.apply(CHANGE)).toEqual({
      durationMs: 41_000,
      removedMs: 1_500,
      captionPhrases: [["hi"]],
      needsRender: true,
    });
  });

  it.each([
    ["a stale base", "edit conflict: the clip is at revision 4", true],
    ["any other failure", "The project is being processed.", false],
  ])("%s", async (_, text, conflict) => {
    const { platform } = setUp({ edit_clip: fails(text) });
    const failure = await platform.apply(CHANGE).catch((e: unknown) => e);
    expect(failure instanceof EditConflict).toBe(conflict);
    expect(String((failure as Error).message ?? failure)).toContain(text);
  });
});

describe("render", () => {
  it("renders the whole clip and leaves reading the document to its caller", async () => {
    const { host, platform, seen } = setUp({ render_clip: ok("/clips/2.mp4"), clip_spec: ok({ revision: 9 }) });
    await platform.render();
    expect(host.sent.map((s) => [s.cmd, s.args.preview])).toEqual([["render_clip", false]]);
    expect(seen.documents).toEqual([]);
  });

  it("a render from the editor's store reads the clip once, and the page hears that document", async () => {
    const before = { ...goldenView("every-section"), revision: 8 };
    const after = { ...before, revision: 9, render: { ...before.render, working: false, needsRender: false } };
    const { host, platform, seen } = setUp({ render_clip: ok("/clips/2.mp4"), clip_spec: ok(after) });
    const store = new EditorStore(structuredClone({ ...before, render: { ...before.render, working: false } }), platform, null);
    await store.render();
    expect(host.sent.filter((s) => s.cmd === "render_clip")).toHaveLength(1);
    expect(host.sent.filter((s) => s.cmd === "clip_spec")).toHaveLength(1);
    expect(seen.documents).toEqual([after]);
    expect(store.snapshot()).toMatchObject({ busy: null, renderFailure: null, needsRender: false });
    store.dispose();
  });
});

it("followRender hears only this clip's progress, and nothing after it is ended", async () => {
  const { platform } = setUp();
  const heard: number[] = [];
  const stop = platform.followRender((f) => heard.push(f));
  await flush();
  hostEmit(EVENTS.renderProgress, { project: ID, rank: RANK, fraction: 0.25 });
  hostEmit(EVENTS.renderProgress, { project: ID, rank: 1, fraction: 0.5 });
  hostEmit(EVENTS.renderProgress, { project: "other", rank: RANK, fraction: 0.6 });
  hostEmit(EVENTS.followProgress, { project: ID, rank: RANK, fraction: 0.7 });
  stop();
  await flush();
  hostEmit(EVENTS.renderProgress, { project: ID, rank: RANK, fraction: 0.9 });
  expect(heard).toEqual([0.25]);
});

describe("tracking", () => {
  it("an abort before the answer cancels once; the answer still settles the run", async () => {
    const run = deferred();
    const { host, platform } = setUp({ track_subject: run.handler, cancel_tracking: fails("no run") });
    const controller = new AbortController();
    const progress: number[] = [];
    const tracked = platform.following.track({ boxes: [] }, { onProgress: (f) => progress.push(f), signal: controller.signal });
    await flush();
    hostEmit(EVENTS.followProgress, { project: ID, rank: RANK, fraction: 0.4 });
    controller.abort();
    controller.abort();
    run.answer({ tracks: { "ball-1": { key: "ball-1" } } });
    expect(await tracked).toEqual({ "ball-1": { key: "ball-1" } });
    await flush();
    hostEmit(EVENTS.followProgress, { project: ID, rank: RANK, fraction: 0.8 });
    expect(progress).toEqual([0.4]);
    expect(host.sent.filter((s) => s.cmd === "cancel_tracking")).toEqual([{ cmd: "cancel_tracking", args: { id: ID, rank: RANK } }]);
  });

  it("a failed run fails with the back end's text; an abort after it sends nothing", async () => {
    const { host, platform } = setUp({ track_subject: fails("The tracker lost the subject.") });
    const controller = new AbortController();
    await expect(platform.following.track({}, { onProgress: () => {}, signal: controller.signal })).rejects.toThrow(
      "The tracker lost the subject.",
    );
    controller.abort();
    expect(host.sent.map((s) => s.cmd)).toEqual(["track_subject"]);
  });

  it("a failed subjects read answers no subjects", async () => {
    const { platform } = setUp({ subjects_at: fails("no analysis") });
    expect(await platform.following.subjectsAt(10)).toEqual([]);
  });
});

it("templateChoices follows the cursor and stops at one already asked for", async () => {
  const pages: Record<string, unknown> = {
    start: { assets: [{ id: "t1", name: "Bold", options: { layout: "grid" }, caption_style: "neon", brand_kit_id: 3 }], next_cursor: "a" },
    a: { assets: [{ id: "t2", name: "Plain" }], next_cursor: "b" },
    b: { assets: [{ id: "t3", name: "Last" }], next_cursor: "a" },
  };
  const { host, platform } = setUp({ list_templates: (args) => ({ value: pages[(args.cursor as string | null) ?? "start"] }) });
  expect(await platform.templateChoices()).toEqual([
    { id: "t1", name: "Bold", layout: "grid", captionStyle: "neon", brandKitId: 3 },
    { id: "t2", name: "Plain", layout: null, captionStyle: null, brandKitId: null },
    { id: "t3", name: "Last", layout: null, captionStyle: null, brandKitId: null },
  ]);
  expect(host.sent.map((s) => s.args)).toEqual([
    { cursor: null, query: "", category: "all" },
    { cursor: "a", query: "", category: "all" },
    { cursor: "b", query: "", category: "all" },
  ]);
});

describe("exportSelection", () => {
  const written = { directory: "/exports/talk", clips: [{ rank: RANK, path: "/exports/talk/clip-2.mp4", bytes: 10, encoded: true }], bytes: 10 };
  it.each([
    ["an unknown choice sends only the range and the watermark", "nope", written, { watermark: true, range_start_ms: 1000, range_end_ms: 9000 }, "/exports/talk/clip-2.mp4"],
    [
      "a preset sends its settings",
      "web",
      { ...written, clips: [] },
      { container: "webm", video_codec: "vp9", height: 1080, quality: 38, watermark: true, range_start_ms: 1000, range_end_ms: 9000 },
      "/exports/talk",
    ],
  ])("%s", async (_, choice, answer, settings, revealed) => {
    const { host, platform } = setUp({ export_clips: ok(answer), reveal_path: ok(null) });
    await platform.exportSelection({ start: 1000, end: 9000 }, choice);
    expect(host.sent).toEqual([
      { cmd: "export_clips", args: { id: ID, rank: RANK, settings } },
      { cmd: "reveal_path", args: { path: revealed } },
    ]);
  });

  it.each([
    ["the clip's folder", written, "/exports/talk"],
    ["the export's folder when no clip is listed", { ...written, clips: [] }, "/exports/talk"],
  ])("a failed reveal after a written export names %s, and is not a failed export", async (_, answer, folder) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { platform, seen } = setUp({ export_clips: ok(answer), reveal_path: fails("No application is registered as handling this file") });
    await expect(platform.exportSelection({ start: 0, end: 1 }, null)).resolves.toBeUndefined();
    expect([seen.savedIn, seen.notices]).toEqual([[folder], []]);
  });

  it("a failed export fails", async () => {
    const { host, platform } = setUp({ export_clips: fails("The disk is full.") });
    await expect(platform.exportSelection({ start: 0, end: 1 }, null)).rejects.toThrow("The disk is full.");
    expect(host.sent.map((s) => s.cmd)).toEqual(["export_clips"]);
  });
});

describe("importFromLibrary", () => {
  const library = (pages: Record<string, unknown>): Handler => (args) => ({ value: pages[(args.cursor as string | null) ?? "start"] });
  it("looks through later pages for the asset's name", async () => {
    const { host, platform } = setUp({
      list_account_media: library({
        start: { assets: [{ id: "a1", name: "intro.mp4" }], next_cursor: "p2" },
        p2: { assets: [{ id: "a2", name: "outro.mp4" }], next_cursor: null },
      }),
      import_account_media: ok({ id: "m9", kind: "video", name: "outro.mp4", path: "/p/outro.mp4", audio_codec: "aac", duration_ms: 3000 }),
    });
    const media = await platform.importFromLibrary("a2");
    expect(host.sent.at(-1)).toEqual({ cmd: "import_account_media", args: { project: ID, asset: "a2", name: "outro.mp4" } });
    expect(media).toMatchObject({ id: "m9", state: "ready", path: "/p/outro.mp4", url: local_file_url("/p/outro.mp4"), hasAudio: true, durationMs: 3000 });
  });

  it("fails with its sentence once the cursor comes round again", async () => {
    const { host, platform } = setUp({
      list_account_media: library({
        start: { assets: [], next_cursor: "p2" },
        p2: { assets: [{ id: "a2", name: "x" }], next_cursor: "p2" },
      }),
    });
    await expect(platform.importFromLibrary("gone")).rejects.toThrow(NOT_IN_LIBRARY);
    expect(host.sent.map((s) => s.args.cursor)).toEqual([null, "p2"]);
  });
});

it("listMedia answers each record field by field", async () => {
  const record = {
    id: "m1", kind: "audio", name: "music.mp3", path: "/p/music.mp3", source_url: null, proxy_path: null,
    thumbnails_path: "/p/thumbs.jpg", thumbnail_columns: 5, thumbnail_rows: 2, duration_ms: 60_000, width: null, height: null,
    frame_rate: null, video_codec: null, audio_codec: null, audio_channels: 2, audio_sample_rate: 48_000, size_bytes: 900,
    peaks: [0.1, 0.5], beats_ms: [500],
  };
  const { platform } = setUp({ list_project_media: ok([record]) });
  expect(await platform.listMedia()).toEqual([
    {
      id: "m1", kind: "audio", name: "music.mp3", state: "ready", failure: null, sourceUrl: null, path: "/p/music.mp3",
      url: local_file_url("/p/music.mp3"), proxyUrl: null, thumbnailsUrl: local_file_url("/p/thumbs.jpg"),
      thumbnailColumns: 5, thumbnailRows: 2, durationMs: 60_000, width: null, height: null, frameRate: null,
      videoCodec: null, audioCodec: null, audioChannels: 2, audioSampleRate: 48_000, sizeBytes: 900, hasAudio: false,
      peaks: [0.1, 0.5], beatsMs: [500],
    },
  ]);
});

describe("source resolution", () => {
  const REC = "/rec/talk.mkv";
  const PROXY = "/rec/talk.proxy.mp4";
  it.each([
    ["not on disk: its URL, no probe", false, PROXY, [], REC, false, []],
    ["plays", true, PROXY, [true], REC, false, [REC]],
    ["does not play, the proxy does", true, PROXY, [false, true], PROXY, false, [REC, PROXY]],
    ["neither plays", true, PROXY, [false, false], REC, true, [REC, PROXY]],
    ["does not play, no proxy", true, null, [false], REC, true, [REC]],
  ])("%s", async (_, on_disk, proxy, answers, url, unplayable, probed) => {
    const asked: string[] = [];
    const probe = async (u: string) => {
      asked.push(u);
      return (answers as boolean[])[asked.length - 1];
    };
    expect(await resolveSource({ path: REC, on_disk, proxy }, probe)).toEqual({ url: local_file_url(url), unplayable });
    expect(asked).toEqual((probed as string[]).map((p) => local_file_url(p)));
  });

  it.each([
    ["taller than its copy: the copy, which plays", 1080, PROXY, [true], PROXY, [PROXY]],
    ["taller than its copy, which does not play: the recording", 1080, PROXY, [false, true], REC, [PROXY, REC]],
    ["taller, with no copy: the recording", 1080, null, [true], REC, [REC]],
    ["no taller than its copy: the recording", 360, PROXY, [true], REC, [REC]],
    ["of a height not known: the recording", null, PROXY, [true], REC, [REC]],
  ])("a recording %s", async (_, height, proxy, answers, url, probed) => {
    const asked: string[] = [];
    const probe = async (u: string) => {
      asked.push(u);
      return (answers as boolean[])[asked.length - 1];
    };
    expect(await resolveSource({ path: REC, on_disk: true, proxy }, probe, height)).toEqual({ url: local_file_url(url), unplayable: false });
    expect(asked).toEqual((probed as string[]).map((p) => local_file_url(p)));
  });
});

describe("playability probe", () => {
  function capture() {
    const made: HTMLVideoElement[] = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => {
      const element = create(tag);
      if (tag === "video") {
        (element as HTMLMediaElement).load = () => {};
        made.push(element as HTMLVideoElement);
      }
      return element;
    });
    return made;
  }
  // Each step: the picture's width from then on, then an event the element tells or a wait (ms).
  type Step = { width: number; event?: string; wait?: number };
  it.each<[string, Step[], boolean]>([
    ["decoded frames", [{ width: 640, event: "loadeddata" }], true],
    ["decoded frames whose width is told after them", [{ width: 0, event: "loadeddata" }, { width: 640, event: "resize" }], true],
    ["decoded frames whose width comes by the time they can play", [{ width: 0, event: "loadeddata" }, { width: 640, event: "canplay" }], true],
    ["decoded frames whose picture never gets a width", [{ width: 0, event: "loadeddata" }, { width: 0, event: "canplay" }, { width: 0, wait: PROBE_PICTURE_MS }], false],
    ["an error", [{ width: 0, event: "error" }], false],
    ["no answer in time", [{ width: 0, wait: PROBE_WAIT_MS }], true],
  ])("%s", async (_, steps, playable) => {
    vi.useFakeTimers();
    const made = capture();
    const answer = probePlayable("asset://localhost/rec.mp4");
    const video = made[0];
    expect([video.muted, video.preload]).toEqual([true, "auto"]);
    let width = 0;
    Object.defineProperty(video, "videoWidth", { get: () => width });
    for (const step of steps) {
      width = step.width;
      if (step.event) video.dispatchEvent(new Event(step.event));
      if (step.wait) await vi.advanceTimersByTimeAsync(step.wait);
    }
    expect(await answer).toBe(playable);
    expect(video.getAttribute("src")).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

it("leave closes the screen", () => {
  const { platform, seen } = setUp();
  platform.leave();
  expect(seen.closed).toBe(1);
});

describe("files, links, library and kits", () => {
  const LOOK = { kitId: 4, name: "Loud", captionStyle: "neon", text: null, highlight: "#ff0", outline: null, uppercase: false, scale: null };
  const FOOTAGE = { id: "f1", preview: "https://p", download: "https://d", width: 1920, height: 1080, durationMs: 8000, credit: "Jo Doe" };
  const cases: [string, (p: DesktopEditorPlatform) => Promise<unknown>, Record<string, Handler>, [string, Record<string, unknown>][]][] = [
    ["vocabulary list", (p) => p.vocabulary.list(), { list_vocabulary: ok([]) }, [["list_vocabulary", {}]]],
    ["remember", (p) => p.vocabulary.remember("tolvo", "Tolvo"), { remember_correction: ok({}) }, [["remember_correction", { heard: "tolvo", meant: "Tolvo" }]]],
    ["forget", (p) => p.vocabulary.forget("v1"), { forget_correction: ok(null) }, [["forget_correction", { id: "v1" }]]],
    [
      "pick an image",
      (p) => p.pickMedia("image"),
      { "framework:open_dialog": ok("/pics/a.png"), import_media_file: ok({}) },
      [
        ["framework:open_dialog", { options: { filters: [{ name: "Images", extensions: ["jpg", "jpeg", "png", "webp"] }], multiple: false } }],
        ["import_media_file", { id: ID, path: "/pics/a.png" }],
      ],
    ],
    ["import a link", (p) => p.importUrl("https://x/v"), { import_media_url: ok({ id: "m2" }) }, [["import_media_url", { id: ID, url: "https://x/v" }]]],
    [
      "library page",
      (p) => p.listLibrary("c2", "cat"),
      { list_account_media: ok({ assets: [], next_cursor: null }) },
      [["list_account_media", { purpose: "timeline", cursor: "c2", query: "cat", filter: null, folder: null, sort: null }]],
    ],
    ["save subtitles", (p) => p.subtitles.save("talk.srt", "1\n"), { save_subtitles: ok("/home/ada/talk.srt") }, [["save_subtitles", { suggestedName: "talk.srt", contents: "1\n" }]]],
    [
      "fetch footage",
      (p) => p.fetchFootage(FOOTAGE),
      { fetch_footage: ok("/cache/f1.mp4") },
      [["fetch_footage", { id: ID, footage: { id: "f1", preview: "https://p", download: "https://d", width: 1920, height: 1080, duration_ms: 8000, credit: "Jo Doe" } }]],
    ],
    [
      "save a look: only what is set",
      (p) => p.brandKits.saveLook(LOOK),
      { save_brand_kit: ok({ id: 4, name: "Loud" }) },
      [["save_brand_kit", { kit: 4, fields: { name: "Loud", caption_style: "neon", highlight: "#ff0", uppercase: false }, logo: null, music: null }]],
    ],
    [
      "adopt a kit with a logo only",
      (p) => p.brandKits.adopt(4),
      {
        show_brand_kit: ok({ kit: { id: 4, logo_uuid: "u1", logo_name: "logo.png", music_uuid: "u2", music_name: null } }),
        prepare_brand_kit: ok({ logo: "/kits/logo.png" }),
      },
      [
        ["show_brand_kit", { kit: 4 }],
        ["prepare_brand_kit", { kit: 4, files: [{ collection: "logo", uuid: "u1", name: "logo.png" }] }],
      ],
    ],
    ["adopt a kit without files", (p) => p.brandKits.adopt(5), { show_brand_kit: ok({ kit: { id: 5 } }) }, [["show_brand_kit", { kit: 5 }]]],
  ];
  it.each(cases)("%s", async (_, run, table, sent) => {
    const { host, platform } = setUp(table);
    await run(platform);
    expect(host.sent.map((s) => [s.cmd, s.args])).toEqual(sent);
  });

  it("a picked file answers its short form; no file chosen answers null and imports nothing", async () => {
    const { platform } = setUp({ "framework:open_dialog": ok("/clips/b roll.mov"), import_media_file: ok({ duration_ms: 4000, width: 1280, height: 720 }) });
    expect(await platform.pickMedia("video")).toEqual({
      id: "/clips/b roll.mov", kind: "video", name: "b roll.mov", path: "/clips/b roll.mov",
      url: local_file_url("/clips/b roll.mov"), durationMs: 4000, width: 1280, height: 720,
    });
    const none = setUp({ "framework:open_dialog": ok(null) });
    expect(await none.platform.pickMedia("audio")).toBeNull();
    expect(none.host.sent.map((s) => s.cmd)).toEqual(["framework:open_dialog"]);
  });

  it.each([
    [
      "The site could not be reached just now. Try again later.",
      LINK_FAILURES.unreachable,
      { outcome: "unreachable", because: "The site could not be reached just now. Try again later." },
    ],
    [
      "The downloader could not be started. Reinstalling TolvoClip should bring it back.",
      LINK_FAILURES.notStarted,
      { outcome: "unusable", because: "The downloader could not be started. Reinstalling TolvoClip should bring it back." },
    ],
    ["That page has no video.", LINK_FAILURES.unusable, { outcome: "unusable", because: "That page has no video." }],
  ])("a link check failing with %j (%s)", async (text, kind, outcome) => {
    const { platform } = setUp({ inspect_link: fails(text, kind) });
    expect(await platform.checkLink("https://x/v")).toEqual(outcome);
  });

  it("an adopted kit answers its prepared files with their URLs", async () => {
    const { platform } = setUp({
      show_brand_kit: ok({ kit: { id: 4, logo_uuid: "u1", logo_name: "l.png", music_uuid: "u2", music_name: "m.mp3" } }),
      prepare_brand_kit: ok({ logo: "/k/l.png", music: "/k/m.mp3" }),
    });
    const adopted = await platform.brandKits.adopt(4);
    expect([adopted.logo, adopted.music]).toEqual([
      { path: "/k/l.png", url: local_file_url("/k/l.png") },
      { path: "/k/m.mp3", url: local_file_url("/k/m.mp3") },
    ]);
  });
});
