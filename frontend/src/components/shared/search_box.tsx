// The debounced search field of the list screens.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Search, X } from "lucide-react";
import "./shared.css";

export const SEARCH_WAIT_MS = 250;

export function SearchBox(props: {
  value: string;
  onChange: (value: string) => void;
  placeholder?: string;
  debounceMs?: number;
  label?: string;
}) {
  const { value, placeholder = "Search…", debounceMs = SEARCH_WAIT_MS } = props;
  const [text, setText] = useState(value);
  const told = useRef(value);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const latest = useRef(props.onChange);
  latest.current = props.onChange;

  const stopWaiting = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopWaiting, []);

  // A value from the owner replaces the text, unless it is only the echo of what was typed.
  useEffect(() => {
    if (value === told.current) return;
    told.current = value;
    stopWaiting();
    setText(value);
  }, [value]);

  const tell = (next: string) => {
    told.current = next;
    latest.current(next);
  };
  const typed = (next: string) => {
    setText(next);
    stopWaiting();
    timer.current = setTimeout(() => {
      timer.current = null;
      tell(next);
    }, debounceMs);
  };
  const clear = () => {
    stopWaiting();
    setText("");
    if (told.current !== "") tell("");
  };
  const key = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Escape" || text === "") return;
    event.preventDefault();
    event.stopPropagation();
    clear();
  };

  return (
    <div className="search-box" role="search">
      <Search size={16} aria-hidden className="search-box-icon" />
      <input
        className="input"
        type="text"
        value={text}
        placeholder={placeholder}
        aria-label={props.label ?? placeholder}
        onChange={(event) => typed(event.target.value)}
        onKeyDown={key}
      />
      {text !== "" && (
        <button type="button" className="icon-button search-box-clear" aria-label="Clear search" onClick={clear}>
          <X size={14} aria-hidden />
        </button>
      )}
    </div>
  );
}
