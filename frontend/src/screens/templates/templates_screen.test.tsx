import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { answering, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { showElement } from "../../testing/intersection";
import type { JsonObject, Template } from "../../lib/types";
import { TemplateScreen } from "./template_screen";
import { TemplatesScreen } from "./templates_screen";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});

const template = (id: string, extra: Partial<Template> = {}): Template => ({
  id,
  name: `Template ${id}`,
  description: null,
  category: "social",
  built_in: false,
  options: {},
  included: [],
  ...extra,
});

const COUNTS = { all: 30, social: 20, podcast: 10 };

function gallery(table: Record<string, Handler> = {}, props: { edit?: string; duplicate?: JsonObject } = {}) {
  const host = fakeHost(
    answering({
      list_templates: ({ cursor }) => ({
        value:
          cursor === null
            ? { assets: [template("a", { built_in: true }), template("b")], next_cursor: "2", counts: COUNTS }
            : { assets: [template("c")], next_cursor: null },
      }),
      list_brand_kit_choices: ok({ kits: [{ id: 4, name: "Studio" }] }),
      save_template: ({ fields }) => ({ value: { template: { ...template("new"), ...(fields as JsonObject) } } }),
      ...table,
    }),
  );
  const handlers = { open: vi.fn(), onUse: vi.fn() };
  render(<TemplatesScreen {...props} {...handlers} />);
  return { host, ...handlers, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const tab = (name: RegExp) => screen.getByRole("tab", { name });

describe("the gallery", () => {
  it("keeps the category counts from page to page and while another category loads", async () => {
    const { sent } = gallery();
    await settle();
    expect(tab(/^Social Media/).textContent).toBe("Social Media20");
    showElement(screen.getByTestId("template-sentinel"));
    await settle();
    expect(screen.getAllByTestId("template-card")).toHaveLength(3);
    expect(tab(/^All/).textContent).toBe("All30");
    expect(tab(/^Podcasts/).textContent).toBe("Podcasts10");
    expect(tab(/^Gaming/).textContent).toBe("Gaming0");

    fireEvent.click(tab(/^Podcasts/));
    expect(tab(/^All/).textContent).toBe("All30");
    await settle();
    expect(sent("list_templates").at(-1)).toEqual({ cursor: null, query: "", category: "podcast" });
  });

  it("a built-in template has no delete button; the user's own deletes at once", async () => {
    const { sent } = gallery({ delete_template: ok({ deleted: true }) });
    await settle();
    const [builtIn, yours] = screen.getAllByTestId("template-card");
    expect(within(builtIn).queryByRole("button", { name: /^Delete/ })).toBeNull();
    expect(within(builtIn).queryByText("Yours")).toBeNull();
    expect(within(yours).getByText("Yours")).toBeTruthy();
    fireEvent.click(within(yours).getByRole("button", { name: "Delete Template b" }));
    await settle();
    expect(sent("delete_template")).toEqual([{ template: "b" }]);
  });

  it("using a template hands on its options", async () => {
    const { onUse } = gallery({
      list_templates: ok({ assets: [template("a", { name: "Pods", options: { preset: "podcast" } })], next_cursor: null, counts: COUNTS }),
    });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Use template" }));
    expect(onUse).toHaveBeenCalledWith({ preset: "podcast" });
  });
});

describe("the editor", () => {
  const save = () => fireEvent.click(screen.getByTestId("template-save"));

  it("a duplicate opens as a new template with the copy's decisions, platforms it names beyond ours kept, and is saved as a new one", async () => {
    const copy = template("builtin-1", {
      name: "Podcast clips (copy)",
      built_in: true,
      category: "podcast",
      platforms: ["TikTok", "Reels"],
      options: { preset: "podcast", captions: true },
    });
    const { sent } = gallery({}, { duplicate: copy });
    await settle();
    expect(screen.getByRole("heading", { name: "Create new template" })).toBeTruthy();
    expect((screen.getByTestId("template-name") as HTMLInputElement).value).toBe("Podcast clips (copy)");
    fireEvent.click(screen.getByTestId("template-platforms-LinkedIn"));
    save();
    await settle();
    const [args] = sent("save_template");
    expect(args.template).toBeNull();
    expect(args.fields).toMatchObject({ name: "Podcast clips (copy)", category: "podcast", preset: "podcast", captions: true });
    expect((args.fields as JsonObject).platforms).toEqual(["TikTok", "LinkedIn", "Reels"]);
    expect(screen.queryByTestId("template-editor")).toBeNull();
  });

  it("names each detail by its label, its hint describing it, and leaves a choice to the form as none", async () => {
    const { sent } = gallery();
    await settle();
    fireEvent.click(screen.getByTestId("template-new"));
    const name = screen.getByRole("textbox", { name: "Name", description: "What this template is called." });
    expect(name).toBe(screen.getByTestId("template-name"));
    expect(screen.getByRole("textbox", { name: "Description", description: /^Shown on the card/ })).toBe(screen.getByTestId("template-description"));
    expect(screen.getByRole("combobox", { name: "Category", description: "Which of the gallery\u2019s tabs it is filed under." })).toBe(
      screen.getByTestId("template-category"),
    );
    fireEvent.change(name, { target: { value: "Kitted" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Brand kit" }), { target: { value: "4" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Spoken language" }), { target: { value: "fr" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Spoken language" }), { target: { value: "" } });
    fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "gaming" } });
    save();
    await settle();
    expect(sent("save_template")[0].fields).toMatchObject({ name: "Kitted", brand_kit_id: 4, language: null, category: "gaming" });
  });

  it("no shapes leaves them to the form, no platforms is an empty list", async () => {
    const { sent } = gallery();
    await settle();
    fireEvent.click(screen.getByTestId("template-new"));
    const button = screen.getByTestId("template-save") as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("template-name"), { target: { value: "Mine" } });
    fireEvent.click(screen.getByTestId("template-shapes-9:16"));
    fireEvent.click(screen.getByTestId("template-shapes-9:16"));
    fireEvent.click(screen.getByTestId("template-platforms-TikTok"));
    fireEvent.click(screen.getByTestId("template-platforms-TikTok"));
    save();
    await settle();
    expect(sent("save_template")[0].fields).toMatchObject({ name: "Mine", aspect_ratios: null, platforms: [], preset: null, brand_kit_id: null });
  });

  it("a chosen layout disables the allowed layouts but keeps their ticks", async () => {
    const { sent } = gallery();
    await settle();
    fireEvent.click(screen.getByTestId("template-new"));
    fireEvent.change(screen.getByTestId("template-name"), { target: { value: "Split" } });
    fireEvent.click(screen.getByTestId("template-allowed-grid"));
    fireEvent.click(screen.getByTestId("template-allowed-split_screen"));
    fireEvent.click(screen.getByTestId("template-layout-letterbox"));
    const grid = screen.getByTestId("template-allowed-grid") as HTMLInputElement;
    expect(grid.disabled).toBe(true);
    expect(grid.checked).toBe(true);
    expect(screen.getByText("Used only while the layout is left to the project form.")).toBeTruthy();
    save();
    await settle();
    expect(sent("save_template")[0].fields).toMatchObject({ layout: "letterbox", allowed_layouts: ["split_screen", "grid"] });
  });

  it("a refused save keeps the editor open", async () => {
    gallery({ save_template: () => ({ error: "the site refused this project: Enter a name of at most 120 characters." }) });
    await settle();
    fireEvent.click(screen.getByTestId("template-new"));
    fireEvent.change(screen.getByTestId("template-name"), { target: { value: "x" } });
    save();
    await settle();
    expect(screen.getByTestId("template-editor")).toBeTruthy();
  });

  it("editing loads the template and saves it under its id", async () => {
    const { sent } = gallery({ show_template: ok({ template: template("t9", { name: "Old", options: { pace: "fast" } }), related: [] }) }, { edit: "t9" });
    await settle();
    expect(screen.getByRole("heading", { name: "Edit template" })).toBeTruthy();
    save();
    await settle();
    expect(sent("save_template")[0]).toMatchObject({ template: "t9", fields: { name: "Old", pace: "fast" } });
  });
});

describe("the template page", () => {
  function page(shown: Template) {
    const host = fakeHost(answering({ show_template: ok({ template: shown, related: [template("r1", { built_in: true })] }), delete_template: ok({ deleted: true }) }));
    const handlers = { onBack: vi.fn(), open: vi.fn(), onUse: vi.fn(), onEdit: vi.fn() };
    render(<TemplateScreen id={shown.id} {...handlers} />);
    return { host, ...handlers };
  }

  it("a built-in template shows neither Edit nor Delete, and duplicates itself", async () => {
    const shown = template("b1", { built_in: true, name: "Gaming" });
    const { onEdit } = page(shown);
    await settle();
    expect(screen.queryByTestId("template-edit")).toBeNull();
    expect(screen.queryByTestId("template-delete")).toBeNull();
    fireEvent.click(screen.getByTestId("template-duplicate"));
    expect(onEdit).toHaveBeenCalledWith("b1", shown);
    expect(screen.getByText("More like this")).toBeTruthy();
  });

  it("the user's template is deleted only after asking, then goes back", async () => {
    const { host, onBack } = page(template("u1", { name: "Mine" }));
    await settle();
    fireEvent.click(screen.getByTestId("template-delete"));
    expect(screen.getByText("Delete \u201cMine\u201d?")).toBeTruthy();
    expect(host.sent.some((s) => s.cmd === "delete_template")).toBe(false);
    fireEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(host.sent.filter((s) => s.cmd === "delete_template").map((s) => s.args)).toEqual([{ template: "u1" }]);
    expect(onBack).toHaveBeenCalled();
  });
});
