// The tools rail, and the radio-group tab row that panels use.
import { useCallback, useLayoutEffect, useRef, useState, type KeyboardEvent, type MutableRefObject, type Ref } from "react";
import { toolLabel, type ToolId } from "./tools";

interface RailProps {
  tools: readonly ToolId[];
  /** The tool whose panel shows, or null. */
  shown: string | null;
  onPress: (tool: ToolId) => void;
  railRef?: Ref<HTMLElement>;
}

/** Which way the rail holds tools out of sight. */
export function hiddenTools(rail: { scrollTop: number; scrollHeight: number; clientHeight: number }): { above: boolean; below: boolean } {
  return { above: rail.scrollTop > 1, below: rail.scrollTop + rail.clientHeight < rail.scrollHeight - 1 };
}

/**
 * One button per offered tool; the shown tool's button closes its panel. Where the window is too
 * low for all of them, the rail scrolls, and a button at its edge says more are there and shows them.
 */
export function ToolsRail({ tools, shown, onPress, railRef }: RailProps) {
  const list = useRef<HTMLDivElement | null>(null);
  const [hidden, setHidden] = useState({ above: false, below: false });
  const look = useCallback(() => {
    const scroller = list.current;
    if (!scroller) return;
    const now = hiddenTools(scroller);
    setHidden((was) => (was.above === now.above && was.below === now.below ? was : now));
  }, []);
  useLayoutEffect(() => {
    look();
    const scroller = list.current;
    if (!scroller) return;
    const observer = new ResizeObserver(look);
    observer.observe(scroller);
    return () => observer.disconnect();
  }, [look, tools.length]);
  const attach = (element: HTMLElement | null) => {
    if (typeof railRef === "function") railRef(element);
    else if (railRef) (railRef as MutableRefObject<HTMLElement | null>).current = element;
  };
  const move = (way: 1 | -1) => {
    const scroller = list.current;
    if (!scroller) return;
    scroller.scrollTop += way * Math.max(24, scroller.clientHeight - 24);
    look();
  };
  // The "more" buttons sit at the rail's ends, outside the list that scrolls, so they never lie
  // over a tool; while the list overflows both keep their room, so reaching an end moves no tool.
  const overflows = hidden.above || hidden.below;
  return (
    <nav className="editor-rail" aria-label="Tools" ref={attach}>
      {overflows && <MoreTools way="above" shown={hidden.above} onPress={() => move(-1)} />}
      <div className="editor-rail-list" ref={list} onScroll={look}>
        {tools.map((tool) => (
          <button
            key={tool}
            type="button"
            className={`editor-rail-tool${tool === shown ? " active" : ""}`}
            aria-pressed={tool === shown}
            onClick={() => onPress(tool)}
          >
            {toolLabel(tool)}
          </button>
        ))}
      </div>
      {overflows && <MoreTools way="below" shown={hidden.below} onPress={() => move(1)} />}
    </nav>
  );
}

/** A rail end's "more tools" button, kept in place but out of sight when nothing lies that way. */
function MoreTools({ way, shown, onPress }: { way: "above" | "below"; shown: boolean; onPress: () => void }) {
  const label = `More tools ${way}`;
  return (
    <button
      type="button"
      className={`editor-rail-more ${way}`}
      aria-label={label}
      title={shown ? label : undefined}
      aria-hidden={!shown}
      tabIndex={shown ? 0 : -1}
      disabled={!shown}
      style={shown ? undefined : { visibility: "hidden" }}
      onClick={onPress}
    >
      {way === "above" ? "▴" : "▾"}
    </button>
  );
}

/** The next tab for an arrow key, wrapping round; null for any other key. */
export function steppedTab(count: number, index: number, key: string): number | null {
  if (count === 0) return null;
  if (key === "ArrowRight" || key === "ArrowDown") return (index + 1) % count;
  if (key === "ArrowLeft" || key === "ArrowUp") return (index - 1 + count) % count;
  return null;
}

interface TabRowProps<T extends string> {
  label: string;
  options: readonly { value: T; label: string }[];
  value: T;
  onChange: (value: T) => void;
  disabled?: boolean;
  /** Why the row is disabled. */
  reason?: string;
}

/** A row of tabs as a radio group: arrow keys choose the next or previous tab, wrapping round. */
export function TabRow<T extends string>({ label, options, value, onChange, disabled, reason }: TabRowProps<T>) {
  const buttons = useRef<(HTMLButtonElement | null)[]>([]);
  const current = Math.max(
    0,
    options.findIndex((option) => option.value === value),
  );
  const onKeyDown = (event: KeyboardEvent) => {
    const next = steppedTab(options.length, current, event.key);
    if (next === null || disabled) return;
    event.preventDefault();
    onChange(options[next].value);
    buttons.current[next]?.focus();
  };
  return (
    <div className="editor-tabs" role="radiogroup" aria-label={label} title={disabled ? reason : undefined} onKeyDown={onKeyDown}>
      {options.map((option, index) => (
        <button
          key={option.value}
          ref={(element) => {
            buttons.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={option.value === value}
          tabIndex={index === current ? 0 : -1}
          disabled={disabled}
          className={`editor-tab${option.value === value ? " active" : ""}`}
          onClick={() => onChange(option.value)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}
