// The command palette: every offered command, found by typing, run with Enter or a click.
import { useLayoutEffect, useMemo, useState, type KeyboardEvent } from "react";
import { PaletteDialog, PaletteField } from "../../components/frame/palette_dialog";
import { markPaletteKey, markPaletteRows } from "../marks";
import { useCommandState } from "./provider";
import { rank } from "./score";
import { reasonOf } from "./types";
import "./commands.css";

export function CommandPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <PaletteDialog
      open={open}
      onOpenChange={onOpenChange}
      title="Commands"
      description="Type to find an editor command, then press Enter to run it."
      className="command-palette"
      testId="command-palette"
    >
      <PaletteBody close={() => onOpenChange(false)} />
    </PaletteDialog>
  );
}

// Mounted with each opening, so the field starts empty.
function PaletteBody({ close }: { close: () => void }) {
  const runner = useCommandState();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const entries = runner.paletteEntries();
  const rows = useMemo(() => rank(entries, query), [entries, query]);
  const current = rows.length ? Math.min(active, rows.length - 1) : -1;
  useLayoutEffect(markPaletteRows, [rows]);

  const choose = (index: number) => {
    const entry = rows[index];
    if (!entry || entry.availability.state !== "available") return;
    close();
    runner.run(entry.command.id);
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      if (!rows.length) return;
      const step = event.key === "ArrowDown" ? 1 : -1;
      setActive((current + step + rows.length) % rows.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      choose(current);
    }
  };

  const optionId = (index: number) => `command-row-${index}`;
  return (
    <>
      <PaletteField
        aria-label="Search commands"
        aria-expanded={rows.length > 0}
        aria-controls="command-rows"
        aria-activedescendant={current >= 0 ? optionId(current) : undefined}
        placeholder="Search commands"
        value={query}
        onChange={(event) => {
          markPaletteKey();
          setQuery(event.target.value);
          setActive(0);
        }}
        onKeyDown={onKey}
      />
      <div className="palette-results" id="command-rows" role="listbox" aria-label="Commands">
        {rows.length === 0 && <p className="palette-line muted">No command matches “{query.trim()}”.</p>}
        {rows.map((entry, index) => {
          const reason = reasonOf(entry.availability);
          const binding = runner.bindingOf(entry.command.id);
          return (
            <div
              key={entry.command.id}
              id={optionId(index)}
              role="option"
              aria-selected={index === current}
              aria-disabled={entry.availability.state !== "available"}
              data-command={entry.command.id}
              className="palette-option"
              onMouseMove={() => setActive(index)}
              onClick={() => choose(index)}
            >
              <span className="command-label">
                <span className="palette-title">{entry.label}</span>
                {reason && <span className="command-reason">{reason}</span>}
              </span>
              <span className="command-category">{entry.command.category}</span>
              {binding && <span className="command-binding">{binding}</span>}
            </div>
          );
        })}
      </div>
    </>
  );
}
