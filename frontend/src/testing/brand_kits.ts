// A brand kit as the store answers it, every field at its default unless given.
import type { BrandKit } from "../lib/types";

export function brandKit(extra: Partial<BrandKit> = {}): BrandKit {
  return {
    id: 3,
    name: "Studio",
    is_default: false,
    caption_style: null,
    highlight: null,
    text: null,
    outline: null,
    uppercase: null,
    scale: null,
    logo_uuid: null,
    logo_name: null,
    logo_url: null,
    logo_corner: "top_right",
    logo_scale: 0.12,
    logo_opacity: 1,
    music_uuid: null,
    music_name: null,
    music_gain: -18,
    ducking: true,
    hook_card: false,
    hook_seconds: 2,
    projects_count: 0,
    has_music: false,
    ...extra,
  };
}
