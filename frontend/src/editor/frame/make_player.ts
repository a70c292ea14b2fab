// The clip's preview player.
import type { EditorView } from "../model/view";
import type { EditorPlatform } from "../context/platform";
import { PreviewPlayer } from "../preview/player";

export function makePlayer(document: EditorView, _platform: EditorPlatform): PreviewPlayer {
  const player = new PreviewPlayer();
  player.replace(document);
  return player;
}
