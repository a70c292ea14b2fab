import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, CAPABILITIES, deferred, fails, ok, setupStatus } from "../testing/answers";
import { fakeHost, removeHost } from "../testing/fake_host";
import { Root } from "./root";

function addStartup() {
  const element = document.createElement("div");
  element.id = "startup";
  element.innerHTML =
    '<p data-startup-status role="status">Starting up</p><p data-startup-advice hidden>Close TolvoClip and open it again.</p>';
  document.body.append(element);
}

beforeEach(addStartup);
afterEach(() => {
  cleanup();
  removeHost();
  document.getElementById("startup")?.remove();
});

const settle = () => act(async () => {});
const startup = () => document.getElementById("startup");
const shown = () => ({
  setup: screen.queryByTestId("setup-screen") !== null,
  shell: screen.queryByTestId("main-shell") !== null,
});

it("a failure to read the capabilities is told on the start-up screen, and nothing else shows", async () => {
  const host = fakeHost(answering({ desktop_capabilities: fails("the app lost track of its queue") }));
  const { container } = render(<Root />);
  await settle();
  expect(startup()!.dataset.state).toBe("failed");
  const status = startup()!.querySelector("[data-startup-status]")!;
  expect([status.getAttribute("role"), status.textContent]).toEqual(["alert", "the app lost track of its queue"]);
  expect(startup()!.querySelector("[data-startup-advice]")!.hasAttribute("hidden")).toBe(false);
  expect(container.innerHTML).toBe("");
  expect(host.sent.some((s) => s.cmd === "offline_setup_status")).toBe(false);
});

it("the start-up screen stays until the first setup status is there", async () => {
  const status = deferred();
  fakeHost(answering({ desktop_capabilities: ok(CAPABILITIES), offline_setup_status: status.handler }));
  render(<Root />);
  await settle();
  // Held: once taken down, the element leaves the page after its fade.
  const element = startup()!;
  expect(element.dataset.state).toBeUndefined();
  expect(element.textContent).toContain("Starting up");
  await act(async () => status.answer(setupStatus(true)));
  expect(element.dataset.state).toBe("done");
});

it.each([
  ["models present: the main shell, never the setup screen", ok(setupStatus(true)), { setup: false, shell: true }, null],
  ["models missing: the setup screen", ok(setupStatus(false)), { setup: true, shell: false }, null],
  ["status unreadable: the setup screen under the error", fails("the background task failed"), { setup: true, shell: false }, "the background task failed"],
])("%s", async (_, status, expected, alert) => {
  fakeHost(answering({ desktop_capabilities: ok(CAPABILITIES), offline_setup_status: status }));
  render(<Root />);
  await settle();
  expect(shown()).toEqual(expected);
  const alerts = screen.queryAllByRole("alert").filter((a) => a.classList.contains("root-alert"));
  expect(alerts.map((a) => a.textContent)).toEqual(alert ? [alert] : []);
});

it("the setup screen stays after the models are installed, until the user browses projects", async () => {
  let ready = false;
  fakeHost(
    answering({
      desktop_capabilities: ok(CAPABILITIES),
      offline_setup_status: () => ({ value: setupStatus(ready) }),
      offline_install_models: () => {
        ready = true;
        return { value: null };
      },
    }),
  );
  render(<Root />);
  await settle();
  fireEvent.click(screen.getByTestId("setup-install"));
  await settle();
  expect(screen.getByTestId("setup-install").textContent).toBe("Components verified");
  expect(shown()).toEqual({ setup: true, shell: false });
  fireEvent.click(screen.getByTestId("setup-browse"));
  await settle();
  expect(shown()).toEqual({ setup: false, shell: true });
});

it("an update installed from the setup screen is offered for a restart in the main shell", async () => {
  vi.spyOn(window, "confirm").mockReturnValue(true);
  fakeHost(
    answering({
      desktop_capabilities: ok(CAPABILITIES),
      offline_setup_status: ok(setupStatus(false)),
      offline_update: (args) => ({ value: { available: true, installed: args.install === true, notes: null, version: "1.2.0" } }),
    }),
  );
  render(<Root />);
  await settle();
  fireEvent.click(screen.getByTestId("setup-update"));
  await settle();
  fireEvent.click(screen.getByTestId("setup-browse"));
  await settle();
  expect(screen.getByTestId("update-banner").textContent).toContain("TolvoClip 1.2.0 is installed.");
  expect(screen.getByRole("button", { name: "Restart now" })).toBeTruthy();
});
