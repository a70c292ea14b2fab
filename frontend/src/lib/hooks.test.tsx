import { afterEach, expect, it, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useEffect } from "react";
import { hostEmit, removeHost } from "../testing/fake_host";
import { installEventSink } from "./bridge/transport";
import { useActive, useEvent } from "./hooks";
import { EVENTS } from "./events";

afterEach(() => {
  cleanup();
  removeHost();
});

function Listener({ seen }: { seen: (payload: unknown) => void }) {
  useEvent(EVENTS.jobDownload, seen);
  return null;
}

it("an event is handled while the screen is shown and changes nothing after it has gone", async () => {
  installEventSink();
  const seen = vi.fn();
  const view = render(<Listener seen={seen} />);
  await act(async () => {});
  hostEmit(EVENTS.jobDownload, { project_id: "p", fraction: 0.2 });
  view.unmount();
  hostEmit(EVENTS.jobDownload, { project_id: "p", fraction: 0.3 });
  await act(async () => {});
  hostEmit(EVENTS.jobDownload, { project_id: "p", fraction: 0.4 });
  expect(seen.mock.calls).toEqual([[{ project_id: "p", fraction: 0.2 }]]);
});

it("the latest handler receives the event", async () => {
  installEventSink();
  const first = vi.fn();
  const second = vi.fn();
  const view = render(<Listener seen={first} />);
  await act(async () => {});
  view.rerender(<Listener seen={second} />);
  hostEmit(EVENTS.jobDownload, { fraction: 1 });
  expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 1]);
});

function Loader({ answer, kept }: { answer: Promise<string>; kept: (v: string) => void }) {
  const active = useActive();
  useEffect(() => {
    answer.then((v) => active() && kept(v));
  }, [answer, active]);
  return null;
}

it.each([
  ["kept while shown", false, ["ready"]],
  ["dropped after the screen has gone", true, []],
])("a late answer is %s", async (_, leave_first, expected) => {
  let resolve!: (v: string) => void;
  const answer = new Promise<string>((r) => (resolve = r));
  const kept = vi.fn();
  const view = render(<Loader answer={answer} kept={kept} />);
  if (leave_first) view.unmount();
  await act(async () => resolve("ready"));
  expect(kept.mock.calls.flat()).toEqual(expected);
});
