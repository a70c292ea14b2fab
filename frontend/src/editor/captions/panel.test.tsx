import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditAction } from "../model/actions";
import type { EditorView } from "../model/view";
import { PlayerProvider } from "../context/player";
import { EditingProvider, PlatformProvider } from "../context/providers";
import type { EditorPlatform } from "../context/platform";
import { EditorStore } from "../store/store";
import { vocabularyOf } from "../kits/refusals";
import { fakePlayer } from "../transcript/test_editor";
import { CaptionsPanel } from "./panel";
import { phrases } from "./test_words";

type Look = Extract<EditAction, { kind: "captionLook" }>["look"];

function mount(view: EditorView, host: Record<string, unknown> = {}, at = 0) {
  const platform = {
    apply: async () => ({}),
    reload: async () => view,
    render: async () => undefined,
    renderPreview: async () => ({ url: "" }),
    followRender: () => () => undefined,
    exportSelection: async () => undefined,
    listMedia: async () => [],
    ...host,
  } as EditorPlatform;
  const store = new EditorStore(view, platform);
  const run = vi.spyOn(store, "run");
  render(
    <PlatformProvider platform={platform}>
      <EditingProvider store={store}>
        <PlayerProvider player={fakePlayer(at)}>
          <CaptionsPanel />
        </PlayerProvider>
      </EditingProvider>
    </PlatformProvider>,
  );
  const last = () => run.mock.calls.at(-1) as [EditAction, string | undefined];
  return { store, run, last, look: () => (last()[0] as { look: Look }).look };
}

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the Captions panel's look", () => {
  it("changes one field of the look per control, each under its own key", () => {
    const { last, look } = mount(goldenView("every-section"));
    fireEvent.click(screen.getByRole("radio", { name: "Font" }));
    fireEvent.change(screen.getByRole("slider", { name: "Size" }), { target: { value: "150" } });
    expect(last()[1]).toBe("look:scale");
    expect(look()).toMatchObject({ scale: 1.5, uppercase: true, wordsPerCaption: 3, outlineColor: "none" });
    fireEvent.change(screen.getByRole("slider", { name: "Spacing" }), { target: { value: "-3" } });
    expect(screen.getByText("-3%")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Typeface" }), { target: { value: "anton" } });
    expect([look().typeface, look().tracking, last()[1]]).toEqual(["anton", -0.03, "look:typeface"]);
    const heavy = screen.getByRole("checkbox", { name: "Heavy" }) as HTMLInputElement;
    expect([heavy.disabled, heavy.closest("label")?.title]).toEqual([true, "Anton has one weight"]);
  });

  it("switches effects on with the style's own colour as null, off as \"none\", and an outline back with its width", () => {
    const { look } = mount(goldenView("every-section")); // spotlight: no outline, a red block behind the spoken word
    fireEvent.click(screen.getByRole("radio", { name: "Effects" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Outline" }));
    expect([look().outlineColor, look().outlineWidth]).toEqual(["#000000", null]);
    expect(screen.getByText("12%")).toBeTruthy(); // the implied thickness
    const block = screen.getByRole("checkbox", { name: "Block behind the spoken word" });
    expect((block as HTMLInputElement).checked).toBe(true);
    fireEvent.click(block);
    expect(look().highlightBox).toBe("none");
    fireEvent.click(block);
    expect(look().highlightBox).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Use the template’s look" }));
    expect(Object.values(look()).every((v) => v === null)).toBe(true);
    expect((screen.getByRole("button", { name: "Use the template’s look" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("holds every control while the captions lane is locked", () => {
    const { store } = mount(goldenView("every-section"));
    act(() => store.toggleLock("captions"));
    expect(screen.getByRole("note").textContent).toBe("The Captions track is locked.");
    const controls = [
      screen.getByRole("checkbox", { name: "Burn captions into the picture" }),
      screen.getByRole("radio", { name: "Presets" }),
      screen.getByRole("button", { name: "Pick them for me" }),
      screen.getByRole("slider", { name: "Height in the frame" }),
    ];
    expect(controls.map((c) => (c as HTMLInputElement).disabled)).toEqual([true, true, true, true]);
  });
});

describe("the Captions panel's words", () => {
  it("lights up each caption's key word once, then says so", () => {
    const view = goldenView("every-section");
    view.captions.phrases = phrases({ words: ["we", "grew", "300%", "in", "2023"] }, { words: ["just", "words"] });
    const { last } = mount(view);
    fireEvent.click(screen.getByRole("button", { name: "Pick them for me" }));
    expect(last()[0]).toEqual({
      kind: "batch",
      describing: "lighting up key words",
      commands: [{ kind: "colourWord", phrase: 0, word: 2, color: "#ffd60a" }],
    });
    const section = screen.getByRole("region", { name: "Key words" });
    expect(within(section).getByRole("status").textContent).toBe("Lit up 1 word.");
    fireEvent.click(screen.getByRole("button", { name: "Pick them for me" }));
    expect(within(section).getByRole("status").textContent).toBe("Those are lit up already.");
  });

  it("adds a normalised word to highlight wherever it is said, refuses one listed, and stops one", () => {
    const { last } = mount(goldenView("every-section"));
    const field = screen.getByRole("textbox", { name: "A word to highlight wherever it is said" });
    const add = screen.getByRole("button", { name: "Highlight" }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: "“Flowers!”" } });
    expect(add.disabled).toBe(true);
    fireEvent.change(field, { target: { value: " Castle, " } });
    fireEvent.click(add);
    expect(last()[0]).toEqual({
      kind: "captionHighlights",
      highlights: [
        { text: "flowers", color: "#ffd60a" },
        { text: "castle", color: "#ffd60a" },
      ],
    });
    fireEvent.click(screen.getByRole("button", { name: "Stop highlighting flowers" }));
    expect(last()[0]).toEqual({ kind: "captionHighlights", highlights: [{ text: "castle", color: "#ffd60a" }] });
  });

  it("colours and corrects the word under the playhead", () => {
    const { last } = mount(goldenView("every-section"), {}, 200);
    const section = screen.getByRole("region", { name: "Colour the word being said" });
    expect(within(section).getByText("“planted”")).toBeTruthy();
    fireEvent.click(within(section).getByRole("button", { name: "Colour it #30d158" }));
    expect(last()[0]).toEqual({ kind: "colourWord", phrase: 0, word: 1, color: "#30d158" });
    fireEvent.change(within(section).getByRole("textbox", { name: "What the word should say" }), { target: { value: "  sowed " } });
    fireEvent.click(within(section).getByRole("button", { name: "Correct" }));
    expect(last()[0]).toEqual({ kind: "correctWord", phrase: 0, word: 1, text: "sowed" });
  });

  it("lists the vocabulary, puts this clip's words right and forgets a correction", async () => {
    const forget = vi.fn(async () => null);
    const view = goldenView("every-section");
    view.captions.phrases = phrases({ words: ["the", "tolvo,", "clip"] });
    const host = {
      list: async () => [{ id: "v1", heard: "tolvo", meant: "Tolvo" }],
      remember: vi.fn(async (heard: string, meant: string) => ({ id: "v2", heard, meant })),
      forget,
    };
    const { last } = mount(view, { vocabulary: host });
    await screen.findByText("tolvo → Tolvo");
    // Remembered in the transcript: it replaces the entry with the same heard text.
    await act(() => vocabularyOf({ vocabulary: host } as unknown as EditorPlatform)!.remember("tolvo", "TolvoClip"));
    expect(screen.queryByText("tolvo → Tolvo")).toBeNull();
    fireEvent.click(await screen.findByRole("button", { name: "Put right 1 word in this clip" }));
    expect(last()[0]).toEqual({
      kind: "batch",
      describing: "correcting words from the vocabulary",
      commands: [{ kind: "correctWord", phrase: 0, word: 1, text: "TolvoClip," }],
    });
    fireEvent.click(screen.getByRole("button", { name: "Forget the correction to TolvoClip" }));
    await screen.findByText(/Correct a word in the transcript and choose “Remember it”/);
    expect(forget).toHaveBeenCalledWith("v2");
  });
});

describe("the Captions panel's files and this look", () => {
  it("proposes the clip's title, names the file chosen, says nothing on cancel and shows a failure", async () => {
    const answers: (string | false)[] = ["/home/ada/Subtitles/garden talk.vtt", false];
    const save = vi.fn(async (_name: string, _contents: string) => {
      const next = answers.shift();
      if (next === undefined) throw new Error("The folder is read-only.");
      return next;
    });
    mount(goldenView("every-section"), { subtitles: { save } });
    fireEvent.change(screen.getByRole("combobox", { name: "Subtitle format" }), { target: { value: "vtt" } });
    fireEvent.click(screen.getByRole("button", { name: "Save subtitles" }));
    expect(await screen.findByText("Saved “garden talk.vtt”.")).toBeTruthy();
    expect(save.mock.calls[0][0]).toBe("Why we plant gardens.vtt");
    expect(save.mock.calls[0][1]).toMatch(/^WEBVTT\n\n00:00:00\.010 --> /);
    fireEvent.click(screen.getByRole("button", { name: "Save subtitles" }));
    await waitFor(() => expect(screen.queryByText(/^Saved/)).toBeNull());
    fireEvent.click(screen.getByRole("button", { name: "Save subtitles" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The folder is read-only.");
  });

  it("counts the other clips first, and gives them the look only once confirmed", async () => {
    const applyToEveryClip = vi.fn(async (_change: unknown, options?: { dryRun?: boolean }) => (options?.dryRun ? 1 : 1));
    mount(goldenView("every-section"), { applyToEveryClip });
    fireEvent.click(screen.getByRole("button", { name: "Use on every clip here" }));
    const dialog = await screen.findByRole("dialog", { name: "Use this look on 1 other clip?" });
    expect(applyToEveryClip).toHaveBeenCalledTimes(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "Use on 1 clip" }));
    expect(await screen.findByText("Given to 1 other clip. Render it to see the look.")).toBeTruthy();
    expect(applyToEveryClip.mock.calls.map((c) => c[1])).toEqual([{ dryRun: true }, { dryRun: false }]);
    expect(applyToEveryClip.mock.calls[1][0]).toMatchObject({ caption_style: "spotlight", caption_look: { scale: 1.1, outline_color: "none" } });
  });

  it("says when no other clip can take the look", async () => {
    mount(goldenView("every-section"), { applyToEveryClip: async () => 0 });
    fireEvent.click(screen.getByRole("button", { name: "Use on every clip here" }));
    expect(await screen.findByText("No other clip here can take it: there are none, or none that can be changed here.")).toBeTruthy();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps a failed kit save in its dialog, then saves the look as a new kit", async () => {
    const saveLook = vi.fn().mockRejectedValueOnce(new Error("the site refused this project: full")).mockResolvedValueOnce({ id: 4 });
    mount(goldenView("every-section"), { brandKits: { saveLook } });
    fireEvent.click(screen.getByRole("button", { name: "Save as a brand kit" }));
    const dialog = await screen.findByRole("dialog", { name: "Save this look as a brand kit" });
    const name = within(dialog).getByRole("textbox", { name: "Name" });
    expect((name as HTMLInputElement).value).toBe("My captions");
    fireEvent.change(name, { target: { value: "  " } });
    expect((within(dialog).getByRole("button", { name: "Save" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(name, { target: { value: "Garden" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    expect((await within(dialog).findByRole("alert")).textContent).toBe("the site refused this project: full");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Saved as “Garden”. The Brand panel offers it now.")).toBeTruthy();
    expect(saveLook).toHaveBeenLastCalledWith({
      kitId: null, name: "Garden", captionStyle: "spotlight", text: "#ffffff", highlight: "#ffd60a", outline: null, uppercase: true, scale: 1.1,
    });
  });
});
