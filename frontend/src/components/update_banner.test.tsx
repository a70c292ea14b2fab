import { afterEach, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, fails, ok, type Handler } from "../testing/answers";
import { fakeHost, removeHost } from "../testing/fake_host";
import { ToastLayer } from "../lib/toasts";
import { UpdateChecker } from "../lib/update_checker";
import { UpdateBanner } from "./update_banner";

afterEach(() => {
  cleanup();
  removeHost();
});

const OFFER = { available: true, installed: false, notes: "Faster captions\nFewer crashes", version: "1.1.0" };

async function banner(check: Handler, install?: Handler, running = false) {
  fakeHost(
    answering({
      "framework:app_version": ok("1.0.4"),
      offline_update: (args) => (args.install ? install!(args) : check(args)),
    }),
  );
  const checker = new UpdateChecker();
  await checker.check();
  const view = render(
    <>
      <UpdateBanner checker={checker} jobRunning={running} />
      <ToastLayer />
    </>,
  );
  await act(async () => {});
  return { checker, view, rerun: (r: boolean) => view.rerender(<><UpdateBanner checker={checker} jobRunning={r} /><ToastLayer /></>) };
}

const text = () => screen.getByRole("status").textContent;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

it("shows nothing when the check fails", async () => {
  await banner(fails("Command offline_update not found"));
  expect(screen.queryByTestId("update-banner")).toBeNull();
});

it("an update found while a job runs waits for the run to finish", async () => {
  const { rerun } = await banner(ok(OFFER), undefined, true);
  expect(screen.getByRole("region", { name: "TolvoClip update" })).toBeTruthy();
  expect(text()).toBe("TolvoClip 1.1.0 is available. It can be installed when your run finishes.");
  expect(button("Install update").disabled).toBe(true);
  rerun(false);
  expect(text()).toBe("TolvoClip 1.1.0 is available. You have 1.0.4.");
  expect(button("Install update").disabled).toBe(false);
});

it("shows the notes on request, keeping their lines, and no button without notes", async () => {
  await banner(ok(OFFER));
  fireEvent.click(button("What's new"));
  expect(document.querySelector(".update-notes")!.textContent).toBe("Faster captions\nFewer crashes");
  cleanup();
  await banner(ok({ ...OFFER, notes: null }));
  expect(screen.queryByRole("button", { name: "What's new" })).toBeNull();
});

it("a failed install shows its sentence unchanged in a toast and offers the update again", async () => {
  await banner(ok(OFFER), fails("Finish or cancel active work before installing an update."));
  await act(async () => fireEvent.click(button("Install update")));
  expect(await screen.findByText("Finish or cancel active work before installing an update.")).toBeTruthy();
  expect(text()).toBe("TolvoClip 1.1.0 is available. You have 1.0.4.");
});

it("an installed update offers a restart, held while a job runs; Later hides it", async () => {
  const { rerun } = await banner(ok(OFFER), ok({ ...OFFER, installed: true }), true);
  rerun(false);
  await act(async () => fireEvent.click(button("Install update")));
  expect(text()).toBe("TolvoClip 1.1.0 is installed. Restart before your next run.");
  rerun(true);
  expect(text()).toBe("TolvoClip 1.1.0 is installed. Restart once your run finishes.");
  expect(button("Restart now").disabled).toBe(true);
  act(() => fireEvent.click(button("Later")));
  expect(screen.queryByTestId("update-banner")).toBeNull();
});
