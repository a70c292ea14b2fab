// Giving this clip's caption look to every other clip of its project.
import { encodeLook, type ClipChange } from "../model/change";
import type { Captions } from "../model/view";

export const NONE_CAN_TAKE = "No other clip here can take it: there are none, or none that can be changed here.";
export const MADE_ELSEWHERE =
  "This clip was made on another machine, as the rest of its project was, and their captions are changed there.";
export const EVERY_CLIP_NOTE =
  "Their captions (every clip but this one and its other shapes) take this clip’s template, typeface, colours, capitals, size, spacing, animation and words at a time, replacing any look of their own. Undo in this editor can’t take it back: each clip would have to be changed again by hand. Nothing is rendered or charged until you render them.";

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

export const askEveryClip = (n: number): string => plural(n, `Use this look on ${n} other clip?`, `Use this look on ${n} other clips?`);
export const confirmEveryClip = (n: number): string => plural(n, `Use on ${n} clip`, `Use on ${n} clips`);

/** What the panel says once the look was given for real. */
export function givenTo(n: number): string {
  if (n <= 0) return NONE_CAN_TAKE;
  return n === 1 ? "Given to 1 other clip. Render it to see the look." : `Given to ${n} other clips. Render them to see the look.`;
}

/** The change every other clip takes: the template when the clip has one, and the look as it is kept. */
export function everyClipChange(captions: Pick<Captions, "style" | "look">): ClipChange {
  const change: ClipChange = { caption_look: encodeLook(captions.look) };
  if (captions.style) change.caption_style = captions.style;
  return change;
}

export const KIT_NAME_DEFAULT = "My captions";
export const KIT_NAME_MOST = 60;
export const KIT_DIALOG_TITLE = "Save this look as a brand kit";
export const KIT_DIALOG_TEXT =
  "Its template, colours, capitals and size, under a name of its own, for the Brand panel to offer every clip after this one.";
export const KIT_NOTE =
  "A brand kit keeps the template, colours, capitals and size. A typeface or spacing of the look’s own, how captions arrive and how many words show at once stay with this clip.";
export const savedAsKit = (name: string): string => `Saved as “${name}”. The Brand panel offers it now.`;

/** The kit a look is kept as: a new kit, no logo and no music; an outline of "none" is no outline. */
export interface LookAsKit {
  kitId: null;
  name: string;
  captionStyle: string | null;
  text: string | null;
  highlight: string | null;
  outline: string | null;
  uppercase: boolean | null;
  scale: number | null;
}

export function lookAsKit(name: string, captions: Pick<Captions, "style" | "look">): LookAsKit {
  const { look } = captions;
  return {
    kitId: null,
    name: name.trim().slice(0, KIT_NAME_MOST),
    captionStyle: captions.style ?? null,
    text: look.textColor,
    highlight: look.highlightColor,
    outline: look.outlineColor === "none" ? null : look.outlineColor,
    uppercase: look.uppercase,
    scale: look.scale,
  };
}
