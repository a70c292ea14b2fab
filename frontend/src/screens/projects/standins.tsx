// Small page pieces the project screens use: search field, paged loading, actions menu,
// thumbnail, state badge and the grid/list switch.
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { LayoutGrid, List, MoreHorizontal, Search, Video, X } from "lucide-react";
import { error_text } from "../../lib/errors";
import { format_clock } from "../../lib/format";
import { state_label, state_tone, is_terminal } from "../../lib/job_state";

export function SearchBox(props: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  debounceMs?: number;
  label?: string;
}) {
  const { value, onChange, debounceMs = 250 } = props;
  const [text, setText] = useState(value);
  const latest = useRef(onChange);
  latest.current = onChange;
  useEffect(() => setText(value), [value]);
  useEffect(() => {
    if (text === value) return;
    const timer = setTimeout(() => latest.current(text), debounceMs);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [text, debounceMs]);
  const clear = () => {
    setText("");
    latest.current("");
  };
  return (
    <div className="search-box" role="search">
      <Search size={15} aria-hidden />
      <input
        className="input"
        type="search"
        value={text}
        placeholder={props.placeholder ?? "Search\u2026"}
        aria-label={props.label ?? props.placeholder ?? "Search"}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape" && text !== "") {
            e.preventDefault();
            e.stopPropagation();
            clear();
          }
        }}
      />
      {text !== "" && (
        <button type="button" className="icon-button" aria-label="Clear search" onClick={clear}>
          <X size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}

export interface Page<T> {
  assets: T[];
  next_cursor: string | null;
}

/** Pages of a list: the first at once (or 300 ms after a search), the next when the sentinel shows. */
export function usePagedList<T>(load: (asked: { cursor: string | null; query: string }) => Promise<Page<T>>, enabled = true) {
  const [items, setItems] = useState<T[] | null>(null);
  const [query, setQuery] = useState("");
  const [cursor, setCursor] = useState<string | null>(null);
  const [ended, setEnded] = useState(false);
  const [loading, setLoading] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const generation = useRef(0);
  const busy = useRef(false);
  const latest = useRef(load);
  latest.current = load;

  const fetch_page = useCallback((at: string | null, q: string, gen: number) => {
    if (at !== null && busy.current) return;
    busy.current = true;
    setLoading(true);
    latest.current({ cursor: at, query: q }).then(
      (page) => {
        if (gen !== generation.current) return;
        setItems((now) => (at === null ? page.assets : [...(now ?? []), ...page.assets]));
        setCursor(page.next_cursor);
        setEnded(page.next_cursor === null);
        setFailure(null);
      },
      (failed) => {
        if (gen !== generation.current) return;
        setFailure(error_text(failed));
        setEnded(true);
      },
    ).finally(() => {
      if (gen !== generation.current) return;
      busy.current = false;
      setLoading(false);
    });
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const gen = ++generation.current;
    busy.current = false;
    setCursor(null);
    setEnded(false);
    setFailure(null);
    if (query === "") {
      fetch_page(null, query, gen);
      return;
    }
    const timer = setTimeout(() => fetch_page(null, query, gen), 300);
    return () => clearTimeout(timer);
  }, [enabled, query, fetch_page]);

  const more = !ended && cursor !== null;
  const [node, sentinel] = useState<HTMLElement | null>(null);
  useEffect(() => {
    if (!more || !node || typeof IntersectionObserver === "undefined") return;
    const watcher = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) fetch_page(cursor, query, generation.current);
    });
    watcher.observe(node);
    return () => watcher.disconnect();
  }, [more, node, cursor, query, fetch_page]);

  return { items, query, setQuery, loading, failure, more, sentinel };
}

export interface MenuAction {
  label: string;
  onSelect: () => void;
  destructive?: boolean;
  disabled?: boolean;
  hint?: string;
}

export function ActionsMenu({ actions, label = "More actions" }: { actions: MenuAction[]; label?: string }) {
  if (actions.length === 0) return null;
  return (
    <Menu.Root>
      <Menu.Trigger className="icon-button" aria-label={label}>
        <MoreHorizontal size={18} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4}>
          {actions.map((action) => (
            <Menu.Item
              key={action.label}
              className={action.destructive ? "menu-item destructive" : "menu-item"}
              disabled={action.disabled}
              title={action.disabled ? action.hint : undefined}
              onSelect={action.onSelect}
            >
              {action.label}
            </Menu.Item>
          ))}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

export function Thumbnail(props: { src: string | null; shape?: "wide" | "square" | "tall"; durationMs?: number | null; badge?: ReactNode }) {
  const [broken, setBroken] = useState(false);
  useEffect(() => setBroken(false), [props.src]);
  return (
    <div className={`thumbnail ${props.shape ?? "wide"}`}>
      {props.src && !broken ? (
        <img src={props.src} alt="" loading="lazy" onError={() => setBroken(true)} />
      ) : (
        <Video size={22} aria-hidden />
      )}
      {props.badge && <span className="thumbnail-badge">{props.badge}</span>}
      {props.durationMs != null && props.durationMs > 0 && (
        <span className="thumbnail-length">{format_clock(props.durationMs)}</span>
      )}
    </div>
  );
}

export function StateBadge({ state }: { state: string }) {
  return (
    <span className={`badge state ${state_tone(state)}`} data-state={state}>
      {!is_terminal(state) && state !== "queued" && <span className="pulse" aria-hidden />}
      {state_label(state)}
    </span>
  );
}

export type View = "grid" | "list";

export function ViewSwitch({ value, onChange, noun }: { value: View; onChange: (v: View) => void; noun: string }) {
  return (
    <div className="view-switch" role="group">
      <button
        type="button"
        className="icon-button"
        aria-label={`Show ${noun} as a grid`}
        aria-pressed={value === "grid"}
        onClick={() => onChange("grid")}
      >
        <LayoutGrid size={16} aria-hidden />
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={`Show ${noun} as a list`}
        aria-pressed={value === "list"}
        onClick={() => onChange("list")}
      >
        <List size={16} aria-hidden />
      </button>
    </div>
  );
}
