import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { answering, fails, ok, type Handler } from "../../testing/answers";
import { brandKit } from "../../testing/brand_kits";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { offerChapters, type ChapterFill } from "../../lib/options/chapters";
import { optionChoices, type KitChoice } from "../../lib/options/choices";
import { BRAND_KEYS, OPTION_KEYS, newProjectOptions, type ProjectOptions } from "../../lib/options/options";
import { ProjectOptionsForm } from "./options_form";

afterEach(() => {
  cleanup();
  removeHost();
});

const KITS: KitChoice[] = [
  { id: 3, name: "Studio" },
  { id: 8, name: "Night" },
];

interface Seen {
  sent: ProjectOptions[];
  blocked: boolean;
  error: string | null;
  chosen: number;
  manual: boolean;
}

function setup(
  extra: {
    options?: Partial<ProjectOptions>;
    kits?: KitChoice[] | null;
    commands?: Record<string, Handler>;
    fill?: ChapterFill | null;
    copyKitOnOpen?: boolean;
    duration?: number | null;
    limit?: number | null;
  } = {},
) {
  const host = fakeHost(answering({ list_brand_kit_choices: fails("Command list_brand_kit_choices not built"), ...extra.commands }));
  const seen: Seen = { sent: [], blocked: false, error: null, chosen: 0, manual: false };
  let current: ProjectOptions = { ...newProjectOptions(), ...extra.options };
  function Harness() {
    const [options, setOptions] = useState(current);
    const [manual, setManual] = useState(false);
    const [fill, setFill] = useState(extra.fill ?? null);
    return (
      <ProjectOptionsForm
        options={options}
        choices={extra.kits === null ? optionChoices() : optionChoices(extra.kits ?? [])}
        capabilities={{ cloud_ai: false, max_clips_per_project: extra.limit ?? null }}
        durationMs={extra.duration === undefined ? 120_000 : extra.duration}
        manualTimes={manual}
        chapterFill={fill}
        copyKitOnOpen={extra.copyKitOnOpen}
        timelineWidth={600}
        onOptionsChange={(next) => {
          seen.sent.push(next);
          current = next;
          setOptions(next);
        }}
        onManualTimesChange={(on) => {
          seen.manual = on;
          setManual(on);
        }}
        onChapterFillChange={setFill}
        onContentTypeChosen={() => (seen.chosen += 1)}
        onBlockedChange={(blocked) => (seen.blocked = blocked)}
        onError={(text) => (seen.error = text)}
      />
    );
  }
  render(<Harness />);
  return { host, seen, options: () => current };
}

const countField = () => screen.getByTestId("options-clip-count") as HTMLInputElement;
const typeCount = (text: string) => fireEvent.change(countField(), { target: { value: text } });
const switchOn = (testid: string) => fireEvent.click(screen.getByTestId(testid));
const typeRow = (n: number, start: string, end: string) => {
  fireEvent.change(screen.getByTestId(`clip-time-start-${n}`), { target: { value: start } });
  fireEvent.change(screen.getByTestId(`clip-time-end-${n}`), { target: { value: end } });
};

describe("clips to produce", () => {
  it.each(["0", "2.5", "-3"])("%s blocks with the whole-number message", (text) => {
    const { seen, options } = setup();
    typeCount(text);
    expect(screen.getByTestId("options-clip-count-error").textContent).toBe("Choose a positive whole number of clips.");
    expect(seen.blocked).toBe(true);
    expect(options().clip_count).toBe(5);
  });

  it("a whole number is sent; clearing the field keeps the previous count and does not block", () => {
    const { seen, options } = setup();
    typeCount("8");
    expect(options().clip_count).toBe(8);
    typeCount("");
    expect(screen.queryByTestId("options-clip-count-error")).toBeNull();
    expect(seen.blocked).toBe(false);
    expect(options().clip_count).toBe(8);
  });

  it("a clip limit caps the count", () => {
    const { seen } = setup({ limit: 10 });
    typeCount("11");
    expect(screen.getByTestId("options-clip-count-error").textContent).toBe("Choose up to 10 clips per project.");
    expect(seen.blocked).toBe(true);
    expect(screen.getByText("TolvoClip will pick the best moments based on your settings.")).toBeTruthy();
  });

  it("with the length full the field shows 1, disabled, and the options carry 1", () => {
    const { options } = setup();
    fireEvent.click(screen.getByTestId("options-clip-length-full"));
    expect([countField().value, countField().disabled]).toEqual(["1", true]);
    expect(options()).toMatchObject({ clip_length: "full", clip_count: 1 });
    expect(screen.getByText("One: the whole recording, start to finish.")).toBeTruthy();
    // Back to a length, the typed count returns.
    fireEvent.click(screen.getByTestId("options-clip-length-short"));
    expect(options()).toMatchObject({ clip_length: "short", clip_count: 5 });
  });
});

describe("set the clip times myself", () => {
  it("blocks until one row is valid, then sends the valid ranges and their count", () => {
    const { seen, options } = setup();
    switchOn("options-manual-times");
    expect(seen.manual).toBe(true);
    expect(seen.blocked).toBe(true);
    fireEvent.click(screen.getByTestId("clip-times-add"));
    expect(screen.getByTestId("clip-time-start-1")).toHaveProperty("value", "00:00:00");
    expect(seen.blocked).toBe(false);
    typeRow(1, "10", "20");
    fireEvent.click(screen.getByTestId("clip-times-add"));
    typeRow(2, "1:00", "1:30");
    expect(options()).toMatchObject({
      clip_ranges: [
        { start_ms: 10_000, end_ms: 20_000 },
        { start_ms: 60_000, end_ms: 90_000 },
      ],
      clip_count: 2,
    });
    expect([countField().value, countField().disabled]).toEqual(["2", true]);
    expect(screen.getByTestId("options-pace-natural")).toHaveProperty("disabled", true);
  });

  it("combined ranges make one clip; an unfinished row blocks; off sends no ranges", () => {
    const { seen, options } = setup({
      options: { clip_ranges: [{ start_ms: 10_000, end_ms: 20_000 }, { start_ms: 60_000, end_ms: 90_000 }] },
    });
    switchOn("options-manual-times");
    expect(options().clip_count).toBe(2);
    switchOn("options-combine");
    expect(options()).toMatchObject({ combine_clip_ranges: true, clip_count: 1 });
    expect(screen.getByTestId("combined-summary")).toBeTruthy();
    typeRow(2, "1:00", "");
    expect(seen.blocked).toBe(true);
    switchOn("options-manual-times");
    expect(seen.blocked).toBe(false);
    expect(options()).toMatchObject({ clip_ranges: [], clip_count: 5 });
  });

  it("takes the chapters when no row holds text, and gives the count back when turned off", () => {
    const chapters = [
      { title: "A", start_ms: 0, end_ms: 30_000 },
      { title: "B", start_ms: 30_000, end_ms: 70_000 },
    ];
    const { options } = setup({ fill: offerChapters(null, chapters, null), options: { clip_count: 6 } });
    switchOn("options-manual-times");
    expect(options()).toMatchObject({ clip_ranges: [{ start_ms: 0, end_ms: 30_000 }, { start_ms: 30_000, end_ms: 70_000 }], clip_count: 2 });
    expect(screen.getByTestId("clip-time-end-2")).toHaveProperty("value", "00:01:10");
    expect(screen.getByTestId("options-fill-note").textContent).toBe("Filled in from the video's 2 chapters, one clip each.");
    switchOn("options-manual-times");
    expect(options()).toMatchObject({ clip_ranges: [], clip_count: 6 });
    switchOn("options-manual-times");
    // Turned on again, the chapters fill the empty rows once more.
    expect(screen.getAllByTestId(/^clip-time-row-/)).toHaveLength(2);
  });
});

describe("shapes, layouts and pinning", () => {
  it("the last shape cannot be turned off", () => {
    const { options } = setup();
    fireEvent.click(screen.getByTestId("options-shape-9:16"));
    expect(options().aspect_ratios).toEqual(["9:16"]);
    fireEvent.click(screen.getByTestId("options-shape-16:9"));
    fireEvent.click(screen.getByTestId("options-shape-1:1"));
    expect(options().aspect_ratios).toEqual(["9:16", "1:1", "16:9"]);
    fireEvent.click(screen.getByTestId("options-shape-9:16"));
    expect(options().aspect_ratios).toEqual(["1:1", "16:9"]);
  });

  it("the last automatic layout stays ticked, and all five store null", () => {
    const { options } = setup();
    for (const layout of ["active_speaker", "action_crop", "split_screen", "grid"])
      fireEvent.click(screen.getByTestId(`options-allowed-layouts-${layout}`));
    expect(options().allowed_layouts).toEqual(["blurred_background"]);
    const last = screen.getByTestId("options-allowed-layouts-blurred_background") as HTMLInputElement;
    expect([last.checked, last.disabled, last.closest("label")!.title]).toEqual([
      true,
      true,
      "Automatic needs at least one layout to choose from.",
    ]);
    expect(screen.getByText("Automatic needs at least one layout to choose from.")).toBeTruthy();
    for (const layout of ["active_speaker", "action_crop", "split_screen", "grid"])
      fireEvent.click(screen.getByTestId(`options-allowed-layouts-${layout}`));
    expect(options().allowed_layouts).toBeNull();
  });

  it("grid offers pinning the first speaker, letterbox does not, nor Automatic without pane layouts", () => {
    setup();
    const pin = () => screen.queryByTestId("options-pin-first-speaker");
    expect(pin()).not.toBeNull();
    fireEvent.click(screen.getByTestId("options-layout-letterbox"));
    expect(pin()).toBeNull();
    expect(screen.queryByTestId("options-allowed-layouts")).toBeNull();
    fireEvent.click(screen.getByTestId("options-layout-grid"));
    expect(pin()).not.toBeNull();
    fireEvent.click(screen.getByTestId("options-layout-automatic"));
    for (const layout of ["split_screen", "grid", "blurred_background"])
      fireEvent.click(screen.getByTestId(`options-allowed-layouts-${layout}`));
    expect(pin()).toBeNull();
  });

  it("a content type moves the layout it implied and reports the choice", () => {
    const { seen, options } = setup();
    fireEvent.click(screen.getByTestId("options-preset-gaming"));
    expect(options()).toMatchObject({ preset: "gaming", layout: "action_crop" });
    fireEvent.click(screen.getByTestId("options-preset-podcast"));
    expect(options()).toMatchObject({ preset: "podcast", layout: null });
    expect(seen.chosen).toBe(2);
  });
});

describe("transcription and captions", () => {
  it("off disables the language and captions, clears them, and says so on the caption card", () => {
    const { options } = setup({ options: { language: "de" } });
    switchOn("options-transcribe");
    expect(options()).toMatchObject({ transcribe: false, captions: false, language: null });
    expect(screen.getByTestId("options-language")).toHaveProperty("disabled", true);
    expect(screen.getByTestId("options-captions")).toHaveProperty("disabled", true);
    expect(screen.getByTestId("options-caption-card").textContent).toContain(
      "Transcription is off, so there are no captions to style.",
    );
    expect(screen.getByTestId("options-caption-style").matches(":disabled")).toBe(true);
    expect(screen.getByTestId("options-caption-size").matches(":disabled")).toBe(true);
  });

  it("colour wells set lower-case colours, × clears them, and a refused outline is told", () => {
    const { options } = setup();
    expect(screen.queryByRole("button", { name: "Use the template\u2019s own accent" })).toBeNull();
    fireEvent.change(screen.getByTestId("options-colour-accent"), { target: { value: "#FF8800" } });
    expect(options().brand_highlight).toBe("#ff8800");
    fireEvent.click(screen.getByRole("button", { name: "Use the template\u2019s own accent" }));
    expect(options().brand_highlight).toBeNull();
    fireEvent.change(screen.getByTestId("options-colour-outline"), { target: { value: "#eeeeee" } });
    expect(screen.getByTestId("options-outline-note").textContent).toMatch(/^That outline is too close in tone/);
    fireEvent.change(screen.getByTestId("options-caption-size"), { target: { value: "1.25" } });
    expect(screen.getByTestId("options-caption-size-value").textContent).toBe("125%");
    expect(options()).toMatchObject({ brand_scale: 1.25, brand_uppercase: null });
  });

  it("a colour equal to its fallback still counts as set", () => {
    setup({ options: { brand_text: "#ffffff" } });
    expect(screen.getByRole("button", { name: "Use the template\u2019s own text" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Use the template\u2019s own outline" })).toBeNull();
  });

  it("a style chip chooses the style and the preview follows", () => {
    const { options } = setup();
    fireEvent.click(screen.getByTestId("options-style-chip-neon"));
    expect(options().caption_style).toBe("neon");
    expect(screen.getByTestId("caption-preview").getAttribute("data-style")).toBe("neon");
  });
});

describe("brand kits", () => {
  const kit = brandKit({ id: 3, highlight: "#ff0000", text: null, scale: 1.2, logo_uuid: "L", logo_name: "mark.png" });

  it("choosing a kit copies only its non-null colours and its prepared files", async () => {
    const { options } = setup({
      kits: KITS,
      options: { brand_text: "#eeeeee" },
      commands: { show_brand_kit: ok({ kit }), prepare_brand_kit: ok({ logo: "/brand/3/L/mark.png" }) },
    });
    fireEvent.change(screen.getByTestId("options-brand-kit"), { target: { value: "3" } });
    await waitFor(() => expect(options().brand_kit_id).toBe(3));
    expect(options()).toMatchObject({
      brand_highlight: "#ff0000",
      brand_text: "#eeeeee",
      brand_scale: 1.2,
      brand_logo_path: "/brand/3/L/mark.png",
      brand_logo_corner: "top_right",
      brand_music_path: null,
    });
    fireEvent.change(screen.getByTestId("options-brand-kit"), { target: { value: "" } });
    for (const key of [...BRAND_KEYS, "brand_kit_id" as const]) expect(options()[key]).toBeNull();
  });

  it("a failing show_brand_kit leaves the options unchanged and reports its text", async () => {
    const { seen, options } = setup({
      kits: KITS,
      commands: { show_brand_kit: fails("the site refused this project: The local item was not found.") },
    });
    const before = options();
    fireEvent.change(screen.getByTestId("options-brand-kit"), { target: { value: "8" } });
    await waitFor(() => expect(seen.error).toBe("the site refused this project: The local item was not found."));
    expect(options()).toBe(before);
    expect(screen.getByTestId("options-brand-kit")).toHaveProperty("value", "");
  });

  it("reads the kits itself; a refused list shows no kit card", async () => {
    const { host } = setup({ kits: null });
    await waitFor(() => expect(host.sent.map((s) => s.cmd)).toEqual(["list_brand_kit_choices"]));
    expect(screen.queryByTestId("options-brand-kit")).toBeNull();
  });

  it("copies a template's kit once when the kits are read", async () => {
    const { host, options } = setup({
      kits: null,
      copyKitOnOpen: true,
      options: { brand_kit_id: 3 },
      commands: {
        list_brand_kit_choices: ok({ kits: [brandKit({ id: 3 })] }),
        show_brand_kit: ok({ kit }),
        prepare_brand_kit: ok({ logo: "/l.png" }),
      },
    });
    await waitFor(() => expect(options().brand_logo_path).toBe("/l.png"));
    expect(host.sent.map((s) => s.cmd)).toEqual(["list_brand_kit_choices", "show_brand_kit", "prepare_brand_kit"]);
  });
});

describe("the options sent", () => {
  it("hold exactly the object's keys, with allowed_layouts only after the first change", () => {
    const { seen, options } = setup({ options: { clip_length: "full" } });
    // Keeping the count in step is not a change of the form's.
    expect(seen.sent).toHaveLength(1);
    expect(Object.keys(options()).sort()).toEqual(OPTION_KEYS.filter((k) => k !== "allowed_layouts").sort());
    fireEvent.click(screen.getByTestId("options-subject-tracking"));
    expect(Object.keys(options()).sort()).toEqual([...OPTION_KEYS].sort());
    expect(options()).toMatchObject({ allowed_layouts: null, brand_uppercase: null, brand_scale: 1, subject_tracking: false });
  });
});
