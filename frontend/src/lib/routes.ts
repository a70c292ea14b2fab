// What the main content shows (a route), what a link asks to open (a target), and how one becomes
// the other.
import type { JsonObject } from "./types";

export type Route =
  | { name: "home" }
  | { name: "projects" }
  | { name: "new"; options?: JsonObject | null }
  | { name: "edit-recording" }
  | { name: "project"; id: string }
  | { name: "editor"; id: string; rank: number }
  | { name: "media" }
  | { name: "templates"; edit?: string; duplicate?: JsonObject }
  | { name: "template"; id: string }
  | { name: "brand" }
  | { name: "exports" }
  | { name: "settings"; tab?: string };

export type Target =
  | { name: "home" }
  | { name: "projects" }
  | { name: "media" }
  | { name: "project"; id: string }
  | { name: "new-project"; editing?: boolean }
  | { name: "editor"; projectId: string; rank: number }
  | { name: "templates" }
  | { name: "template"; id: string }
  | { name: "brand" }
  | { name: "exports" }
  | { name: "export-settings" }
  | { name: "support"; id?: string }
  | { name: "help" }
  | { name: "settings"; tab?: string };

export type Section = "home" | "projects" | "media" | "templates" | "brand" | "exports" | "settings";

/** Where a target leads: a route, or a page of the account site given by its path. */
export type Destination = { route: Route } | { external: string };

export function destination(target: Target): Destination {
  switch (target.name) {
    case "home":
    case "projects":
    case "media":
    case "templates":
    case "brand":
    case "exports":
      return { route: { name: target.name } };
    case "export-settings":
      return { route: { name: "exports" } };
    case "project":
      return { route: { name: "project", id: target.id } };
    case "template":
      return { route: { name: "template", id: target.id } };
    case "new-project":
      return { route: target.editing === true ? { name: "edit-recording" } : { name: "new" } };
    case "editor":
      return { route: { name: "editor", id: target.projectId, rank: target.rank } };
    case "settings":
      return { route: target.tab === undefined ? { name: "settings" } : { name: "settings", tab: target.tab } };
    case "support":
      return { external: target.id === undefined ? "/support" : `/support/${encodeURIComponent(target.id)}` };
    case "help":
      return { external: "/help" };
  }
}

/** The navigation item that is current while a route is shown. */
export function sectionOf(route: Route): Section {
  switch (route.name) {
    case "home":
      return "home";
    case "projects":
    case "new":
    case "edit-recording":
    case "project":
    case "editor":
      return "projects";
    case "media":
      return "media";
    case "templates":
    case "template":
      return "templates";
    case "brand":
      return "brand";
    case "exports":
      return "exports";
    case "settings":
      return "settings";
  }
}

/** Where the shell goes once projects were created: the one project, or the list of them. */
export function afterCreated(projects: { id: string }[]): Route {
  return projects.length === 1 ? { name: "project", id: projects[0].id } : { name: "projects" };
}

/** Where editing a template leads: a copy to finish, an existing template, or nowhere for a new one. */
export function templateEditRoute(id: string, copy?: JsonObject | null): Route | null {
  if (copy) return { name: "templates", duplicate: { ...copy, name: `${String(copy.name ?? "")} (copy)` } };
  return id === "new" ? null : { name: "templates", edit: id };
}
