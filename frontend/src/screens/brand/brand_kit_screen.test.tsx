import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { makeShellPlatform, ShellPlatformProvider } from "../../components/frame/platform";
import { answering, CAPABILITIES, ok, type Handler } from "../../testing/answers";
import { brandKit } from "../../testing/brand_kits";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { ToastLayer } from "../../lib/toasts";
import type { BrandKit, Capabilities } from "../../lib/types";
import { BrandKitScreen } from "./brand_kit_screen";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});

const CHOICES = {
  caption_styles: ["spotlight", "bold_social", "clean"],
  corners: ["top_left", "top_right", "bottom_left", "bottom_right"],
  limits: { logo_kb: 4096, music_kb: 40960 },
};

function kits(list: BrandKit[], table: Record<string, Handler> = {}, picked: string[] = []) {
  const host = fakeHost(
    answering({
      list_brand_kits: ok({ assets: list, next_cursor: null, ...CHOICES }),
      save_brand_kit: ({ fields }) => ({ value: brandKit(fields as Partial<BrandKit>) }),
      "framework:open_dialog": () => ({ value: picked.shift() ?? null }),
      ...table,
    }),
  );
  const platform = makeShellPlatform({ name: "brand" }, () => {}, CAPABILITIES as Capabilities);
  render(
    <ShellPlatformProvider value={platform}>
      <BrandKitScreen />
      <ToastLayer />
    </ShellPlatformProvider>,
  );
  return { host, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const isOn = (testid: string) => screen.getByTestId(testid).getAttribute("aria-checked") === "true";

describe("a new kit", () => {
  it("starts as the default when it is the very first, and not beside another", async () => {
    kits([]);
    await settle();
    fireEvent.click(screen.getByTestId("kit-new"));
    expect(isOn("kit-default")).toBe(true);
    cleanup();
    removeHost();

    kits([brandKit({ is_default: true })]);
    await settle();
    fireEvent.click(screen.getByTestId("kit-new"));
    expect(isOn("kit-default")).toBe(false);
  });

  it("with a blank name sends nothing and says why", async () => {
    const { sent } = kits([]);
    await settle();
    fireEvent.click(screen.getByTestId("kit-new"));
    fireEvent.change(screen.getByTestId("kit-name"), { target: { value: "   " } });
    fireEvent.click(screen.getByTestId("kit-save"));
    await settle();
    expect(sent("save_brand_kit")).toEqual([]);
    // Said in the Name row, which it describes, and not in a toast over the editor's buttons.
    const name = screen.getByRole("textbox", { name: "Name", description: "Give the kit a name first." });
    expect(name).toBe(screen.getByTestId("kit-name"));
    expect(document.activeElement).toBe(name);
    expect(screen.queryByTestId("toast-error")).toBeNull();
    fireEvent.change(name, { target: { value: "Studio" } });
    expect(screen.queryByText("Give the kit a name first.")).toBeNull();
  });

  it("names each control by its row's label, and tells an outline too close to the text in the Outline row", async () => {
    kits([]);
    await settle();
    fireEvent.click(screen.getByTestId("kit-new"));
    expect(screen.getByRole("textbox", { name: "Name" })).toBe(screen.getByTestId("kit-name"));
    expect(screen.getByRole("textbox", { name: "Name" })).toMatchObject({ value: "", placeholder: "My brand" });
    expect(screen.getByRole("switch", { name: "Default", description: "Applied to every new project unless another is chosen" })).toBe(
      screen.getByTestId("kit-default"),
    );
    expect(screen.getByRole("combobox", { name: "Caption style", description: /^What a run starts from/ })).toBe(screen.getByTestId("kit-style"));
    expect(screen.getByRole("slider", { name: "Caption size" })).toBe(screen.getByTestId("kit-scale"));
    expect(screen.getByRole("group", { name: "Watermark", description: "A PNG with transparency, up to 4.0 MB." }).closest('[data-testid="kit-logo"]')).not.toBeNull();

    const outline = () => screen.getByRole("group", { name: "Outline" });
    expect(outline().getAttribute("aria-describedby")).toBeNull();
    fireEvent.change(screen.getByLabelText("Outline colour"), { target: { value: "#f4f4f4" } });
    const told = within(outline().parentElement!).getByRole("status");
    expect(told.textContent).toMatch(/^That outline is too close in tone to the text/);
    expect(screen.getByRole("group", { name: "Outline", description: told.textContent! })).toBe(outline());
    expect(screen.queryByRole("group", { name: "Text", description: told.textContent! })).toBeNull();
    fireEvent.change(screen.getByTestId("kit-outline-source"), { target: { value: "" } });
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("sends the files chosen through the picker, with their limits written as sizes", async () => {
    const { sent } = kits([], {}, ["/home/u/logo.png", "/home/u/bed.mp3"]);
    await settle();
    fireEvent.click(screen.getByTestId("kit-new"));
    expect(screen.getByText("A PNG with transparency, up to 4.0 MB.")).toBeTruthy();
    expect(screen.getByText("Laid under the speech and ducked beneath it, up to 40.0 MB.")).toBeTruthy();
    fireEvent.click(screen.getByTestId("kit-logo-choose"));
    await settle();
    fireEvent.click(screen.getByTestId("kit-music-choose"));
    await settle();
    expect(screen.getByTestId("kit-logo-name").textContent).toBe("logo.png");
    expect(sent("framework:open_dialog").map((a) => (a.options as { title: string }).title)).toEqual(["Choose a watermark", "Choose a music bed"]);
    fireEvent.change(screen.getByTestId("kit-name"), { target: { value: "My brand" } });
    fireEvent.click(screen.getByTestId("kit-save"));
    await settle();
    expect(sent("save_brand_kit")[0]).toMatchObject({
      kit: null,
      logo: "/home/u/logo.png",
      music: "/home/u/bed.mp3",
      fields: { name: "My brand", remove_logo: false, remove_music: false, highlight: "", caption_style: "" },
    });
    expect(screen.queryByTestId("kit-editor")).toBeNull();
  });
});

describe("an existing kit", () => {
  const KIT = brandKit({ id: 7, name: "Studio", logo_uuid: "u1", logo_name: "old.png", logo_url: "/store/old.png", has_music: true, music_uuid: "m1", music_name: "old.mp3" });

  it("removing the watermark and replacing the music sends the flags and the new path", async () => {
    const { sent } = kits([KIT], {}, ["/home/u/new.wav"]);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    expect(screen.getByText("Editing Studio")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Remove watermark" }));
    expect(screen.getByText("Removed on save")).toBeTruthy();
    expect(screen.queryByTestId("kit-watermark")).toBeNull();
    fireEvent.click(screen.getByTestId("kit-music-choose"));
    await settle();
    fireEvent.click(screen.getByTestId("kit-save"));
    await settle();
    expect(sent("save_brand_kit")[0]).toMatchObject({
      kit: 7,
      logo: null,
      music: "/home/u/new.wav",
      fields: { remove_logo: true, remove_music: false },
    });
  });

  it("a refused save keeps the editor open", async () => {
    kits([KIT], { save_brand_kit: () => ({ error: "That picture is too large for a kit's logo: it may be at most 4 MB. Choose a smaller one." }) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    fireEvent.click(screen.getByTestId("kit-save"));
    await settle();
    expect(screen.getByTestId("kit-editor")).toBeTruthy();
    expect(await screen.findByText("That picture is too large for a kit's logo: it may be at most 4 MB. Choose a smaller one.")).toBeTruthy();
  });

  it("deleting asks with the count of projects that ran under it", async () => {
    const { sent } = kits([brandKit({ id: 9, name: "Loud", projects_count: 2 })], { delete_brand_kit: ok({ deleted: true }) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Delete Loud" }));
    const dialog = screen.getByRole("alertdialog");
    expect(within(dialog).getByText("2 projects ran under it. They keep the look they were made with \u2014 only the kit goes.")).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await settle();
    expect(sent("delete_brand_kit")).toEqual([{ kit: 9 }]);
  });

  it("a card shows a chip for each colour set, and a preview only with a caption style", async () => {
    kits([brandKit({ id: 1, name: "Plain" }), brandKit({ id: 2, name: "Styled", caption_style: "clean", highlight: "#ffffff" })]);
    await settle();
    const [plain, styled] = screen.getAllByTestId("kit-card");
    expect(within(plain).queryByTestId("caption-preview")).toBeNull();
    expect(within(styled).getByTestId("caption-preview")).toBeTruthy();
    expect(within(styled).getByText("Highlight")).toBeTruthy();
    expect(within(styled).queryByText("Outline")).toBeNull();
  });
});
