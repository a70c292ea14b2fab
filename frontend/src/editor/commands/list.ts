// The commands in catalogue order.
import { canvas } from "./canvas";
import { captions } from "./captions";
import { cropPans } from "./crop_pan";
import { edit } from "./edit";
import { follow } from "./follow";
import { framing } from "./framing";
import { framingTools } from "./framing_tools";
import { general } from "./general";
import { markers, range } from "./markers";
import { playback } from "./playback";
import { timeline } from "./timeline";
import type { EditorCommand } from "./types";
import { view } from "./view";

export const CATALOGUE: readonly EditorCommand[] = [
  ...general,
  ...playback,
  ...timeline,
  ...edit,
  ...markers,
  ...range,
  ...captions,
  ...canvas,
  ...cropPans,
  ...framing,
  ...framingTools,
  ...follow,
  ...view,
];

const BY_ID = new Map(CATALOGUE.map((c) => [c.id, c]));

export const commandById = (id: string): EditorCommand | undefined => BY_ID.get(id);
