import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, render, renderHook } from "@testing-library/react";
import { isWatched, showElement } from "../../testing/intersection";
import { PAGE_WAIT_MS, usePagedList, type PageAnswer, type PageAsk } from "./paged_list";

type Page = PageAnswer<string>;

/** A load whose answers the test gives one by one, in the order asked. */
function pages() {
  const asked: PageAsk[] = [];
  const waiting: { resolve: (page: Page) => void; reject: (e: unknown) => void }[] = [];
  const load = vi.fn(
    (ask: PageAsk) =>
      new Promise<Page>((resolve, reject) => {
        asked.push(ask);
        waiting.push({ resolve, reject });
      }),
  );
  const settle = async (i: number, answer: Page | Error) => {
    await act(async () => {
      if (answer instanceof Error) waiting[i].reject(answer);
      else waiting[i].resolve(answer);
    });
  };
  return { load, asked, settle };
}

const page = (assets: string[], next_cursor: string | null = null): Page => ({ assets, next_cursor });

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("restarting", () => {
  it.each<[string, string[], number, PageAsk[]]>([
    ["an empty query loads at once", [], 0, [{ cursor: null, query: "" }]],
    ["a query waits 300 ms", ["talk"], PAGE_WAIT_MS - 1, [{ cursor: null, query: "" }]],
    [
      "a query loads after 300 ms",
      ["talk"],
      PAGE_WAIT_MS,
      [
        { cursor: null, query: "" },
        { cursor: null, query: "talk" },
      ],
    ],
    [
      "typing on restarts the wait",
      ["ta", "talk"],
      PAGE_WAIT_MS,
      [
        { cursor: null, query: "" },
        { cursor: null, query: "talk" },
      ],
    ],
    [
      "clearing within the wait reloads at once and drops the search",
      ["talk", ""],
      PAGE_WAIT_MS * 2,
      [
        { cursor: null, query: "" },
        { cursor: null, query: "" },
      ],
    ],
  ])("%s", async (_, typed, wait, expected) => {
    const { load, asked } = pages();
    const { result } = renderHook(() => usePagedList<string>(load));
    for (const query of typed) {
      act(() => result.current.setQuery(query));
      act(() => void vi.advanceTimersByTime(100));
    }
    act(() => void vi.advanceTimersByTime(wait - (typed.length ? 100 : 0)));
    expect(asked).toEqual(expected);
  });

  it("drops the answer of an older generation and keeps the old items until the new page comes", async () => {
    const { load, settle } = pages();
    const { result, rerender } = renderHook(({ key }) => usePagedList<string>(load, true, key), {
      initialProps: { key: "latest" },
    });
    await settle(0, page(["a", "b"]));
    rerender({ key: "oldest" });
    expect(result.current.items).toEqual(["a", "b"]);
    rerender({ key: "name" });
    await settle(2, page(["by name"]));
    await settle(1, page(["stale"], "2"));
    expect(result.current.items).toEqual(["by name"]);
    expect(result.current.more).toBe(false);
  });

  it("does nothing while disabled and starts when enabled", async () => {
    const { load } = pages();
    const { rerender } = renderHook(({ on }) => usePagedList<string>(load, on), { initialProps: { on: false } });
    expect(load).not.toHaveBeenCalled();
    rerender({ on: true });
    expect(load).toHaveBeenCalledOnce();
  });
});

/** A list drawing its items and the sentinel while more pages exist. */
function Listing({ load }: { load: (ask: PageAsk) => Promise<Page> }) {
  const list = usePagedList<string>(load);
  return (
    <div>
      <p data-testid="items">{(list.items ?? []).join(",")}</p>
      <p data-testid="failure">{list.failure}</p>
      <button type="button" onClick={list.reload}>
        reload
      </button>
      {list.more && <div data-testid="sentinel" ref={list.sentinel} />}
    </div>
  );
}

describe("next pages", () => {
  it("loads one next page at a time when the sentinel shows, appending, until the cursor ends", async () => {
    const { load, asked, settle } = pages();
    const view = render(<Listing load={load} />);
    await settle(0, page(["a"], "2"));
    const sentinel = view.getByTestId("sentinel");
    act(() => void showElement(sentinel));
    act(() => void showElement(sentinel));
    expect(asked.map((a) => a.cursor)).toEqual([null, "2"]);
    await settle(1, page(["b"], "3"));
    act(() => void showElement(view.getByTestId("sentinel")));
    await settle(2, page(["c"], null));
    expect(view.getByTestId("items").textContent).toBe("a,b,c");
    expect(view.queryByTestId("sentinel")).toBeNull();
    expect(isWatched(sentinel)).toBe(false);
    expect(asked).toHaveLength(3);
  });

  it("stops at a failure and starts again on reload", async () => {
    const { load, asked, settle } = pages();
    const view = render(<Listing load={load} />);
    await settle(0, page(["a"], "2"));
    act(() => void showElement(view.getByTestId("sentinel")));
    await settle(1, new Error("the site refused this project: database is locked"));
    expect(view.getByTestId("failure").textContent).toBe("the site refused this project: database is locked");
    expect(view.getByTestId("items").textContent).toBe("a");
    expect(view.queryByTestId("sentinel")).toBeNull();
    act(() => view.getByText("reload").click());
    expect(asked.map((a) => a.cursor)).toEqual([null, "2", null]);
    await settle(2, page(["fresh"]));
    expect(view.getByTestId("items").textContent).toBe("fresh");
    expect(view.getByTestId("failure").textContent).toBe("");
  });

  it("asks for a first page even while a next page is loading", async () => {
    const { load, asked, settle } = pages();
    const view = render(<Listing load={load} />);
    await settle(0, page(["a"], "2"));
    act(() => void showElement(view.getByTestId("sentinel")));
    act(() => view.getByText("reload").click());
    expect(asked.map((a) => a.cursor)).toEqual([null, "2", null]);
    await settle(2, page(["new"], "2"));
    await settle(1, page(["old next"], null));
    expect(view.getByTestId("items").textContent).toBe("new");
    act(() => void showElement(view.getByTestId("sentinel")));
    expect(asked.map((a) => a.cursor)).toEqual([null, "2", null, "2"]);
  });
});
