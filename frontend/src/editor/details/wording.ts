// The clip's wording: hashtags as typed and as shown, and the change that sets all three fields.
import type { EditAction } from "../model/actions";
import type { ClipFacts } from "../model/view";

/** Tags from the field's text: split on spaces and commas, leading "#" taken off, empty ones dropped. */
export function parseHashtags(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((tag) => tag.replace(/^#+/, ""))
    .filter((tag) => tag !== "");
}

export const showHashtags = (tags: readonly string[]): string => tags.map((tag) => `#${tag}`).join(" ");

/** A blank field means none. */
const orNull = (text: string | null): string | null => (text === null || text.trim() === "" ? null : text.trim());

/** The wording change with the given fields replaced and the others as they are. */
export function wording(
  clip: Pick<ClipFacts, "title" | "description" | "hashtags">,
  changed: { title?: string | null; description?: string | null; hashtags?: string[] },
): Extract<EditAction, { kind: "wording" }> {
  return {
    kind: "wording",
    title: "title" in changed ? orNull(changed.title ?? null) : clip.title,
    description: "description" in changed ? orNull(changed.description ?? null) : clip.description,
    hashtags: changed.hashtags ?? clip.hashtags,
  };
}
