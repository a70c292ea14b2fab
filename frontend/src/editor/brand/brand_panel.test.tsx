import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import { draw, fakePlatform } from "../preview/test_editor";
import type { EditorPlatform } from "../context/platform";
import { TemplateMenu } from "../header/template_menu";
import { SIDEBAR_ITEMS } from "../../components/frame/sidebar";
import { BRAND_NOTES, BrandPanel } from "./brand_panel";
import type { AdoptedKit, TemplateChoice } from "./kit_steps";
import type { BrandPlatform, KitChoice } from "./platform";

const studio: AdoptedKit = {
  kit: { name: "Studio", caption_style: "neon", text: "#00FF00", logo_corner: "middle", logo_scale: 0.2, logo_opacity: 0.8, music_gain: -20, ducking: true },
  logo: { path: "{dir}/media/logo.png", url: null },
  music: { path: "{dir}/media/bed.mp3", url: null },
};

function host(brand: BrandPlatform): EditorPlatform {
  return { ...fakePlatform(), ...brand } as EditorPlatform;
}

const kits = (list: KitChoice[], adopt: (id: number) => Promise<AdoptedKit> = async () => studio): BrandPlatform => ({
  brandKits: { choices: async () => list, adopt },
});

afterEach(() => {
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("the Brand panel", () => {
  it("starts at the default kit, applies it as one step, then says the clip already looks that way", async () => {
    const adopt = vi.fn(async () => studio);
    const { store } = draw(<BrandPanel />, goldenView("every-section"), host(kits([{ id: 1, name: "Other", isDefault: false }, { id: 4, name: "Studio", isDefault: true }], adopt)));
    const select = (await screen.findByRole("combobox", { name: "Brand kit" })) as HTMLSelectElement;
    expect(select.value).toBe("4");
    fireEvent.click(screen.getByRole("button", { name: "Apply to this clip" }));
    await waitFor(() => expect(store.snapshot().history).toEqual(["applying “Studio”"]));
    expect(adopt).toHaveBeenCalledWith(4);
    const view = store.snapshot().view;
    expect([view.captions.style, view.captions.look.textColor, view.overlays[1].corner]).toEqual(["neon", "#00ff00", "top_right"]);

    fireEvent.click(screen.getByRole("button", { name: "Apply to this clip" }));
    expect(await screen.findByText("This clip already looks the way that kit asks.")).toBeTruthy();
    expect(store.snapshot().history).toHaveLength(1);
    store.dispose();
  });

  it("sends the user to the main menu's item by its own name", () => {
    const item = SIDEBAR_ITEMS.find(([, target]) => target.name === "brand")![0];
    expect(BRAND_NOTES.none).toContain(`under ${item},`);
  });

  it.each<[string, BrandPlatform, boolean, string]>([
    ["no kits", kits([]), false, "No brand kits yet. Make one under Brand Kit, and it will be offered here."],
    ["a failed list", { brandKits: { choices: async () => Promise.reject(new Error("the site refused this project: gone")), adopt: async () => studio } }, false, "the site refused this project: gone"],
    ["a failed kit", kits([{ id: 1, name: "A", isDefault: false }], async () => Promise.reject(new Error("That kit is gone."))), true, "That kit is gone."],
  ])("shows %s", async (_, brand, apply, sentence) => {
    const { store } = draw(<BrandPanel />, goldenView("every-section"), host(brand));
    if (apply) fireEvent.click(await screen.findByRole("button", { name: "Apply to this clip" }));
    expect(await screen.findByText(sentence)).toBeTruthy();
    expect(store.snapshot().history).toEqual([]);
    store.dispose();
  });

  it("is held while a lane the kit touches is locked", async () => {
    const { store } = draw(<BrandPanel />, goldenView("every-section"), host(kits([{ id: 1, name: "A", isDefault: false }])));
    const apply = (await screen.findByRole("button", { name: "Apply to this clip" })) as HTMLButtonElement;
    expect(apply.disabled).toBe(false);
    act(() => store.toggleLock("music"));
    expect(apply.disabled).toBe(true);
    expect(screen.getByText("The Music track is locked.")).toBeTruthy();
    store.dispose();
  });
});

describe("the Template menu", () => {
  const cinematic: TemplateChoice = { id: "cinematic", name: "Cinematic", layout: "letterbox", captionStyle: "centred", brandKitId: null };
  const shorts: TemplateChoice = { id: "shorts", name: "YouTube Shorts", layout: null, captionStyle: "centred", brandKitId: null };

  const open = () => fireEvent.click(screen.getByRole("button", { name: "Template" }));

  it("lists the templates once, applies one as one step and offers the template's layout to cuts that kept their own", async () => {
    const choices = vi.fn(async () => [cinematic, shorts]);
    const view: EditorView = { ...goldenView("every-section"), follow: null };
    const { store } = draw(<TemplateMenu />, view, host({ templateChoices: choices }));
    open();
    expect(screen.getByText("Looking for your templates…")).toBeTruthy();
    fireEvent.click(await screen.findByRole("menuitem", { name: "Cinematic" }));
    await waitFor(() => expect(store.snapshot().history).toEqual(["applying the template “Cinematic”"]));
    expect([store.snapshot().view.frame.layout, store.snapshot().view.captions.style]).toEqual(["letterbox", "centred"]);
    expect(screen.getByText("1 cut keeps its own layout.")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Give it the template’s layout" }));
    expect(store.snapshot().view.sequence.map((p) => p.framing.kind)).toEqual(["auto", "fill", "auto"]);
    expect(screen.queryByText("1 cut keeps its own layout.")).toBeNull();

    open();
    fireEvent.click(await screen.findByRole("menuitem", { name: "YouTube Shorts" }));
    expect(await screen.findByText("This clip already looks the way “YouTube Shorts” asks.")).toBeTruthy();
    expect(choices).toHaveBeenCalledTimes(1);
    store.dispose();
  });

  it("drops the kept-layout note once the template's step is undone", async () => {
    const { store } = draw(<TemplateMenu />, { ...goldenView("every-section"), follow: null }, host({ templateChoices: async () => [cinematic] }));
    open();
    fireEvent.click(await screen.findByRole("menuitem", { name: "Cinematic" }));
    expect(await screen.findByText("1 cut keeps its own layout.")).toBeTruthy();
    act(() => store.undo());
    expect(screen.queryByText("1 cut keeps its own layout.")).toBeNull();
    expect(store.snapshot().view.frame.layout).toBe("active_speaker");
    store.dispose();
  });
});
