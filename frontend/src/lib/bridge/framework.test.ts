import { afterEach, describe, expect, it } from "vitest";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { app_version, confirm_dialog, open_dialog, open_url, pickOne, wireButtons, type ConfirmOptions } from "./framework";

afterEach(removeHost);

describe("confirm_dialog", () => {
  it.each<[string, string | ConfirmOptions | undefined, string, Record<string, unknown>, boolean]>([
    ["no labels, OK", undefined, "Ok", { buttons: "OkCancel" }, true],
    ["no labels, Cancel", undefined, "Cancel", { buttons: "OkCancel" }, false],
    ["a title text", "Delete project", "Ok", { title: "Delete project", buttons: "OkCancel" }, true],
    ["an OK label", { okLabel: "Delete" }, "Delete", { buttons: { OkCancelCustom: ["Delete", "Cancel"] } }, true],
    ["an OK label, the preset's OK text", { okLabel: "Delete" }, "Ok", { buttons: { OkCancelCustom: ["Delete", "Cancel"] } }, false],
    ["a cancel label only", { cancelLabel: "Keep" }, "Ok", { buttons: { OkCancelCustom: ["Ok", "Keep"] } }, true],
    [
      "both labels, kind and title",
      { title: "Stop?", kind: "warning", okLabel: "Stop", cancelLabel: "Keep going" },
      "Keep going",
      { title: "Stop?", kind: "warning", buttons: { OkCancelCustom: ["Stop", "Keep going"] } },
      false,
    ],
  ])("%s", async (_, options, pressed, sent, answer) => {
    const host = fakeHost(() => ({ value: pressed }));
    await expect(confirm_dialog("Are you sure?", options)).resolves.toBe(answer);
    expect(host.only()).toEqual({ cmd: "framework:message_dialog", args: { message: "Are you sure?", ...sent } });
  });
});

it.each([
  ["OkCancel", "OkCancel"],
  [{ ok: "Go", cancel: "Back" }, { OkCancelCustom: ["Go", "Back"] }],
  [{ yes: "Save", no: "Discard", cancel: "Cancel" }, { YesNoCancelCustom: ["Save", "Discard", "Cancel"] }],
  [{ ok: "Got it" }, { OkCustom: "Got it" }],
] as const)("message dialog buttons %j are sent as %j", (buttons, wire) => {
  expect(wireButtons(buttons)).toEqual(wire);
});

describe("framework calls", () => {
  it("sends the open dialog's options and answers null when cancelled", async () => {
    const host = fakeHost(() => ({ value: null }));
    const options = { multiple: false, directory: true, title: "Choose a folder" };
    await expect(open_dialog(options)).resolves.toBeNull();
    expect(host.only()).toEqual({ cmd: "framework:open_dialog", args: { options } });
  });

  it.each([
    ["a path", "/a/b.txt", "/a/b.txt"],
    ["a list of paths", ["/a/b.txt", "/a/c.txt"], "/a/b.txt"],
    ["a cancelled dialog", null, null],
    ["an empty path", "", null],
  ])("picks one item from %s", async (_, answer, path) => {
    const host = fakeHost(() => ({ value: answer }));
    await expect(pickOne({ directory: true, title: "Choose" })).resolves.toBe(path);
    expect(host.only()).toEqual({
      cmd: "framework:open_dialog",
      args: { options: { directory: true, title: "Choose", multiple: false } },
    });
  });

  it.each([
    [undefined, { url: "https://example.org/support" }],
    ["firefox", { url: "https://example.org/support", with: "firefox" }],
  ])("opens a link in browser %s", async (browser, args) => {
    const host = fakeHost();
    await open_url("https://example.org/support", browser);
    expect(host.only()).toEqual({ cmd: "framework:open_url", args });
  });

  it("asks for the version with an empty object", async () => {
    const host = fakeHost(() => ({ value: "1.0.4" }));
    await expect(app_version()).resolves.toBe("1.0.4");
    expect(host.only()).toEqual({ cmd: "framework:app_version", args: {} });
  });
});
