// Loads a list from a command that answers pages with a cursor: restarts on a new search, filter or
// reload, and asks for the next page when the end of the list scrolls into view.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText } from "../../lib/errors";

/** How long a typed search waits before the first page is asked for. */
export const PAGE_WAIT_MS = 300;

export interface PageAnswer<T> {
  assets: T[];
  next_cursor: string | null;
}

export interface PageAsk {
  cursor: string | null;
  query: string;
}

export interface PagedList<T, P extends PageAnswer<T> = PageAnswer<T>> {
  /** Every item so far; null before the first answer. */
  items: T[] | null;
  /** The last page answered. */
  page: P | null;
  query: string;
  setQuery: (query: string) => void;
  loading: boolean;
  failure: string | null;
  /** Whether another page can be asked for. */
  more: boolean;
  reload: () => void;
  /** Placed after the last item: its coming into view loads the next page. */
  sentinel: (element: Element | null) => void;
}

export function usePagedList<T, P extends PageAnswer<T> = PageAnswer<T>>(
  load: (ask: PageAsk) => Promise<P>,
  enabled = true,
  filterKey = "",
): PagedList<T, P> {
  const [items, setItems] = useState<T[] | null>(null);
  const [page, setPage] = useState<P | null>(null);
  const [query, setQuery] = useState("");
  const [cursor, setCursor] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const [reloads, setReloads] = useState(0);

  const latest = useRef(load);
  latest.current = load;
  const generation = useRef(0);
  const asked = useRef("");
  // The request whose answer is awaited; 0 when none runs.
  const running = useRef(0);
  const requests = useRef(0);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const fetchPage = useCallback((gen: number, from: string | null) => {
    if (from !== null && running.current !== 0) return;
    const request = ++requests.current;
    running.current = request;
    setLoading(true);
    const settle = () => {
      if (running.current !== request) return;
      running.current = 0;
      if (alive.current) setLoading(false);
    };
    let answer: Promise<P>;
    try {
      answer = latest.current({ cursor: from, query: asked.current });
    } catch (thrown) {
      answer = Promise.reject(thrown);
    }
    answer.then(
      (got) => {
        settle();
        if (!alive.current || gen !== generation.current) return;
        const assets = Array.isArray(got?.assets) ? got.assets : [];
        const next = typeof got?.next_cursor === "string" ? got.next_cursor : null;
        setPage(got);
        setItems((now) => (from === null || now === null ? assets : [...now, ...assets]));
        setCursor(next);
        setEnded(next === null);
        setFailure(null);
      },
      (thrown) => {
        settle();
        if (!alive.current || gen !== generation.current) return;
        setFailure(errorText(thrown));
        setEnded(true);
      },
    );
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const gen = ++generation.current;
    asked.current = query;
    setCursor(null);
    setEnded(false);
    setFailure(null);
    if (query === "") {
      fetchPage(gen, null);
      return;
    }
    const timer = setTimeout(() => fetchPage(gen, null), PAGE_WAIT_MS);
    return () => clearTimeout(timer);
  }, [enabled, query, filterKey, reloads, fetchPage]);

  const more = !ended && cursor !== null;
  const next = useRef<() => void>(() => {});
  next.current = () => {
    if (more) fetchPage(generation.current, cursor);
  };

  // Watched afresh for every cursor, so a sentinel that stays in view asks for the page after too.
  const [marker, setMarker] = useState<Element | null>(null);
  const sentinel = useCallback((element: Element | null) => setMarker(element), []);
  useEffect(() => {
    if (!marker || !more || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver((entries) => {
      if (entries.some((entry) => entry.isIntersecting)) next.current();
    });
    watcher.observe(marker);
    return () => watcher.disconnect();
  }, [marker, more, cursor]);

  const reload = useCallback(() => setReloads((n) => n + 1), []);

  return { items, page, query, setQuery, loading, failure, more, reload, sentinel };
}
