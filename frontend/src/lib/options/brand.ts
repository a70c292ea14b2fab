// Copying a brand kit into a project's options, and the caption override the options make.
import { prepare_brand_kit, show_brand_kit } from "../commands";
import type { BrandFile, BrandKit, PreparedBrandFiles } from "../types";
import type { BrandOverride } from "./looks";
import { noBrand, type ProjectOptions } from "./options";

/** The caption override a project's options make; null capitals and size read as off and 1. */
export function optionsOverride(
  options: Pick<ProjectOptions, "brand_highlight" | "brand_text" | "brand_outline" | "brand_uppercase" | "brand_scale">,
): BrandOverride {
  return {
    highlight: options.brand_highlight,
    text: options.brand_text,
    outline: options.brand_outline,
    uppercase: options.brand_uppercase ?? null,
    scale: options.brand_scale ?? 1,
  };
}

/** The options with every brand key and the kit cleared. */
export function withoutBrandKit(options: ProjectOptions): ProjectOptions {
  return { ...options, ...noBrand() };
}

/** The kit's stored files to copy out for a run. */
export function kitFiles(kit: BrandKit): BrandFile[] {
  const files: BrandFile[] = [];
  if (kit.logo_uuid) files.push({ collection: "logo", uuid: kit.logo_uuid, name: kit.logo_name || "watermark" });
  if (kit.music_uuid) files.push({ collection: "music", uuid: kit.music_uuid, name: kit.music_name || "music" });
  return files;
}

/** The kit laid onto the options, given the local paths of its prepared files. */
export function kitIntoOptions(
  options: ProjectOptions,
  kit: BrandKit,
  paths: { logo?: string | null; music?: string | null },
): ProjectOptions {
  const logo = typeof paths.logo === "string" && paths.logo !== "" ? paths.logo : null;
  const music = typeof paths.music === "string" && paths.music !== "" ? paths.music : null;
  const next: ProjectOptions = {
    ...options,
    brand_kit_id: kit.id,
    brand_logo_path: logo,
    brand_logo_corner: logo ? (kit.logo_corner ?? null) : null,
    brand_logo_scale: logo ? (kit.logo_scale ?? null) : null,
    brand_logo_opacity: logo ? (kit.logo_opacity ?? null) : null,
    brand_music_path: music,
    brand_music_gain: music ? (kit.music_gain ?? null) : null,
    brand_ducking: music ? (kit.ducking ?? null) : null,
    brand_hook_card: kit.hook_card ?? null,
    brand_hook_seconds: kit.hook_card ? (kit.hook_seconds ?? null) : null,
  };
  if (kit.highlight != null) next.brand_highlight = kit.highlight;
  if (kit.text != null) next.brand_text = kit.text;
  if (kit.outline != null) next.brand_outline = kit.outline;
  if (kit.uppercase != null) next.brand_uppercase = kit.uppercase;
  if (kit.scale != null) next.brand_scale = kit.scale;
  return next;
}

export interface LoadedKit {
  kit: BrandKit;
  paths: PreparedBrandFiles;
}

/** Fetches a kit and copies its files out; rejects with the first failure. */
export async function loadBrandKit(id: number): Promise<LoadedKit> {
  const { kit } = await show_brand_kit(id);
  const files = kitFiles(kit);
  const paths = files.length > 0 ? await prepare_brand_kit(kit.id, files) : {};
  return { kit, paths: paths ?? {} };
}
