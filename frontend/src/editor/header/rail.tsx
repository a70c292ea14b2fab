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
  const own = useRef<HTMLElement | null>(null);
  const [hidden, setHidden] = useState({ above: false, below: false });
  const look = useCallback(() => {
    const rail = own.current;
    if (!rail) return;
    const now = hiddenTools(rail);
    setHidden((was) => (was.above === now.above && was.below === now.below ? was : now));
  }, []);
  useLayoutEffect(() => {
    look();
    const rail = own.current;
    if (!rail) return;
    const observer = new ResizeObserver(look);
    observer.observe(rail);
    return () => observer.disconnect();
  }, [look, tools.length]);
  const attach = (element: HTMLElement | null) => {
    own.current = element;
    if (typeof railRef === "function") railRef(element);
    else if (railRef) (railRef as MutableRefObject<HTMLElement | null>).current = element;
  };
  const move = (way: 1 | -1) => {
    const rail = own.current;
    if (!rail) return;
    rail.scrollTop += way * Math.max(24, rail.clientHeight - 48);
    look();
  };
  return (
    <nav className="editor-rail" aria-label="Tools" ref={attach} onScroll={look}>
      {hidden.above && (
        <button type="button" className="editor-rail-more above" aria-label="More tools above" title="More tools above" onClick={() => move(-1)}>
          ▴
        </button>
      )}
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
      {hidden.below && (
        <button type="button" className="editor-rail-more below" aria-label="More tools below" title="More tools below" onClick={() => move(1)}>
          ▾
        </button>
      )}
    </nav>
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
