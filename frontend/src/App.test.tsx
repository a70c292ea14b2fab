import { afterEach, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { fake_host, remove_host } from "./testing/fake_host";
import { App } from "./App";

afterEach(() => {
  cleanup();
  remove_host();
});

const capabilities = {
  edition: "offline",
  local_processing: true,
  max_clips_per_project: null,
  cloud_ai: false,
  account_sync: false,
  media_uploads: false,
  credits: false,
  browse_projects: true,
};

it("shows the edition and version once the app has answered", async () => {
  fake_host(({ cmd }) => ({ value: cmd === "framework:app_version" ? "1.0.4" : capabilities }));
  render(<App />);
  expect(await screen.findByText("Offline Edition \u00b7 Version 1.0.4")).toBeTruthy();
  expect(screen.queryByRole("status")).toBeNull();
});

it("shows a failed command's sentence unchanged and tries again", async () => {
  let fail = true;
  const host = fake_host(({ cmd }) =>
    cmd === "desktop_capabilities" && fail ? { error: "the app lost track of its queue" } : { value: capabilities },
  );
  render(<App />);
  expect((await screen.findByRole("alert")).textContent).toContain("the app lost track of its queue");
  fail = false;
  fireEvent.click(screen.getByRole("button", { name: "Try again" }));
  expect(await screen.findByText(/Offline Edition/)).toBeTruthy();
  expect(host.sent.filter((s) => s.cmd === "desktop_capabilities")).toHaveLength(2);
});
