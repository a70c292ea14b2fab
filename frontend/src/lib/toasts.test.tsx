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

/** The runs of a shown path between its break opportunities (<wbr>), and those of them a hyphen may not break. */
function runs(shown: HTMLElement): { between: string[]; whole: string[] } {
  const between = [""];
  for (const node of shown.childNodes) {
    if (node.nodeName === "WBR") between.push("");
    else between[between.length - 1] += node.textContent ?? "";
  }
  const whole = [...shown.querySelectorAll("span")].filter((s) => s.style.whiteSpace === "nowrap").map((s) => s.textContent ?? "");
  return { between, whole };
}

const pathShown = (path: string) =>
  screen.findByText((_, element) => element?.classList.contains("breakable-path") === true && element.textContent === path) as Promise<HTMLElement>;

it("a path or an address in a toast may wrap after each slash and nowhere else", async () => {
  render(<ToastLayer />);
  const folder = "/home/someone/.local/share/com.tolvoclip.desktop.offline/exports/board-meeting";
  act(() => toastSuccess("Saved", { description: breakablePath(folder) }));
  const shown = await pathShown(folder);
  expect(shown.querySelectorAll("wbr")).toHaveLength(folder.split("/").length - 1);
  expect(runs(shown)).toEqual({ between: folder.split(/(?<=\/)/), whole: ["board-meeting"] });
  // An export's folder, named for its project and its id: the id is never cut at its hyphens.
  const exported = "/home/someone/exports/Garden talk 6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8/";
  act(() => toastSuccess("Exported", { description: breakablePath(exported) }));
  const path = await pathShown(exported);
  expect(runs(path)).toEqual({
    between: ["/", "home/", "someone/", "exports/", "Garden talk 6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8/"],
    whole: ["6f1c2a3b-4d5e-4f60-8172-93a4b5c6d7e8/"],
  });
  act(() => toastSuccess("Open it", { description: breakablePath("https://example.org/help") }));
  const address = (await screen.findByText("https://example.org/help")) as HTMLElement;
  expect([...address.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent)).toEqual(["https://", "example.org/", "help"]);
});
