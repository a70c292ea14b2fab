import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactElement } from "react";
import { ChoiceSelect, FormRow, RangeRow, SelectRow, SwitchRow, TextRow } from "./form_rows";

afterEach(cleanup);

/** The text of the elements an element's aria-describedby names, in order. */
function description(element: Element): string {
  const ids = (element.getAttribute("aria-describedby") ?? "").split(" ").filter(Boolean);
  return ids.map((id) => document.getElementById(id)?.textContent ?? `(no #${id})`).join(" ");
}

const CHOICES = [
  { value: "a", label: "First" },
  { value: "b", label: "Second" },
];

interface Kind {
  kind: string;
  /** The row, labelled "Field", with what it says and its change handler. */
  row: (say: { hint?: string; error?: string }, changed: (value: unknown) => void) => ReactElement;
  /** Its role, where the control has one, and the type of input it is. */
  role: string | null;
  type: string;
  change: (control: HTMLElement) => void;
  sent: unknown;
}

const KINDS: Kind[] = [
  {
    kind: "text",
    row: (say, changed) => <TextRow label="Field" {...say} value="" testid="c" onChange={changed} />,
    role: "textbox",
    type: "text",
    change: (c) => fireEvent.change(c, { target: { value: "Studio" } }),
    sent: "Studio",
  },
  {
    kind: "text of several lines",
    row: (say, changed) => <TextRow label="Field" {...say} lines={3} value="" testid="c" onChange={changed} />,
    role: "textbox",
    type: "textarea",
    change: (c) => fireEvent.change(c, { target: { value: "two\nlines" } }),
    sent: "two\nlines",
  },
  {
    kind: "number",
    row: (say, changed) => (
      <FormRow label="Field" {...say}>
        {(field) => <input {...field} type="number" className="input" defaultValue="" onChange={(e) => changed(Number(e.target.value))} />}
      </FormRow>
    ),
    role: "spinbutton",
    type: "number",
    change: (c) => fireEvent.change(c, { target: { value: "12" } }),
    sent: 12,
  },
  {
    kind: "colour",
    row: (say, changed) => (
      <FormRow label="Field" {...say} side>
        {(field) => <input {...field} type="color" defaultValue="#000000" onChange={(e) => changed(e.target.value)} />}
      </FormRow>
    ),
    role: null,
    type: "color",
    change: (c) => fireEvent.change(c, { target: { value: "#12ab34" } }),
    sent: "#12ab34",
  },
  {
    kind: "select",
    row: (say, changed) => <SelectRow label="Field" {...say} value="a" choices={CHOICES} testid="c" onChange={changed} />,
    role: "combobox",
    type: "select-one",
    change: (c) => fireEvent.change(c, { target: { value: "b" } }),
    sent: "b",
  },
  {
    kind: "select with a choice of none",
    row: (say, changed) => <SelectRow label="Field" {...say} side none="No preference" value="a" choices={CHOICES} testid="c" onChange={changed} />,
    role: "combobox",
    type: "select-one",
    change: (c) => fireEvent.change(c, { target: { value: "" } }),
    sent: null,
  },
  {
    kind: "range",
    row: (say, changed) => <RangeRow label="Field" {...say} side min={0} max={1} step={0.1} value={0.2} shown="20%" testid="c" onChange={changed} />,
    role: "slider",
    type: "range",
    change: (c) => fireEvent.change(c, { target: { value: "0.5" } }),
    sent: 0.5,
  },
];

const SAYING: { what: string; say: { hint?: string; error?: string }; described: string }[] = [
  { what: "nothing more", say: {}, described: "" },
  { what: "a hint", say: { hint: "What it is for." }, described: "What it is for." },
  { what: "an error", say: { error: "That will not do." }, described: "That will not do." },
  { what: "a hint and an error", say: { hint: "What it is for.", error: "That will not do." }, described: "What it is for. That will not do." },
];

describe("a form row", () => {
  describe.each(KINDS)("of $kind", ({ row, role, type, change, sent }) => {
    it.each(SAYING)("with $what: its label names the control, what it says describes it", ({ say, described }) => {
      const changed = vi.fn();
      render(row(say, changed));
      const control = screen.getByLabelText("Field");
      expect((control as HTMLInputElement).type).toBe(type);
      expect(description(control)).toBe(described);
      expect(control.getAttribute("aria-invalid")).toBe(say.error ? "true" : null);
      if (role) expect(screen.getByRole(role, { name: "Field", description: described || undefined })).toBe(control);
      if (say.error) expect(screen.getByRole("status").textContent).toBe(say.error);
      else expect(screen.queryByRole("status")).toBeNull();
      change(control);
      expect(changed).toHaveBeenCalledWith(sent);
    });
  });

  it("each row's ids are its own, so two rows with one label text stay apart", () => {
    render(
      <>
        <TextRow label="Field" hint="One" value="" testid="one" onChange={() => {}} />
        <TextRow label="Field" hint="Two" value="" testid="two" onChange={() => {}} />
      </>,
    );
    const [one, two] = screen.getAllByLabelText("Field");
    expect([one.dataset.testid, description(one)]).toEqual(["one", "One"]);
    expect([two.dataset.testid, description(two)]).toEqual(["two", "Two"]);
  });

  it("of a switch: its label names it, its hint describes it, and pressing it says the other state", () => {
    const changed = vi.fn();
    const { rerender } = render(<SwitchRow label="Default" hint="For every new project" checked={false} testid="s" onChange={changed} />);
    const control = screen.getByRole("switch", { name: "Default", description: "For every new project" });
    expect(control.getAttribute("aria-checked")).toBe("false");
    fireEvent.click(control);
    expect(changed).toHaveBeenLastCalledWith(true);
    rerender(<SwitchRow label="Default" hint="For every new project" checked testid="s" onChange={changed} />);
    fireEvent.click(screen.getByText("Default"));
    expect(changed).toHaveBeenLastCalledWith(false);
  });

  it("of several controls: the label names them as a group, the error describes it, each control keeps its own name", () => {
    const source = vi.fn();
    render(
      <FormRow label="Outline" error="Too close to the text." side group testid="outline">
        <input type="color" aria-label="Outline colour" defaultValue="#000000" />
        <ChoiceSelect label="Where the outline comes from" none="Style's own" value={null} choices={[{ value: "own", label: "#000000" }]} onChange={source} />
      </FormRow>,
    );
    const group = screen.getByRole("group", { name: "Outline", description: "Too close to the text." });
    expect(group.closest('[data-testid="outline"]')).not.toBeNull();
    expect(screen.getByLabelText("Outline colour").closest('[role="group"]')).toBe(group);
    fireEvent.change(screen.getByRole("combobox", { name: "Where the outline comes from" }), { target: { value: "own" } });
    expect(source).toHaveBeenCalledWith("own");
    expect(screen.queryByText("Outline", { selector: "label" })).toBeNull();
  });
});

describe("a list of choices", () => {
  it("with none: the first choice stands for no value, and no value shows it", () => {
    const changed = vi.fn();
    render(<ChoiceSelect label="Kit" none="Leave to the project form" value={null} choices={CHOICES} onChange={changed} />);
    const select = screen.getByRole("combobox", { name: "Kit" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual(["Leave to the project form", "First", "Second"]);
    expect(select.selectedOptions[0].text).toBe("Leave to the project form");
    fireEvent.change(select, { target: { value: "a" } });
    fireEvent.change(select, { target: { value: "" } });
    expect(changed.mock.calls).toEqual([["a"], [null]]);
  });

  it("without none: only the choices, the value chosen", () => {
    render(<ChoiceSelect label="Corner" value="b" choices={CHOICES} onChange={() => {}} />);
    const select = screen.getByRole("combobox", { name: "Corner" }) as HTMLSelectElement;
    expect([...select.options].map((o) => o.text)).toEqual(["First", "Second"]);
    expect(select.value).toBe("b");
  });
});
