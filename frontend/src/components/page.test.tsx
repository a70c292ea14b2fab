import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { CardGridLoading, ErrorState, ListLoading, OptionMenu, PageHeader, SettingRow, StatCard } from "./page";

afterEach(cleanup);

describe("StatCard", () => {
  it.each<[number | undefined, boolean | undefined, string | null, string | null]>([
    [undefined, undefined, null, null],
    [0.004, undefined, "No change", null],
    [-0.004, false, "No change", null],
    [0.123, undefined, "up 12%", "good"],
    [-0.126, undefined, "down 13%", "bad"],
    [0.2, false, "up 20%", "bad"],
    [-0.2, false, "down 20%", "good"],
    [0.005, undefined, "up 1%", "good"],
  ])("delta %s (rise good: %s) reads %j, %s", (delta, riseIsGood, text, tone) => {
    const { container } = render(<StatCard label="Clips" value={12} delta={delta} riseIsGood={riseIsGood} />);
    const shown = container.querySelector(".delta");
    if (text === null) return expect(shown).toBeNull();
    const arrow = shown!.querySelector("[aria-label]")?.getAttribute("aria-label");
    expect([arrow, shown!.textContent].filter(Boolean).join(" ")).toBe(text);
    expect(shown!.classList.contains("good")).toBe(tone === "good");
    expect(shown!.classList.contains("bad")).toBe(tone === "bad");
  });
});

describe("ErrorState", () => {
  it("shows the default title and retries", () => {
    const retry = vi.fn();
    render(<ErrorState description="no project with the id 42" retry={retry} />);
    expect(screen.getByRole("alert").textContent).toContain("That did not workno project with the id 42");
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(retry).toHaveBeenCalledOnce();
  });

  it("offers no button without a retry", () => {
    render(<ErrorState title="Could not load" />);
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByRole("alert").textContent).toBe("Could not load");
  });
});

it.each([
  [<ListLoading />, 4],
  [<ListLoading rows={2} />, 2],
  [<CardGridLoading />, 6],
])("loading placeholders %# are announced", (element, count) => {
  render(element);
  expect(screen.getByRole("status", { name: "Loading" }).children).toHaveLength(count);
});

it("the page header's title is the first heading", () => {
  render(<PageHeader title="Projects" eyebrow="Library" description="Everything you made" actions={<button>New</button>} />);
  expect(screen.getAllByRole("heading")[0]).toEqual(screen.getByRole("heading", { level: 1, name: "Projects" }));
});

it("a setting row labels its control when given the control's id", () => {
  render(<SettingRow label="Threads" controlId="threads" control={<input id="threads" />} />);
  expect(screen.getByLabelText("Threads")).toBe(document.getElementById("threads"));
});

describe("OptionMenu", () => {
  const options = [
    { value: "latest", label: "Newest first" },
    { value: "name", label: "Name" },
  ];

  it.each([
    ["name", "Sort: Name"],
    ["unknown", "Sort: Newest first"],
  ])("with value %s shows %j", (value, text) => {
    render(<OptionMenu options={options} value={value} onChange={() => {}} prefix="Sort:" />);
    expect(screen.getByRole("button").textContent).toBe(text);
  });

  it("ticks the current option and reports a choice", async () => {
    const onChange = vi.fn();
    render(<OptionMenu options={options} value="name" onChange={onChange} />);
    fireEvent.keyDown(screen.getByRole("button"), { key: "Enter" });
    const items = await screen.findAllByRole("menuitemradio");
    expect(items.map((i) => i.getAttribute("aria-checked"))).toEqual(["false", "true"]);
    fireEvent.click(items[0]);
    expect(onChange).toHaveBeenCalledWith("latest");
  });
});
