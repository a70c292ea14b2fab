import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ActionsMenu } from "./actions_menu";
import { ConfirmDialog } from "./confirm_dialog";
import { SearchBox } from "./search_box";
import { StateBadge } from "./state_badge";
import { Thumbnail } from "./thumbnail";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("SearchBox", () => {
  const typed = (text: string) => fireEvent.change(screen.getByRole("textbox"), { target: { value: text } });

  it("tells the owner once typing has paused for the debounce time", () => {
    vi.useFakeTimers();
    const onChange = vi.fn();
    render(<SearchBox value="" onChange={onChange} label="Search templates" />);
    expect(screen.getByRole("search")).toBeTruthy();
    typed("ke");
    act(() => void vi.advanceTimersByTime(200));
    typed("keynote");
    act(() => void vi.advanceTimersByTime(249));
    expect(onChange).not.toHaveBeenCalled();
    act(() => void vi.advanceTimersByTime(1));
    expect(onChange.mock.calls).toEqual([["keynote"]]);
    expect(screen.getByRole("textbox", { name: "Search templates" })).toBeTruthy();
  });

  it.each([
    ["Escape", (input: HTMLElement) => fireEvent.keyDown(input, { key: "Escape" })],
    ["the clear button", () => fireEvent.click(screen.getByRole("button", { name: "Clear search" }))],
  ])("%s clears the text at once", (_, clear) => {
    const onChange = vi.fn();
    const outer = vi.fn();
    render(
      <div onKeyDown={outer}>
        <SearchBox value="talk" onChange={onChange} />
      </div>,
    );
    const input = screen.getByRole("textbox", { name: "Search…" }) as HTMLInputElement;
    clear(input);
    expect(input.value).toBe("");
    expect(onChange.mock.calls).toEqual([[""]]);
    expect(outer).not.toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Clear search" })).toBeNull();
  });

  it("passes Escape on while empty, and takes a new value from the owner", () => {
    const outer = vi.fn();
    const { rerender } = render(
      <div onKeyDown={outer}>
        <SearchBox value="" onChange={() => {}} placeholder="Search videos…" debounceMs={10} />
      </div>,
    );
    fireEvent.keyDown(screen.getByRole("textbox"), { key: "Escape" });
    expect(outer).toHaveBeenCalledOnce();
    rerender(
      <div onKeyDown={outer}>
        <SearchBox value="podcast" onChange={() => {}} placeholder="Search videos…" debounceMs={10} />
      </div>,
    );
    expect((screen.getByRole("textbox") as HTMLInputElement).value).toBe("podcast");
  });
});

describe("ConfirmDialog", () => {
  function open(onConfirm: () => Promise<unknown>) {
    render(
      <ConfirmDialog
        trigger={<button type="button">Delete project</button>}
        title="Delete this project?"
        description="Its clips go too."
        onConfirm={onConfirm}
      />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete project" }));
  }

  it("runs the action with both buttons held and closes when it succeeds", async () => {
    let finish!: () => void;
    const onConfirm = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    open(onConfirm);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    expect(onConfirm).toHaveBeenCalledOnce();
    expect((screen.getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Cancel" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect(screen.queryByRole("alertdialog")).not.toBeNull();
    await act(async () => finish());
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("stays open with the failure's text when the action fails", async () => {
    open(() => Promise.reject("That project is running. Stop it first."));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Delete" })));
    expect(screen.getByRole("alertdialog").textContent).toContain("That project is running. Stop it first.");
    expect((screen.getByRole("button", { name: "Delete" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});

describe("ActionsMenu", () => {
  it("shows no button when no action is left", () => {
    const { container } = render(<ActionsMenu actions={[{ label: "Retry", onSelect() {}, shown: false }]} />);
    expect(container.innerHTML).toBe("");
  });

  it("lists the shown actions, separated, with a disabled one carrying its hint", async () => {
    const retry = vi.fn();
    render(
      <ActionsMenu
        label="Actions for Talk"
        actions={[
          { label: "Retry", onSelect: retry },
          { label: "Export", onSelect() {}, disabledHint: "Nothing to export yet." },
          { label: "Hidden", onSelect() {}, shown: false },
          { label: "Delete", onSelect() {}, apart: true, destructive: true },
        ]}
      />,
    );
    fireEvent.keyDown(screen.getByRole("button", { name: "Actions for Talk" }), { key: "Enter" });
    const items = await screen.findAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual(["Retry", "Export", "Delete"]);
    expect(items[1].getAttribute("title")).toBe("Nothing to export yet.");
    expect(items[1].hasAttribute("data-disabled")).toBe(true);
    expect(screen.getAllByRole("separator")).toHaveLength(1);
    fireEvent.click(items[0]);
    expect(retry).toHaveBeenCalledOnce();
  });
});

describe("Thumbnail", () => {
  it.each<[string | null, number | null, boolean, string | null]>([
    ["asset://localhost/cover.jpg", 75_000, true, "1:15"],
    [null, 0, false, null],
    ["", 3_725_000, false, "1:02:05"],
  ])("source %j length %s", (src, durationMs, image, length) => {
    const { container } = render(<Thumbnail src={src} durationMs={durationMs} shape="9:16" />);
    expect(container.querySelector("img") !== null).toBe(image);
    expect(container.querySelector("[data-testid=thumbnail-icon]") !== null).toBe(!image);
    expect(container.querySelector(".thumbnail-length")?.textContent ?? null).toBe(length);
    expect(container.querySelector(".thumbnail")!.classList.contains("tall")).toBe(true);
  });

  it("falls back to the icon when the image fails to load", () => {
    const { container } = render(<Thumbnail src="asset://localhost/gone.jpg" badge={<span>New</span>} />);
    fireEvent.error(container.querySelector("img")!);
    expect(container.querySelector("img")).toBeNull();
    expect(screen.getByTestId("thumbnail-icon")).toBeTruthy();
    expect(screen.getByText("New")).toBeTruthy();
  });
});

describe("StateBadge", () => {
  it.each([
    ["completed", "Completed", "success", false],
    ["fetch_failed", "Could not fetch", "destructive", false],
    ["queued", "Queued", "neutral", false],
    ["transcribing", "Transcribing", "progress", true],
    ["waiting_for_disk", "waiting for disk", "progress", true],
  ])("%s reads %j in the %s tone", (state, label, tone, pulsing) => {
    const { container } = render(<StateBadge state={state} />);
    const badge = container.querySelector(".state-badge")!;
    expect(badge.textContent).toBe(label);
    expect(badge.getAttribute("data-tone")).toBe(tone);
    expect(badge.querySelector(".state-dot") !== null).toBe(pulsing);
  });
});
