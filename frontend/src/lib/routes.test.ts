import { expect, it } from "vitest";
import { afterCreated, destination, sectionOf, templateEditRoute, type Route, type Target } from "./routes";

it.each<[Target, ReturnType<typeof destination>]>([
  [{ name: "home" }, { route: { name: "home" } }],
  [{ name: "project", id: "p" }, { route: { name: "project", id: "p" } }],
  [{ name: "new-project" }, { route: { name: "new" } }],
  [{ name: "new-project", editing: true }, { route: { name: "edit-recording" } }],
  [{ name: "editor", projectId: "p", rank: 3 }, { route: { name: "editor", id: "p", rank: 3 } }],
  [{ name: "export-settings" }, { route: { name: "exports" } }],
  [{ name: "settings", tab: "account" }, { route: { name: "settings", tab: "account" } }],
  [{ name: "support" }, { external: "/support" }],
  [{ name: "support", id: "a/b?c" }, { external: "/support/a%2Fb%3Fc" }],
  [{ name: "help" }, { external: "/help" }],
])("target %j leads to %j", (target, to) => {
  expect(destination(target)).toEqual(to);
});

it.each<[Route, string]>([
  [{ name: "home" }, "home"],
  [{ name: "new" }, "projects"],
  [{ name: "edit-recording" }, "projects"],
  [{ name: "project", id: "p" }, "projects"],
  [{ name: "editor", id: "p", rank: 1 }, "projects"],
  [{ name: "template", id: "t" }, "templates"],
  [{ name: "settings", tab: "account" }, "settings"],
])("route %j is in section %s", (route, section) => {
  expect(sectionOf(route)).toBe(section);
});

it.each([
  [[{ id: "a" }], { name: "project", id: "a" }],
  [[{ id: "a" }, { id: "b" }, { id: "c" }], { name: "projects" }],
  [[], { name: "projects" }],
])("after creating %j the shell goes to %j", (created, route) => {
  expect(afterCreated(created)).toEqual(route);
});

it.each([
  ["t1", null, { name: "templates", edit: "t1" }],
  ["new", null, null],
  ["t1", { name: "Podcast", options: { preset: "talk" } }, { name: "templates", duplicate: { name: "Podcast (copy)", options: { preset: "talk" } } }],
])("editing template %s (copy %j) leads to %j", (id, copy, route) => {
  expect(templateEditRoute(id, copy)).toEqual(route);
});
