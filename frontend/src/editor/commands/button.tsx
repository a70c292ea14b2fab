// A panel button that runs one command: absent when hidden, pressed when checked, and disabled
// with the reason in its tooltip when it cannot run.
import type { ReactNode } from "react";
import { useCommandState } from "./provider";
import { reasonOf, type CommandTarget } from "./types";
import "./commands.css";

export function CommandButton({
  id,
  target,
  children,
  className = "button",
  label,
}: {
  id: string;
  target?: CommandTarget;
  children?: ReactNode;
  className?: string;
  /** Text shown instead of the command's label. */
  label?: string;
}) {
  const runner = useCommandState();
  const availability = runner.availability(id, target);
  if (availability.state === "hidden") return null;
  const text = runner.label(id, target);
  const checked = runner.checked(id, target);
  const binding = runner.bindingOf(id);
  const reason = reasonOf(availability);
  const tip = reason ?? (binding ? `${text} (${binding})` : text);
  return (
    <button
      type="button"
      className={`${className} command-button`}
      data-command={id}
      aria-pressed={checked === undefined ? undefined : checked}
      aria-label={children ? text : undefined}
      disabled={availability.state !== "available"}
      title={tip}
      onClick={() => runner.run(id, target)}
    >
      {children ?? label ?? text}
    </button>
  );
}
