import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { breakablePath, ToastLayer, toastFailure, toastSuccess } from "./toasts";

afterEach(cleanup);

it("a toast shows its message, description and action", async () => {
  const open = vi.fn();
  render(<ToastLayer />);
  act(() => toastSuccess("Interview is ready", { description: "3 clips to review.", action: { label: "Open", onClick: open } }));
  expect(await screen.findByText("Interview is ready")).toBeTruthy();
  expect(screen.getByText("3 clips to review.")).toBeTruthy();
  fireEvent.click(screen.getByRole("button", { name: "Open" }));
  expect(open).toHaveBeenCalledOnce();
  // The action closes the toast; it leaves after its exit, before the page goes away.
  await waitFor(() => expect(screen.queryByText("Interview is ready")).toBeNull());
});

it("a failed command's toast carries its sentence unchanged", async () => {
  render(<ToastLayer />);
  act(() => toastFailure("the engine refused: no such preset"));
  expect(await screen.findByText("the engine refused: no such preset")).toBeTruthy();
});

it("a path or an address in a toast may wrap after each slash and nowhere else", async () => {
  render(<ToastLayer />);
  const folder = "/home/someone/.local/share/com.tolvoclip.desktop.offline/exports/board-meeting";
  act(() => toastSuccess("Saved", { description: breakablePath(folder) }));
  const shown = (await screen.findByText(folder)) as HTMLElement;
  expect(shown.querySelectorAll("wbr")).toHaveLength(folder.split("/").length - 1);
  expect([...shown.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual(
    folder.split(/(?<=\/)/),
  );
  act(() => toastSuccess("Open it", { description: breakablePath("https://example.org/help") }));
  const address = (await screen.findByText("https://example.org/help")) as HTMLElement;
  expect([...address.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual(["https://", "example.org/", "help"]);
});
