// Small pieces the framing and follow views share: command buttons, a menu, and editing refusals.
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { EditorState } from "../context/state";

/** The part of the editor's command runner these views use. */
export interface CommandsLike {
  availability(id: string, target?: never): { state: string; reason?: string };
  label(id: string, target?: never): string;
  checked(id: string, target?: never): boolean | undefined;
  run(id: string, target?: never): boolean;
}

export function reasonOf(availability: { state: string; reason?: string }): string | null {
  if (availability.state === "available" || availability.state === "hidden") return null;
  return availability.reason ?? "Working…";
}

/** Why nothing can be edited now, or null. */
export function editingRefusal(state: Pick<EditorState, "view" | "busy">): string | null {
  if (state.view.preparing) return "Available once the clip has been prepared.";
  if (!state.view.capabilities.rerenderable) return "This clip was made on another machine, and is edited there.";
  if (state.busy === "exporting") return "Waiting for the export.";
  return null;
}

interface CommandButtonProps {
  commands: CommandsLike;
  id: string;
  /** Shown instead of the catalogue's label. */
  children?: ReactNode;
  className?: string;
  /** Writes the reason out beside the button (this one when the command gives none). */
  explain?: string;
}

/** A button that runs a catalogue command; disabled with its reason when it cannot run, absent when hidden. */
export function CommandButton({ commands, id, children, className, explain }: CommandButtonProps) {
  const availability = commands.availability(id);
  if (availability.state === "hidden") return null;
  const reason = reasonOf(availability);
  return (
    <>
      <button type="button" className={className} disabled={reason !== null} title={reason ?? undefined} onClick={() => commands.run(id)}>
        {children ?? commands.label(id)}
      </button>
      {reason !== null && explain !== undefined ? <p className="command-reason">{reason || explain}</p> : null}
    </>
  );
}

export interface MenuItem {
  key: string;
  text: string;
  checked?: boolean;
  disabled?: string | null;
  onChoose: () => void;
}

/** A button opening a list of choices; closes on a choice, Escape or a press outside. */
export function SimpleMenu({ label, title, icon, items }: { label: string; title: string; icon?: ReactNode; items: MenuItem[] }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const away = (event: PointerEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    const escape = (event: KeyboardEvent) => event.key === "Escape" && setOpen(false);
    document.addEventListener("pointerdown", away);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("pointerdown", away);
      document.removeEventListener("keydown", escape);
    };
  }, [open]);
  return (
    <div className="simple-menu" ref={root}>
      <button type="button" className="button ghost" aria-haspopup="menu" aria-expanded={open} title={title} onClick={() => setOpen(!open)}>
        {icon}
        {label}
      </button>
      {open ? (
        <div role="menu" aria-label={title} className="menu simple-menu-list">
          {items.map((item) => (
            <button
              key={item.key}
              type="button"
              className="menu-item simple-menu-item"
              role="menuitemcheckbox"
              aria-checked={!!item.checked}
              aria-disabled={!!item.disabled}
              title={item.disabled ?? undefined}
              onClick={() => {
                if (item.disabled) return;
                setOpen(false);
                item.onChoose();
              }}
            >
              <span aria-hidden className="simple-menu-tick">
                {item.checked ? "✓" : ""}
              </span>
              {item.text}
              {item.disabled ? <span className="simple-menu-reason">{item.disabled}</span> : null}
            </button>
          ))}
        </div>
      ) : null}
    </div>
  );
}
