import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { answering, deferred, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { inspectRefusing, refusalOf, REFUSED_FILES } from "../../testing/refused_files";
import { draftKey } from "../../lib/new_project";
import { newProjectOptions } from "../../lib/options/options";
import type { Project } from "../../lib/types";
import { NewProjectScreen } from "./new_project_screen";

const KEY = draftKey("offline");
// These draw the whole options form, which takes a while on a busy machine.
const FORM_TIMEOUT_MS = 20_000;
const GB = 1024 ** 3;

afterEach(() => {
  cleanup();
  removeHost();
  localStorage.clear();
});

const project = (name: string, id = name): Project =>
  ({ id, name, source_path: "", source_url: null, created_at_ms: 0, job: { state: "queued" }, clips: [] }) as Project;

const LISTING = {
  title: "Big talk",
  duration_ms: 60_000,
  source: "generic",
  url: "http://videos.example.test/watch/talk",
  categories: [],
  tags: [],
  filesize_approx: 3 * GB,
  frame_rate: 25,
  chapters: [],
};

async function open(commands: Record<string, Handler> = {}, extra: { template?: Record<string, unknown> } = {}) {
  const host = fakeHost(
    answering({
      disk_space: ok({ free_bytes: 5 * GB, total_bytes: 100 * GB }),
      list_brand_kit_choices: ok({ kits: [] }),
      inspect_source: ok({ duration_ms: 60_000, frame_rate: 30, refused: null }),
      create_project: (args) => ({ value: project(String(args.name)) }),
      ...commands,
    }),
  );
  const onCreated = vi.fn();
  const onCancel = vi.fn();
  const view = render(
    <NewProjectScreen
      capabilities={{ cloud_ai: false, max_clips_per_project: null }}
      templateOptions={extra.template ?? null}
      draftOwner="offline"
      onCreated={onCreated}
      onCancel={onCancel}
      timelineWidth={600}
    />,
  );
  await act(async () => {});
  return { host, onCreated, onCancel, view, calls: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const submit = () => screen.getByTestId("submit-project") as HTMLButtonElement;
const nameField = () => screen.getByTestId("project-name") as HTMLInputElement;
const stored = () => {
  const text = localStorage.getItem(KEY);
  return text === null ? null : JSON.parse(text);
};
const pick = async () => {
  await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
};

describe("picking files", () => {
  it("drops a refused file with its sentence and queues the rest under numbered names", async () => {
    const { onCreated, calls } = await open({
      "framework:open_dialog": ok(["/v/a.mp4", "/v/short.mp4", "/v/b.mov"]),
      inspect_source: (args) => ({
        value: {
          duration_ms: 2000,
          frame_rate: 30,
          refused: args.path === "/v/short.mp4" ? "It is too short to make clips from (2 s); use at least 10 s." : null,
        },
      }),
    });
    await pick();
    expect(calls("framework:open_dialog")[0]).toMatchObject({
      options: { multiple: true, filters: [{ name: "Video", extensions: ["mp4", "mov", "m4v", "webm", "mkv"] }] },
    });
    expect(screen.getByTestId("refusals").textContent).toBe(
      "Couldn't add short. It is too short to make clips from (2 s); use at least 10 s.",
    );
    expect(screen.getByTestId("picked-files").textContent).toBe("a.mp4b.mov");
    expect(screen.getByTestId("several-files")).toBeTruthy();
    expect(submit().textContent).toBe("Queue 2 recordings");
    expect(nameField().value).toBe("");
    fireEvent.change(nameField(), { target: { value: "Talk" } });
    await act(async () => fireEvent.click(submit()));
    expect(calls("create_project").map((a) => [a.name, a.sourcePath])).toEqual([
      ["Talk (1 of 2)", "/v/a.mp4"],
      ["Talk (2 of 2)", "/v/b.mov"],
    ]);
    expect(onCreated.mock.calls[0][0].map((p: Project) => p.name)).toEqual(["Talk (1 of 2)", "Talk (2 of 2)"]);
    expect(stored()).toBeNull();
  });

  it("takes none of the files a run can't use, each refused with its sentence where it was chosen", async () => {
    const { calls } = await open({
      "framework:open_dialog": ok(REFUSED_FILES.map((f) => f.path)),
      inspect_source: inspectRefusing,
    });
    await pick();
    expect(calls("inspect_source")).toEqual(REFUSED_FILES.map((f) => ({ path: f.path })));
    expect(screen.getByTestId("refusals").textContent).toBe(REFUSED_FILES.map(refusalOf).join(" "));
    expect(screen.queryByTestId("picked-files")).toBeNull();
    await act(async () => fireEvent.click(submit()));
    expect(screen.getByTestId("new-project-error").textContent).toBe("Choose a recording first.");
    expect(calls("create_project")).toHaveLength(0);
  });

  it("names the project after one accepted file and guesses its content type", async () => {
    const { calls } = await open({
      "framework:open_dialog": ok(["/v/Cooking masterclass recipe.mp4"]),
    });
    await pick();
    expect(nameField().value).toBe("Cooking masterclass recipe");
    expect(submit().textContent).toBe("Start processing");
    await act(async () => fireEvent.click(submit()));
    expect(calls("create_project")[0]).toMatchObject({
      name: "Cooking masterclass recipe",
      sourcePath: "/v/Cooking masterclass recipe.mp4",
      options: { preset: "demo" },
    });
  });

  it("drops the answers of a pick that a newer pick replaced", async () => {
    const first = deferred();
    let picks = 0;
    await open({
      "framework:open_dialog": () => ({ value: ++picks === 1 ? ["/v/old.mp4"] : ["/v/new.mp4"] }),
      inspect_source: (args) => (args.path === "/v/old.mp4" ? first.handler(args) : { value: { duration_ms: 60_000, frame_rate: 30, refused: null } }),
    });
    await pick();
    expect(submit().disabled).toBe(true);
    await pick();
    await act(async () => first.answer({ duration_ms: 1000, frame_rate: 30, refused: "Too short." }));
    expect(screen.getByTestId("picked-files").textContent).toBe("new.mp4");
    expect(screen.queryByTestId("refusals")).toBeNull();
    expect(nameField().value).toBe("new");
    expect(submit().disabled).toBe(false);
  });

  it("after a failure part-way, makes only the projects still missing, keeping their first names", async () => {
    let made = 0;
    const { calls, onCreated } = await open({
      "framework:open_dialog": ok(["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"]),
      create_project: (args) =>
        ++made === 2 ? { error: "not enough room on the disk" } : { value: project(String(args.name)) },
    });
    await pick();
    fireEvent.change(nameField(), { target: { value: "Talk" } });
    await act(async () => fireEvent.click(submit()));
    expect(screen.getByTestId("new-project-error").textContent).toBe("Not enough room on the disk");
    expect(onCreated).not.toHaveBeenCalled();
    expect(screen.getByTestId("picked-files").textContent).toBe("b.mp4c.mp4");
    expect(stored().draft.source_paths).toEqual(["/v/b.mp4", "/v/c.mp4"]);
    expect(submit().textContent).toBe("Queue 2 recordings");

    await act(async () => fireEvent.click(submit()));
    expect(calls("create_project").map((a) => [a.name, a.sourcePath])).toEqual([
      ["Talk (1 of 3)", "/v/a.mp4"],
      ["Talk (2 of 3)", "/v/b.mp4"],
      ["Talk (2 of 3)", "/v/b.mp4"],
      ["Talk (3 of 3)", "/v/c.mp4"],
    ]);
    expect(onCreated.mock.calls[0][0].map((p: Project) => p.name)).toEqual(["Talk (2 of 3)", "Talk (3 of 3)"]);
  });

  it("asks for a recording when there is none", async () => {
    const { calls } = await open();
    fireEvent.click(submit());
    expect(screen.getByTestId("new-project-error").textContent).toBe("Choose a recording first.");
    expect(calls("create_project")).toHaveLength(0);
    expect((screen.getByTestId("advanced-toggle") as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("brand kits and templates", () => {
  const KITS = [
    { id: 3, name: "Plain", is_default: false, highlight: "#111111" },
    { id: 7, name: "Studio", is_default: true, highlight: "#ff0044" },
  ];
  const kits = {
    list_brand_kit_choices: ok({ kits: KITS }),
    show_brand_kit: (args: Record<string, unknown>) => ({ value: { kit: KITS.find((k) => k.id === args.kit) } }),
  };
  const made = async (calls: (cmd: string) => Record<string, unknown>[]) => {
    await pick();
    await waitFor(() => expect(submit().disabled).toBe(false), { timeout: FORM_TIMEOUT_MS });
    await act(async () => fireEvent.click(submit()));
    await waitFor(() => expect(calls("create_project")).toHaveLength(1));
    return calls("create_project")[0].options as Record<string, unknown>;
  };

  it.each<[string, Record<string, unknown> | undefined, string | null, number | null]>([
    ["a fresh form starts with the default kit", undefined, null, 7],
    ["a template naming another kit keeps it", { brand_kit_id: 3 }, null, 3],
    ["a template leaving the kit to the form takes the default", { brand_kit_id: null, preset: null }, null, 7],
    ["a draft that chose no kit keeps none", undefined, JSON.stringify({ saved_at: 1, draft: { name: "Old", options: { brand_kit_id: null } } }), null],
  ])("%s", async (_, template, draft, kit) => {
    if (draft) localStorage.setItem(KEY, draft);
    const { calls } = await open({ ...kits, "framework:open_dialog": ok(["/v/talk.mp4"]) }, { template });
    const options = await made(calls);
    expect(options.brand_kit_id).toBe(kit);
    if (kit === 7) expect(options.brand_highlight).toBe("#ff0044");
  }, FORM_TIMEOUT_MS);

  it("the default kit's copy alone writes no draft", async () => {
    await open(kits);
    await waitFor(() => expect(screen.getByTestId("options-brand-kit")).toBeTruthy(), { timeout: FORM_TIMEOUT_MS });
    await waitFor(() => expect((screen.getByTestId("options-brand-kit") as HTMLSelectElement).value).toBe("7"));
    await act(async () => {});
    expect(stored()).toBeNull();
  }, FORM_TIMEOUT_MS);

  it("a template of nulls opens a form that can start processing with the form's own options", async () => {
    const template = {
      preset: null, caption_style: null, captions: null, pace: null, clip_length: null, clip_count: null, aspect_ratios: null,
      layout: null, pin_first_speaker: null, allowed_layouts: null, subject_tracking: null, transcribe: null, language: null,
      translate: null, brand_kit_id: null,
    };
    const { calls } = await open({ "framework:open_dialog": ok(["/v/talk.mp4"]) }, { template });
    const options = await made(calls);
    const nulls = Object.entries(options).filter(([key, value]) => value === null && newProjectOptions()[key as keyof ReturnType<typeof newProjectOptions>] !== null);
    expect(nulls).toEqual([]);
    expect(options).toMatchObject({ subject_tracking: true, transcribe: true, captions: true, preset: "podcast" });
  }, FORM_TIMEOUT_MS);
});

describe("capitals", () => {
  // A capitals style chosen in the form; the switch pressed as many times as given.
  it.each<[string, number, boolean | undefined]>([
    ["a form changed elsewhere leaves them to the caption style", 0, undefined],
    ["switched on are sent", 1, true],
    ["switched on and off again are sent as off", 2, false],
  ])("%s", async (_, presses, sent) => {
    const { calls } = await open({ "framework:open_dialog": ok(["/v/talk.mp4"]) });
    await pick();
    fireEvent.click(screen.getByTestId("advanced-toggle"));
    const style = await waitFor(() => screen.getByTestId("options-caption-style"), { timeout: FORM_TIMEOUT_MS });
    fireEvent.change(style, { target: { value: "headline" } });
    for (let n = 0; n < presses; n += 1) fireEvent.click(screen.getByTestId("options-force-capitals"));
    expect((screen.getByTestId("options-force-capitals") as HTMLInputElement).checked).toBe(sent === true);
    await act(async () => fireEvent.click(submit()));
    const options = calls("create_project")[0].options as Record<string, unknown>;
    expect(options.caption_style).toBe("headline");
    if (sent === undefined) expect(options).not.toHaveProperty("brand_uppercase");
    else expect(options.brand_uppercase).toBe(sent);
  }, FORM_TIMEOUT_MS);
});

describe("the draft", () => {
  it("is written once the form differs and removed when it is empty again", async () => {
    await open();
    await act(async () => {});
    expect(stored()).toBeNull();
    fireEvent.change(nameField(), { target: { value: "Talk" } });
    expect(stored()).toMatchObject({ draft: { from: "file", name: "Talk", url: "", borrowed: null, source_paths: [] } });
    expect(typeof stored().saved_at).toBe("number");
    fireEvent.change(nameField(), { target: { value: "" } });
    expect(localStorage.getItem(KEY)).toBeNull();
  });

  it("checks a restored draft's files again and takes off those a run can't use", async () => {
    const [refused, gone] = [REFUSED_FILES[5], REFUSED_FILES[REFUSED_FILES.length - 1]];
    localStorage.setItem(
      KEY,
      JSON.stringify({
        saved_at: Date.now(),
        draft: { from: "file", url: "", borrowed: null, source_paths: ["/v/a.mp4", refused.path, gone.path], name: "Talk", options: {} },
      }),
    );
    const { calls } = await open({ inspect_source: inspectRefusing });
    await act(async () => {});
    expect(calls("inspect_source")).toEqual([{ path: "/v/a.mp4" }, { path: refused.path }, { path: gone.path }]);
    expect(screen.getByTestId("picked-files").textContent).toBe("a.mp4");
    expect(screen.getByTestId("refusals").textContent).toBe(`${refusalOf(refused)} ${refusalOf(gone)}`);
    await act(async () => fireEvent.click(submit()));
    expect(calls("create_project").map((a) => a.sourcePath)).toEqual(["/v/a.mp4"]);
  });

  it("comes back with its banner, its name and Advanced open; Start over empties the form", async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({
        saved_at: Date.now(),
        draft: {
          from: "file",
          url: "",
          borrowed: null,
          source_paths: ["/v/a.mp4"],
          name: "Talk",
          options: { clip_count: 7, clip_ranges: [{ start_ms: 0, end_ms: 30_000 }] },
        },
      }),
    );
    const { calls } = await open();
    await act(async () => {});
    expect(screen.getByTestId("draft-banner").textContent).toMatch(/^Picked up where you left off — saved .+\.Start over$/);
    expect(nameField().value).toBe("Talk");
    expect(screen.getByTestId("advanced-toggle").getAttribute("aria-expanded")).toBe("true");
    expect(calls("inspect_source")).toEqual([{ path: "/v/a.mp4" }]);
    expect(screen.getByTestId("options-manual-times").getAttribute("aria-checked")).toBe("true");
    expect(stored().draft.name).toBe("Talk");

    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Start over" })));
    expect(screen.queryByTestId("draft-banner")).toBeNull();
    expect(nameField().value).toBe("");
    expect(screen.queryByTestId("picked-files")).toBeNull();
    expect(localStorage.getItem(KEY)).toBeNull();
  }, FORM_TIMEOUT_MS);

  it.each([
    ["a malformed value", "{not json", null],
    ["template options", JSON.stringify({ saved_at: 1, draft: { name: "Old" } }), { preset: "gaming" }],
  ])("is ignored with %s", async (_, value, template) => {
    localStorage.setItem(KEY, value);
    await open({}, { template: template ?? undefined });
    await act(async () => {});
    expect(screen.queryByTestId("draft-banner")).toBeNull();
    expect(nameField().value).toBe("");
    if (template) {
      fireEvent.change(nameField(), { target: { value: "New" } });
      expect(stored().draft).toMatchObject({ name: "New", options: { preset: "gaming", layout: "action_crop" } });
    }
  });

  it("restores a link and checks it again", async () => {
    localStorage.setItem(
      KEY,
      JSON.stringify({ saved_at: 1, draft: { from: "link", url: "http://videos.example.test/watch/talk", name: "" } }),
    );
    const { calls } = await open({ inspect_link: ok(LISTING) });
    await waitFor(() => expect(screen.getByTestId("link-found")).toBeTruthy());
    expect(calls("inspect_link")).toEqual([{ url: "http://videos.example.test/watch/talk" }]);
    expect(nameField().value).toBe("Big talk");
  });

  it("is forgotten on cancel", async () => {
    const { onCancel } = await open();
    fireEvent.change(nameField(), { target: { value: "Talk" } });
    fireEvent.click(screen.getAllByRole("button", { name: "Cancel" })[0]);
    expect(onCancel).toHaveBeenCalledOnce();
    expect(localStorage.getItem(KEY)).toBeNull();
  });
});

describe("a link", () => {
  it.each<[string, string, Handler]>([
    ["a link the check refuses", "http://videos.example.test/watch/missing", fails("This page can't be found (404).")],
    ["a link still being checked", "http://videos.example.test/watch/slow", () => new Promise(() => {})],
    ["no link at all", "", ok(LISTING)],
  ])("%s leaves Fetch and process disabled, and pressing it says nothing", async (_, link, check) => {
    const { calls } = await open({ check_link: check });
    await act(async () => fireEvent.click(screen.getByTestId("source-link")));
    if (link) await act(async () => fireEvent.change(screen.getByTestId("link-input"), { target: { value: link } }));
    await act(async () => {});
    expect(submit().textContent).toBe("Fetch and process");
    expect(submit().disabled).toBe(true);
    expect(submit().title).toBe("Paste a link to a video first.");
    await act(async () => fireEvent.click(submit()));
    expect(screen.queryByTestId("new-project-error")).toBeNull();
    expect(calls("create_project_from_url")).toHaveLength(0);
  });

  it("fills the name, warns about the disk and fetches on submit", async () => {
    vi.useFakeTimers();
    try {
      const { calls, onCreated } = await open({
        inspect_link: ok(LISTING),
        create_project_from_url: (args) => ({ value: project(String(args.name), "p1") }),
      });
      fireEvent.click(screen.getByTestId("source-link"));
      fireEvent.paste(screen.getByTestId("link-input"));
      fireEvent.change(screen.getByTestId("link-input"), { target: { value: "http://videos.example.test/watch/talk" } });
      await act(async () => void vi.advanceTimersByTime(350));
      expect(nameField().value).toBe("Big talk");
      expect(screen.getByTestId("disk-warning").textContent).toContain("needs roughly 9.0 GB and there is 5.0 GB free");
      expect(submit().textContent).toBe("Fetch and process");
      await act(async () => fireEvent.click(submit()));
      const { brand_uppercase: _, ...untouched } = newProjectOptions();
      expect(calls("create_project_from_url")[0]).toMatchObject({
        url: "http://videos.example.test/watch/talk",
        name: "Big talk",
        options: untouched,
      });
      expect(calls("create_project_from_url")[0].options).not.toHaveProperty("brand_uppercase");
      expect(onCreated).toHaveBeenCalledWith([expect.objectContaining({ id: "p1" })]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("takes back the name and the guessed content type when the link is cleared", async () => {
    const { calls } = await open({
      inspect_link: ok({ ...LISTING, title: "Speedrun any% world record", categories: ["Gaming"] }),
    });
    fireEvent.click(screen.getByTestId("source-link"));
    fireEvent.change(screen.getByTestId("link-input"), { target: { value: "http://videos.example.test/watch/run" } });
    fireEvent.keyDown(screen.getByTestId("link-input"), { key: "Enter" });
    await waitFor(() => expect(nameField().value).toBe("Speedrun any% world record"));
    expect(calls("inspect_link")).toHaveLength(1);
    await waitFor(() => expect(stored().draft.options.preset).toBe("gaming"));
    fireEvent.click(screen.getByRole("button", { name: "Clear video link" }));
    expect(nameField().value).toBe("");
    expect(stored().draft).toMatchObject({ from: "link", url: "", name: "", options: { preset: "podcast", layout: null } });
  });
});

describe("chapters", () => {
  const chapters = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ title: `Part ${i + 1}`, start_ms: i * 10_000, end_ms: (i + 1) * 10_000 }));

  it("fill the clip times while they are on, next to a guessed content type, and go with the link", async () => {
    const { calls } = await open({
      inspect_link: (args) => ({
        value:
          args.url === "https://a.example.com/v"
            ? { ...LISTING, title: "Interview", chapters: chapters(2) }
            : { ...LISTING, title: "Speedrun world record", categories: ["Gaming"], chapters: chapters(3) },
      }),
      create_project_from_url: (args) => ({ value: project(String(args.name)) }),
    });
    const enter = async (link: string) => {
      fireEvent.change(screen.getByTestId("link-input"), { target: { value: link } });
      fireEvent.keyDown(screen.getByTestId("link-input"), { key: "Enter" });
      await waitFor(() => expect(screen.getByTestId("link-found")).toBeTruthy());
    };
    fireEvent.click(screen.getByTestId("source-link"));
    await enter("https://a.example.com/v");
    fireEvent.click(screen.getByTestId("advanced-toggle"));
    expect(screen.getByTestId("advanced-toggle").textContent).toContain("Every one of them already has an answer.");
    fireEvent.click(screen.getByTestId("options-manual-times"));
    expect(stored().draft.options.clip_ranges).toHaveLength(2);
    expect(screen.getByTestId("advanced-toggle").textContent).toContain("filled in from the video's chapters");

    await enter("https://b.example.com/v");
    // The draft is written once the answer's render has settled.
    await waitFor(() => expect(stored().draft.options).toMatchObject({ preset: "gaming", layout: "action_crop" }));
    expect(stored().draft.options.clip_ranges).toEqual(chapters(3).map(({ start_ms, end_ms }) => ({ start_ms, end_ms })));

    fireEvent.click(screen.getByTestId("source-file"));
    expect(stored().draft.options.clip_ranges).toEqual([]);
    fireEvent.click(screen.getByTestId("source-link"));
    expect(stored().draft.options.clip_ranges).toHaveLength(3);
    await act(async () => fireEvent.click(submit()));
    expect(calls("create_project_from_url")[0].options).toMatchObject({ preset: "gaming", clip_count: 3 });
  }, FORM_TIMEOUT_MS);
});

describe("a library recording", () => {
  it("is fetched and becomes the source, named after the recording", async () => {
    const { calls, onCreated } = await open({
      list_account_media: ok({
        assets: [{ id: "m1", name: "Panel.mov", durationMs: 90_000, sizeBytes: 10, state: "ready", added_at_ms: 0 }],
        next_cursor: null,
        counts: { all: 1, recent: 1, favorites: 0 },
        folders: [],
      }),
      fetch_account_media: ok("/data/library/Panel.mov"),
    });
    fireEvent.click(screen.getByTestId("source-library"));
    const item = await screen.findByTestId("library-recording");
    fireEvent.click(item);
    expect(nameField().value).toBe("Panel");
    fireEvent.change(nameField(), { target: { value: "" } });
    await act(async () => fireEvent.click(submit()));
    expect(calls("fetch_account_media")).toEqual([{ asset: "m1", name: "Panel.mov" }]);
    expect(calls("create_project")[0]).toMatchObject({ name: "Panel", sourcePath: "/data/library/Panel.mov" });
    expect(onCreated).toHaveBeenCalledOnce();
  });
});

it("shows a creation failure capitalised and lets the user press again", async () => {
  await open({ "framework:open_dialog": ok("/v/a.mp4"), create_project: fails("the library could not save: disk full") });
  await pick();
  await act(async () => fireEvent.click(submit()));
  expect(screen.getByTestId("new-project-error").textContent).toBe("The library could not save: disk full");
  expect(submit().disabled).toBe(false);
});
