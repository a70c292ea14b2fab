import { afterEach, describe, expect, it } from "vitest";
import { fakeHost, removeHost } from "../testing/fake_host";
import * as c from "./commands";
import { isEditConflict } from "./errors";
import { LINK_FAILURES } from "./link_failures";

afterEach(removeHost);

// Answers that let every shaping command run: a page for lists, folders for the folder list.
const plainAnswers = () =>
  fakeHost(({ cmd }) => ({
    value: cmd === "list_media_folders" ? { folders: [] } : cmd.startsWith("list_") ? { assets: [] } : null,
  }));

describe("requests", () => {
  it.each<[string, () => Promise<unknown>]>([
    ["queued_projects", c.queued_projects],
    ["disk_space", c.disk_space],
    ["job_queue", c.job_queue],
    ["list_media_folders", c.list_media_folders],
    ["list_vocabulary", c.list_vocabulary],
    ["project_opened", c.project_opened],
    ["list_brand_kit_choices", c.list_brand_kit_choices],
    ["account_preferences", c.account_preferences],
    ["diagnostic_bundle", c.diagnostic_bundle],
    ["trouble_opening", c.trouble_opening],
    ["safe_mode", c.safe_mode],
    ["download_settings", c.download_settings],
    ["desktop_capabilities", c.desktop_capabilities],
    ["offline_setup_status", c.offline_setup_status],
    ["offline_install_models", c.offline_install_models],
    ["offline_settings", c.offline_settings],
    ["restart_after_update", c.restart_after_update],
  ])("%s is sent with an empty object", async (cmd, send) => {
    const host = plainAnswers();
    await send();
    expect(host.only()).toEqual({ cmd, args: {} });
  });

  const change = { caption_look: { size: 1 } };
  const settings = { container: "mp4", quality: "high" };
  it.each<[string, () => Promise<unknown>, Record<string, unknown>]>([
    ["list_account_media defaults", () => c.list_account_media(),
      { purpose: "timeline", cursor: null, query: "", filter: null, folder: null, sort: null }],
    ["list_account_media as asked", () => c.list_account_media({ purpose: "run", cursor: "2", query: "cat", filter: "favorites", folder: "f1", sort: "name" }),
      { purpose: "run", cursor: "2", query: "cat", filter: "favorites", folder: "f1", sort: "name" }],
    ["list_templates defaults", () => c.list_templates(), { cursor: null, query: "", category: "all" }],
    ["list_brand_kits defaults", () => c.list_brand_kits(), { cursor: null, query: "" }],
    ["save_media_folder for a new folder", () => c.save_media_folder("Intros"), { name: "Intros", id: null }],
    ["apply_to_project_clips without a dry-run flag", () => c.apply_to_project_clips("p", 2, change),
      { id: "p", exceptRank: 2, change, dryRun: false }],
    ["apply_to_project_clips as a dry run", () => c.apply_to_project_clips("p", 2, change, true),
      { id: "p", exceptRank: 2, change, dryRun: true }],
    ["subjects_at with a fractional time", () => c.subjects_at("p", 1234.6), { id: "p", sourceMs: 1235 }],
    ["subjects_at half-way", () => c.subjects_at("p", 99.5), { id: "p", sourceMs: 100 }],
    ["subjects_at with a negative time", () => c.subjects_at("p", -40.2), { id: "p", sourceMs: 0 }],
    ["subjects_at just below zero", () => c.subjects_at("p", -0.4), { id: "p", sourceMs: 0 }],
    ["export_clips of a project", () => c.export_clips("p", settings), { id: "p", settings }],
    ["export_clips of a range of one clip", () => c.export_clips("p", settings, { rank: 3, range_start_ms: 1000, range_end_ms: 9000 }),
      { id: "p", rank: 3, settings: { ...settings, watermark: true, range_start_ms: 1000, range_end_ms: 9000 } }],
    ["suggest_prompt takes the form's duration", () => c.suggest_prompt({ title: "T", category: null, tags: ["a"], preset: "podcast", duration_ms: 5000 }),
      { title: "T", category: null, tags: ["a"], preset: "podcast", durationMs: 5000 }],
    ["create_project with camelCase source key", () => c.create_project("Talk", "/v/talk.mp4", null),
      { name: "Talk", sourcePath: "/v/talk.mp4", options: null }],
    ["restore_recovery_point", () => c.restore_recovery_point("p", 17), { id: "p", atMs: 17 }],
    ["set_cookie_browser cleared", () => c.set_cookie_browser(null), { browser: null }],
  ])("%s", async (_, send, args) => {
    const host = plainAnswers();
    await send();
    expect(host.only().args).toEqual(args);
  });

  it("export_clips leaves the caller's settings as they were", async () => {
    plainAnswers();
    const mine = { container: "mp4" };
    await c.export_clips("p", mine, { rank: 1, range_start_ms: 0, range_end_ms: 10 });
    expect(mine).toEqual({ container: "mp4" });
  });
});

describe("answer shaping", () => {
  it.each([
    ["bare asset", { id: "a" }, { kind: "video", durationMs: null, sizeBytes: null, created_at: null }],
    ["snake_case facts", { id: "a", kind: "audio", duration_ms: 1500, size_bytes: 2048, added_at_ms: 0 },
      { kind: "audio", durationMs: 1500, sizeBytes: 2048, created_at: "1970-01-01T00:00:00.000Z" }],
    ["camelCase wins", { id: "a", durationMs: 10, duration_ms: 20, sizeBytes: 30, size_bytes: 40 },
      { durationMs: 10, sizeBytes: 30 }],
    ["a zero duration is kept", { id: "a", durationMs: 0, duration_ms: 20 }, { durationMs: 0 }],
    ["created_at wins", { id: "a", created_at: "2024-05-01T10:00:00Z", added_at_ms: 5 }, { created_at: "2024-05-01T10:00:00Z" }],
  ])("media asset: %s", async (_, asset, expected) => {
    fakeHost(() => ({ value: { assets: [asset], next_cursor: null, counts: { all: 1, recent: 1, favorites: 0 }, folders: [] } }));
    const page = await c.list_account_media();
    expect(page.assets[0]).toMatchObject({ ...asset, ...expected });
    expect(page.counts.all).toBe(1);
  });

  it("media folders leave out the fixed ones", async () => {
    fakeHost(() => ({ value: { folders: [{ id: "all", name: "All", fixed: true }, { id: "f", name: "Intros", fixed: false }, { id: "g", name: "B-roll" }] } }));
    expect((await c.list_media_folders()).map((f) => f.id)).toEqual(["f", "g"]);
  });

  it.each([
    ["a path", { value: "/lib/a.mp4" }, "asset://localhost//lib/a.mp4"],
    ["no thumbnail", { value: null }, null],
    ["a failure", { error: "The file is unavailable." }, null],
  ])("library thumbnail for %s", async (_, answer, url) => {
    fakeHost(() => answer);
    await expect(c.library_media_thumbnail("m")).resolves.toBe(url);
  });

  it("media preview answers the file's URL", async () => {
    fakeHost(() => ({ value: "/lib/my clip.mp4" }));
    await expect(c.preview_account_media("m", "my clip.mp4")).resolves.toBe("asset://localhost//lib/my%20clip.mp4");
  });

  it.each([
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    ["https://cdn.example.org/logo.png", "https://cdn.example.org/logo.png"],
    ["http://127.0.0.1:9/k//a.png", "http://127.0.0.1:9/k//a.png"],
    ["asset://localhost//a.png", "asset://localhost//a.png"],
    ["/home/me/brand/logo one.png", "asset://localhost//home/me/brand/logo%20one.png"],
    ["ftp://host/logo.png", "asset://localhost/ftp%3A//host/logo.png"],
    [null, null],
  ])("brand kit logo %s", async (logo_url, shown) => {
    const kit = { id: 1, name: "Kit", logo_url };
    fakeHost(({ cmd }) => ({
      value: cmd === "list_brand_kits" ? { assets: [kit], next_cursor: null } : cmd === "show_brand_kit" ? { kit } : kit,
    }));
    expect((await c.list_brand_kits()).assets[0].logo_url).toBe(shown);
    expect((await c.show_brand_kit(1)).kit.logo_url).toBe(shown);
    expect((await c.save_brand_kit(1, { name: "Kit" }, null, null)).logo_url).toBe(shown);
  });

  it("other answers pass through unchanged", async () => {
    const project = { id: "p", name: "Talk", clips: [{ rank: 1 }] };
    fakeHost(() => ({ value: project }));
    await expect(c.get_project("p")).resolves.toEqual(project);
  });
});

describe("link checks", () => {
  it("a listing is found", async () => {
    const listing = { title: "A talk", duration_ms: 60000 };
    fakeHost(() => ({ value: listing }));
    await expect(c.check_link("https://v.example/1", "form")).resolves.toEqual({ outcome: "found", listing });
  });

  const tryAgain: c.LinkCheck = { outcome: "unreachable", because: "Couldn't check this link right now." };
  const offline = "The site could not be reached. This computer seems to be offline; check its connection and try again.";
  const notStarted = "The downloader could not be started. Reinstalling TolvoClip should bring it back.";
  it.each<[c.LinkCheckPlace, string, string | undefined, c.LinkCheck]>([
    ["form", offline, LINK_FAILURES.unreachable, { outcome: "unreachable", because: offline }],
    ["editor", offline, LINK_FAILURES.unreachable, { outcome: "unreachable", because: offline }],
    ["form", notStarted, LINK_FAILURES.notStarted, tryAgain],
    ["editor", notStarted, LINK_FAILURES.notStarted, { outcome: "unusable", because: notStarted }],
    ["form", "this video is private.", LINK_FAILURES.unusable, { outcome: "unusable", because: "This video is private." }],
    ["editor", "this video is private.", LINK_FAILURES.unusable, { outcome: "unusable", because: "this video is private." }],
    // The kind decides, whatever the words say.
    ["form", "Connection timed out while offline", LINK_FAILURES.unusable, { outcome: "unusable", because: "Connection timed out while offline" }],
    ["editor", "The dns lookup of the network failed", undefined, { outcome: "unusable", because: "The dns lookup of the network failed" }],
  ])("in the %s, %j (%s)", async (place, error, kind, outcome) => {
    fakeHost(() => (kind === undefined ? { error } : { error, kind }));
    await expect(c.check_link("https://v.example/1", place)).resolves.toEqual(outcome);
  });

  it("a host that cannot be asked makes the link unusable for that reason", async () => {
    removeHost();
    await expect(c.check_link("https://v.example/1", "editor")).resolves.toEqual({
      outcome: "unusable",
      because: "the command bridge is not available",
    });
  });
});

it.each([
  ["edit conflict: the clip changed at revision 4", true],
  ["the engine refused: edit conflict: stale", true],
  ["Edit Conflict", false],
  ["That clip was made before TolvoClip could edit one. Run the project again.", false],
])("%j is an edit conflict: %s", (text, conflict) => {
  expect(isEditConflict(text)).toBe(conflict);
});
