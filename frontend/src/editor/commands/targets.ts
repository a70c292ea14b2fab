// Reading a command target from the element under the pointer or holding the focus.
import type { LaneId } from "../model/timeline/lanes";
import type { EditorState } from "../store/store";
import { selectedIds } from "./context";
import type { CommandTarget } from "./types";

const LANES: readonly string[] = ["video", "broll", "overlay", "text", "captions", "audio", "voiceover", "music", "sfx"];

/** The target an element's data-target-* attributes name, or null. */
export function targetOfElement(element: Element, playheadMs: number): CommandTarget | null {
  const data = (name: string) => element.getAttribute(`data-target-${name}`);
  const kind = data("kind");
  const id = data("id");
  const number = (text: string | null) => (text !== null && /^\d+$/.test(text) ? Number(text) : null);
  const at = Number(data("at"));
  const atMs = Number.isFinite(at) && data("at") !== null ? at : playheadMs;
  switch (kind) {
    case "clip":
    case "overlay":
    case "marker":
    case "layer":
    case "phrase":
      return id ? { kind, id } : null;
    case "items":
      return id ? { kind, ids: id.split(",").filter(Boolean) } : null;
    case "track": {
      const track = data("track");
      return { kind, track: track && LANES.includes(track) ? (track as LaneId) : null };
    }
    case "word": {
      const phrase = number(data("phrase"));
      const word = number(data("word"));
      return phrase !== null && word !== null ? { kind, word: { phrase, word } } : null;
    }
    case "canvas":
    case "none":
    case "selection":
      return { kind };
    case "timeline":
    case "markers":
      return { kind, atMs };
    default:
      return null;
  }
}

/** The nearest target at or above the element, within the root. */
export function targetAt(element: Element | null, root: Element | null, playheadMs: number): CommandTarget | null {
  for (let el = element; el; el = el.parentElement) {
    const target = el.hasAttribute("data-target-kind") ? targetOfElement(el, playheadMs) : null;
    if (target) return target;
    if (el === root) break;
  }
  return null;
}

/** An item that is one of several selected stands for all of them. */
export function widened(target: CommandTarget, state: EditorState): CommandTarget {
  if (!("id" in target)) return target;
  const chosen = selectedIds(state);
  return chosen.length > 1 && chosen.includes(target.id) ? { kind: "items", ids: chosen } : target;
}
