// The commands in catalogue order.
import { general } from "./general";
import { playback } from "./playback";
import type { EditorCommand } from "./types";

export const CATALOGUE: readonly EditorCommand[] = [...general, ...playback];

const BY_ID = new Map(CATALOGUE.map((c) => [c.id, c]));

export const commandById = (id: string): EditorCommand | undefined => BY_ID.get(id);
