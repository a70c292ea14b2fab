// The search palette's lookups: projects and clips from the library, then templates.
import { list_templates, search_library } from "../../lib/commands";
import { format_count } from "../../lib/format";
import type { JsonObject } from "../../lib/types";
import type { Target } from "../../lib/routes";

export interface SearchResult {
  id: string;
  kind: "project" | "clip" | "template";
  title: string;
  caption?: string;
  to: Target;
}

export const RESULT_GROUPS: [SearchResult["kind"], string][] = [
  ["project", "Projects"],
  ["clip", "Clips"],
  ["template", "Templates"],
];

const clipsCaption = (n: number) => (n === 0 ? "No clips yet" : format_count(n, "clip"));

/** Runs both lookups one after the other; a failing lookup leaves its results out. */
export async function searchEverything(query: string): Promise<SearchResult[]> {
  const results: SearchResult[] = [];
  try {
    const found = await search_library(query);
    for (const project of found.projects ?? []) {
      results.push({
        id: project.id,
        kind: "project",
        title: project.name,
        caption: clipsCaption(project.clips_count),
        to: { name: "project", id: project.id },
      });
    }
    for (const clip of found.clips ?? []) {
      results.push({
        id: `${clip.project_id}-${clip.rank}`,
        kind: "clip",
        title: clip.title || `Clip ${clip.rank}`,
        caption: clip.project_name,
        to: { name: "editor", projectId: clip.project_id, rank: clip.rank },
      });
    }
  } catch {
    // The library's group stays empty.
  }
  try {
    const page = await list_templates({ query: query.toLowerCase() });
    for (const template of (page.assets as JsonObject[] | undefined) ?? []) {
      const id = String(template.id);
      results.push({
        id,
        kind: "template",
        title: String(template.name ?? ""),
        caption: typeof template.description === "string" ? template.description : undefined,
        to: { name: "template", id },
      });
    }
  } catch {
    // The templates' group stays empty.
  }
  return results;
}
