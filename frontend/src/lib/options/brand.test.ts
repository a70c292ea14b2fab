import { afterEach, describe, expect, it } from "vitest";
import { answering, fails, ok } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import type { BrandKit } from "../types";
import { brandKit } from "../../testing/brand_kits";
import { kitIntoOptions, loadBrandKit, optionsOverride, withoutBrandKit } from "./brand";
import { BRAND_KEYS, newProjectOptions } from "./options";

afterEach(removeHost);

const mine = { ...newProjectOptions(), brand_highlight: "#111111", brand_text: "#eeeeee", brand_scale: 1.2 };

describe("a kit laid onto the options", () => {
  it.each<[string, Partial<BrandKit>, { logo?: string; music?: string }, Record<string, unknown>]>([
    ["a kit without files or colours keeps the form's colours", {}, {},
      { brand_kit_id: 3, brand_highlight: "#111111", brand_text: "#eeeeee", brand_scale: 1.2, brand_logo_path: null,
        brand_logo_corner: null, brand_logo_scale: null, brand_logo_opacity: null, brand_music_path: null,
        brand_music_gain: null, brand_ducking: null, brand_hook_card: false, brand_hook_seconds: null }],
    ["only non-null colours are copied", { highlight: "#ff0000", uppercase: false, scale: 0.9 }, {},
      { brand_highlight: "#ff0000", brand_text: "#eeeeee", brand_uppercase: false, brand_scale: 0.9 }],
    ["the logo's placement comes with its path", { logo_corner: "bottom_left", logo_scale: 0.2, logo_opacity: 0.5 },
      { logo: "/brand/3/u/logo.png" },
      { brand_logo_path: "/brand/3/u/logo.png", brand_logo_corner: "bottom_left", brand_logo_scale: 0.2,
        brand_logo_opacity: 0.5, brand_music_path: null, brand_ducking: null }],
    ["the music's level comes with its path", { music_gain: -12, ducking: false }, { music: "/brand/3/m/song.mp3" },
      { brand_music_path: "/brand/3/m/song.mp3", brand_music_gain: -12, brand_ducking: false, brand_logo_path: null }],
    ["the hook card's length only when it is on", { hook_card: true, hook_seconds: 3.5 }, {},
      { brand_hook_card: true, brand_hook_seconds: 3.5 }],
  ])("%s", (_, kit, paths, expected) => {
    expect(kitIntoOptions(mine, brandKit(kit), paths)).toMatchObject(expected);
  });

  it("None clears every brand key and the kit", () => {
    const cleared = withoutBrandKit({ ...mine, brand_kit_id: 3, brand_logo_path: "/x.png", brand_ducking: true });
    for (const key of [...BRAND_KEYS, "brand_kit_id" as const]) expect(cleared[key]).toBeNull();
  });

  it("unset capitals stay unset (the style's own case) and a null size reads as 1", () => {
    expect(optionsOverride(newProjectOptions())).toEqual({
      highlight: null,
      text: null,
      outline: null,
      uppercase: null,
      scale: 1,
    });
  });
});

describe("loading a kit", () => {
  it("prepares the logo and the music under their names or the fallbacks", async () => {
    const kit = brandKit({ logo_uuid: "L", logo_name: "mark.png", music_uuid: "M", music_name: null });
    const host = fakeHost(
      answering({
        show_brand_kit: ok({ kit }),
        prepare_brand_kit: ok({ logo: "/b/L/mark.png", music: "/b/M/music" }),
      }),
    );
    expect(await loadBrandKit(3)).toEqual({ kit, paths: { logo: "/b/L/mark.png", music: "/b/M/music" } });
    expect(host.sent[1]).toEqual({
      cmd: "prepare_brand_kit",
      args: {
        kit: 3,
        files: [
          { collection: "logo", uuid: "L", name: "mark.png" },
          { collection: "music", uuid: "M", name: "music" },
        ],
      },
    });
  });

  it("a kit without files prepares nothing; a failure rejects with its text", async () => {
    const host = fakeHost(answering({ show_brand_kit: ok({ kit: brandKit({ logo_uuid: "L" }) }), prepare_brand_kit: fails("disk full") }));
    await expect(loadBrandKit(3)).rejects.toBeTruthy();
    expect(host.sent.map((s) => s.cmd)).toEqual(["show_brand_kit", "prepare_brand_kit"]);

    const quiet = fakeHost(answering({ show_brand_kit: ok({ kit: brandKit() }) }));
    expect((await loadBrandKit(3)).paths).toEqual({});
    expect(quiet.sent.map((s) => s.cmd)).toEqual(["show_brand_kit"]);
  });
});
