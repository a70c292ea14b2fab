import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { local_file_url } from "../../lib/bridge/bridge";
import { answering, deferred, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { EditorScreen, OPENING, type OpenedClip } from "./editor_screen";

afterEach(() => {
  cleanup();
  removeHost();
});

const SOURCE = { path: "/rec/talk.mp4", on_disk: true, proxy: null };
const plays = async () => true;
const close = () => {};

function draw(projectId: string, rank: number) {
  const shown = (opened: OpenedClip) => (
    <p data-testid="opened">
      {`${(opened.document as unknown as { title: string }).title} @ ${opened.platform.sourceUrl}`}
    </p>
  );
  return (
    <EditorScreen projectId={projectId} rank={rank} onClose={close} probe={plays}>
      {shown}
    </EditorScreen>
  );
}

it("opens the clip: the marker is written first and removed once both reads have landed", async () => {
  const spec = deferred();
  const host = fakeHost(
    answering({ opening_project: ok(null), clip_spec: spec.handler, project_source: ok(SOURCE), project_opened: ok(null) }),
  );
  render(draw("p1", 1));
  expect(screen.getByRole("status").textContent).toContain(OPENING);
  await act(async () => spec.answer({ title: "Talk" }));
  expect((await screen.findByTestId("opened")).textContent).toBe(`Talk @ ${local_file_url("/rec/talk.mp4")}`);
  const cmds = host.sent.map((s) => s.cmd);
  expect(cmds[0]).toBe("opening_project");
  expect(cmds.at(-1)).toBe("project_opened");
  expect(host.sent[0].args).toEqual({ id: "p1" });
});

describe("a failed read is shown as it comes and the marker stays", () => {
  const table: [string, Record<string, Handler>, string][] = [
    ["clip", { clip_spec: fails("That clip was made before TolvoClip could edit one. Run the project again."), project_source: ok(SOURCE) }, "That clip was made before TolvoClip could edit one. Run the project again."],
    ["recording", { clip_spec: ok({ title: "Talk" }), project_source: fails("The video this project was made from is not on this machine.") }, "The video this project was made from is not on this machine."],
  ];
  it.each(table)("%s", async (_, reads, text) => {
    const host = fakeHost(answering({ opening_project: ok(null), project_opened: ok(null), ...reads }));
    render(draw("p1", 1));
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.queryByRole("status")).toBeNull();
    expect(host.sent.map((s) => s.cmd)).not.toContain("project_opened");
  });
});

it("switching clips while the first still loads shows only the second", async () => {
  const first = deferred();
  fakeHost(
    answering({
      opening_project: ok(null),
      project_opened: ok(null),
      project_source: ok(SOURCE),
      clip_spec: (args) => (args.rank === 1 ? first.handler(args) : { value: { title: "Second" } }),
    }),
  );
  const { rerender } = render(draw("p1", 1));
  rerender(draw("p1", 2));
  expect((await screen.findByTestId("opened")).textContent).toContain("Second");
  await act(async () => first.answer({ title: "First" }));
  expect(screen.getByTestId("opened").textContent).toContain("Second");
});
