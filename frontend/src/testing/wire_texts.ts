/// <reference types="vite/client" />
// The texts the back end and the page both speak, named once on each side: the back end's headers of
// named texts as the page's tests read them, and the comparison of one header with the page's list.
const files = import.meta.glob(
  ["../../../src/events/names.hpp", "../../../src/events/payload_keys.hpp", "../../../src/engine/edit_conflict.hpp"],
  { query: "?raw", import: "default", eager: true },
) as Record<string, string>;

/** The text of a back-end header named by its path from the repository's root ("src/…"). */
export function header(path: string): string {
  const found = Object.entries(files).find(([at]) => at.endsWith(`/${path}`));
  if (!found) throw new Error(`${path} is not among the headers read`);
  return found[1];
}

const DECLARATION = /inline\s+constexpr\s+std::string_view\s+k(\w+)\s*=\s*"([^"]*)"\s*;/g;

/** Each named text of a header, its constant's name without the leading k and lower-cased first. */
export function headerNames(text: string): Map<string, string> {
  const names = new Map<string, string>();
  for (const [, name, value] of text.matchAll(DECLARATION)) names.set(name[0].toLowerCase() + name.slice(1), value);
  return names;
}

/** Every way the two lists differ: a name on one side only, or one name for two texts. */
export function differences(back: Map<string, string>, page: Record<string, string>): string[] {
  const out: string[] = [];
  for (const [name, text] of back) {
    if (!(name in page)) out.push(`${name} ("${text}") only in the back end`);
    else if (page[name] !== text) out.push(`${name} is "${text}" in the back end, "${page[name]}" in the page`);
  }
  for (const [name, text] of Object.entries(page)) if (!back.has(name)) out.push(`${name} ("${text}") only in the page`);
  const texts = Object.values(page);
  for (const text of new Set(texts)) if (texts.indexOf(text) !== texts.lastIndexOf(text)) out.push(`"${text}" named twice`);
  return out;
}
