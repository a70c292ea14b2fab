import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { breakable_path, ToastLayer, toast_failure, toast_success } from "./toasts";

afterEach(cleanup);

it("a toast shows its message, description and action", async () => {
  const open = vi.fn();
  render(<ToastLayer />);
  act(() => toast_success("Interview is ready", { description: "3 clips to review.", action: { label: "Open", onClick: open } }));
  expect(await screen.findByText("Interview is ready")).toBeTruthy();
  expect(screen.getByText("3 clips to review.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Open" }));
  expect(open).toHaveBeenCalledOnce();
});

it("a failed command's toast carries its sentence unchanged", async () => {
  render(<ToastLayer />);
  act(() => toast_failure("the engine refused: no such preset"));
  expect(await screen.findByText("the engine refused: no such preset")).toBeTruthy();
});

it("a path or an address in a toast may wrap after each slash and nowhere else", async () => {
  render(<ToastLayer />);
  const folder = "/home/someone/.local/share/com.tolvoclip.desktop.offline/exports/board-meeting";
  act(() => toast_success("Saved", { description: breakable_path(folder) }));
  const shown = (await screen.findByText(folder)) as HTMLElement;
  expect(shown.querySelectorAll("wbr")).toHaveLength(folder.split("/").length - 1);
  expect([...shown.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual(
    folder.split(/(?<=\/)/),
  );
  act(() => toast_success("Open it", { description: breakable_path("https://example.org/help") }));
  const address = (await screen.findByText("https://example.org/help")) as HTMLElement;
  expect([...address.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual(["https://", "example.org/", "help"]);
});
