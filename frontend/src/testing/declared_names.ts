// Comparing the named texts a back-end header declares with the page's own list of them.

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
