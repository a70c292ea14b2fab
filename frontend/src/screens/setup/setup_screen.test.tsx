import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, deferred, fails, MODELS, ok, setupStatus } from "../../testing/answers";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import { UpdateChecker } from "../../lib/update_checker";
import type { ModelDownloadEvent } from "../../lib/types";
import { stepBar, stepLine, type StepState } from "./model_step";
import { SetupScreen, UPDATE_QUESTION } from "./setup_screen";
import { EVENTS } from "../../lib/events";

afterEach(() => {
  cleanup();
  removeHost();
});

const MB = 1024 * 1024;
const settle = () => act(async () => {});
const installButton = () => screen.getByTestId("setup-install");

function show(table: Parameters<typeof answering>[0]) {
  const host = fakeHost(answering({ "framework:app_version": ok("1.0.4"), ...table }));
  const checker = new UpdateChecker();
  const onBrowse = vi.fn();
  render(<SetupScreen checker={checker} onBrowse={onBrowse} />);
  return { host, checker, onBrowse, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd) };
}

describe("the model step's progress", () => {
  const installing = (progress: ModelDownloadEvent | null): StepState => ({
    status: setupStatus(false),
    unreadable: false,
    running: "offline_install_models",
    progress,
  });

  it.each<[string, ModelDownloadEvent, string, number | null]>([
    ["half-way through the second model", { model: MODELS[1], bytes: 12.5 * MB, total: 140 * MB }, "Downloading 2 of 4 · 12.5 MB of 140.0 MB", 12.5 / 140],
    ["a model fully received is verified", { model: MODELS[3], bytes: 140 * MB, total: 140 * MB }, "Verifying 4 of 4 · 140.0 MB of 140.0 MB", null],
    ["no total: the line ends after the size", { model: MODELS[0], bytes: 2 * MB, total: null }, "Downloading 1 of 4 · 2.0 MB", null],
    ["a total of 0 counts as none", { model: MODELS[0], bytes: 2 * MB, total: 0 }, "Downloading 1 of 4 · 2.0 MB", null],
    ["a model the status does not list is at 0", { model: "other.bin", bytes: 512, total: 1024 }, "Downloading 0 of 4 · 512 B of 1.0 KB", 0.5],
  ])("%s", (_, payload, line, fraction) => {
    expect(stepLine(installing(payload))).toBe(line);
    expect(stepBar(installing(payload))).toEqual({ label: "Downloading components", fraction });
  });

  it("checking shows an indeterminate bar and no line, even with an old payload", () => {
    const state: StepState = {
      status: null,
      unreadable: false,
      running: "offline_setup_status",
      progress: { model: MODELS[0], bytes: 1, total: 2 },
    };
    expect(stepBar(state)).toEqual({ label: "Checking components", fraction: null });
    expect(stepLine(state)).toBeNull();
  });
});

it("installs the models with live progress and stays on the setup screen once verified", async () => {
  const install = deferred();
  let ready = false;
  const { sent, onBrowse } = show({
    offline_setup_status: () => ({ value: setupStatus(ready) }),
    offline_install_models: install.handler,
  });
  await settle();
  expect(installButton().textContent).toBe("Install components");
  expect(screen.getByText("Version 1.0.4")).toBeTruthy();
  expect(screen.queryByRole("button", { name: "Continue" })).toBeNull();

  fireEvent.click(installButton());
  fireEvent.click(installButton());
  await settle();
  expect(sent("offline_install_models")).toEqual([{ cmd: "offline_install_models", args: {} }]);
  expect(installButton().textContent).toBe("Downloading components…");
  expect(installButton().getAttribute("aria-disabled")).toBe("true");

  act(() => hostEmit(EVENTS.offlineDownload, { bytes: 6 * MB, model: MODELS[1], total: 24 * MB }));
  expect(screen.getByTestId("setup-progress-text").textContent).toBe("Downloading 2 of 4 · 6.0 MB of 24.0 MB");
  expect(screen.getByTestId("setup-progress").getAttribute("aria-valuenow")).toBe("25");
  act(() => hostEmit(EVENTS.offlineDownload, { bytes: 24 * MB, model: MODELS[1], total: 24 * MB }));
  expect(screen.getByTestId("setup-progress-text").textContent).toBe("Verifying 2 of 4 · 24.0 MB of 24.0 MB");
  expect(screen.getByTestId("setup-progress").hasAttribute("aria-valuenow")).toBe(false);

  ready = true;
  await act(async () => install.answer(null));
  expect(sent("offline_setup_status")).toHaveLength(2);
  expect(installButton().textContent).toBe("Components verified");
  expect(screen.queryByTestId("setup-progress")).toBeNull();
  expect(screen.getByText("Ready to use")).toBeTruthy();
  expect(onBrowse).not.toHaveBeenCalled();
  // Once the models are in, the way on is a button of its own.
  fireEvent.click(screen.getByRole("button", { name: "Continue" }));
  expect(onBrowse).toHaveBeenCalledOnce();
});

it.each([
  ["Model installation is already running."],
  ["Model checksum verification failed. Resume setup to repair it."],
])("a failed install shows %j and offers the install again", async (text) => {
  show({ offline_setup_status: ok(setupStatus(false)), offline_install_models: fails(text) });
  await settle();
  fireEvent.click(installButton());
  await settle();
  expect(screen.getByTestId("setup-note").textContent).toBe(text);
  expect(installButton().textContent).toBe("Install components");
  expect(installButton().hasAttribute("aria-disabled")).toBe(false);
});

it("a status that could not be read is read again from the button", async () => {
  let fail = true;
  const { sent } = show({
    offline_setup_status: () => (fail ? { error: "the background task failed" } : { value: setupStatus(true) }),
  });
  await settle();
  expect(screen.getByTestId("setup-note").textContent).toBe("the background task failed");
  expect(installButton().textContent).toBe("Check components again");
  fail = false;
  fireEvent.click(installButton());
  await settle();
  expect(sent("offline_install_models")).toHaveLength(0);
  expect(installButton().textContent).toBe("Components verified");
  expect(screen.queryByTestId("setup-note")).toBeNull();
});

describe("the update row", () => {
  it("asks first, and sends nothing when the user declines", async () => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(false);
    const { sent } = show({ offline_setup_status: ok(setupStatus(true)) });
    await settle();
    fireEvent.click(screen.getByTestId("setup-update"));
    await settle();
    expect(confirm).toHaveBeenCalledWith(UPDATE_QUESTION);
    expect(sent("offline_update")).toHaveLength(0);
  });

  it.each<[string, Parameters<typeof answering>[0][string] | undefined, string, string | null]>([
    ["a missing command shows its sentence", undefined, "Command offline_update not found", null],
    ["a refusal shows its sentence", fails("Finish active work before installing an update."), "Finish active work before installing an update.", null],
    ["nothing newer", ok({ available: false }), "Your installed version is up to date.", null],
    ["offered but not installed", ok({ available: true, installed: false, notes: null, version: "1.1.0" }), "Version 1.1.0 is available.", null],
    ["installed", ok({ available: true, installed: true, notes: null, version: "1.1.0" }), "Version 1.1.0 installed. Restart TolvoClip to use the update.", "1.1.0"],
  ])("%s", async (_, handler, note, installed) => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    const { sent, checker } = show({
      offline_setup_status: ok(setupStatus(true)),
      ...(handler ? { offline_update: handler } : {}),
    });
    await settle();
    fireEvent.click(screen.getByTestId("setup-update"));
    await settle();
    expect(sent("offline_update")).toEqual([{ cmd: "offline_update", args: { install: true } }]);
    expect(screen.getByTestId("setup-update-note").textContent).toBe(note);
    expect(checker.offer).toEqual(installed ? { phase: "installed", version: installed } : null);
  });
});
