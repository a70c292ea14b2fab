// A "More actions" button opening a menu of the actions that have something to do.
import type { ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { MoreHorizontal } from "lucide-react";
import "./shared.css";

export interface MenuAction {
  label: string;
  onSelect: () => void;
  icon?: ReactNode;
  /** Drawn after a separator. */
  apart?: boolean;
  destructive?: boolean;
  /** Why the action can't be taken now; the action is shown disabled with this as its title. */
  disabledHint?: string | null;
  /** False leaves the action out. */
  shown?: boolean;
}

export function ActionsMenu(props: { actions: MenuAction[]; label?: string }) {
  const actions = props.actions.filter((action) => action.shown !== false);
  if (actions.length === 0) return null;
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="icon-button actions-menu" aria-label={props.label ?? "More actions"}>
        <MoreHorizontal size={16} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4}>
          {actions.map((action, i) => {
            const disabled = typeof action.disabledHint === "string";
            return [
              action.apart && i > 0 ? <Menu.Separator key={`apart-${i}`} className="menu-separator" /> : null,
              <Menu.Item
                key={action.label}
                className={action.destructive ? "menu-item destructive" : "menu-item"}
                disabled={disabled}
                title={disabled ? (action.disabledHint ?? undefined) : undefined}
                onSelect={action.onSelect}
              >
                {action.icon}
                {action.label}
              </Menu.Item>,
            ];
          })}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
