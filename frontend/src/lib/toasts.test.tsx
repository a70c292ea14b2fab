import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ToastLayer, toast_failure, toast_success } from "./toasts";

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
