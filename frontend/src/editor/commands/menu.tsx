// Context menus and "More actions": the commands offered for a target, with reasons and bindings.
import { useCallback, useRef, useState, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { Check, MoreHorizontal } from "lucide-react";
import { useEditorState } from "../store/providers";
import { usePlayer } from "../preview/player_api";
import { useCommandState } from "./provider";
import { reasonOf, type CommandTarget } from "./types";
import type { CommandRunner, MenuSection } from "./runner";
import { targetAt, widened } from "./targets";
import "./commands.css";

export const NOTHING_TO_DO = "Nothing to do here.";

function Sections({ runner, sections, target }: { runner: CommandRunner; sections: MenuSection[]; target: CommandTarget }) {
  if (sections.every((s) => s.entries.length === 0)) return <p className="menu-empty muted">{NOTHING_TO_DO}</p>;
  return (
    <>
      {sections.map((section, n) => [
        n > 0 ? <Menu.Separator key={`rule-${section.group}`} className="menu-separator" /> : null,
        <Menu.Group key={section.group} aria-label={section.group}>
          {section.entries.map((entry) => {
            const reason = reasonOf(entry.availability);
            const binding = runner.bindingOf(entry.command.id);
            const usable = entry.availability.state === "available";
            const classes = ["menu-item", entry.destructive ? "destructive" : ""].filter(Boolean).join(" ");
            const body = (
              <>
                <span className="menu-tick" aria-hidden>
                  {entry.checked ? <Check size={14} /> : null}
                </span>
                <span className="command-label">
                  <span>{entry.label}</span>
                  {reason && <span className="command-reason">{reason}</span>}
                </span>
                {binding && <span className="command-binding">{binding}</span>}
              </>
            );
            return entry.checked !== undefined ? (
              <Menu.CheckboxItem
                key={entry.command.id}
                className={classes}
                checked={entry.checked}
                disabled={!usable}
                data-command={entry.command.id}
                onSelect={() => runner.run(entry.command.id, target)}
              >
                {body}
              </Menu.CheckboxItem>
            ) : (
              <Menu.Item
                key={entry.command.id}
                className={classes}
                disabled={!usable}
                data-command={entry.command.id}
                onSelect={() => runner.run(entry.command.id, target)}
              >
                {body}
              </Menu.Item>
            );
          })}
        </Menu.Group>,
      ])}
    </>
  );
}

/** The menu of a target, drawn while open. */
function MenuBody({ target, label }: { target: CommandTarget; label: string }) {
  const runner = useCommandState();
  return (
    <Menu.Content className="menu command-menu" aria-label={label} align="start" sideOffset={2} collisionPadding={8} data-testid="command-menu">
      <Sections runner={runner} sections={runner.menu(target)} target={target} />
    </Menu.Content>
  );
}

interface Opened {
  target: CommandTarget;
  x: number;
  y: number;
}

/**
 * Opens the editor's own menu on a right click, Shift+F10 or the context-menu key anywhere inside;
 * the web view's menu never shows. Targets come from data-target-* attributes, else `target`.
 */
export function CommandMenuHost({ target, children, className }: { target?: CommandTarget; children: ReactNode; className?: string }) {
  const state = useEditorState();
  const player = usePlayer();
  const root = useRef<HTMLDivElement>(null);
  const [opened, setOpened] = useState<Opened | null>(null);
  const returnTo = useRef<HTMLElement | null>(null);

  const open = useCallback(
    (element: Element | null, x: number, y: number) => {
      const found = targetAt(element, root.current, player.snapshot()) ?? target ?? { kind: "canvas" };
      returnTo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setOpened({ target: widened(found, state), x, y });
    },
    [player, state, target],
  );

  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    // A context menu event from the keyboard has no pointer place: the key handler opened it already.
    if (event.button !== 2 && event.clientX === 0 && event.clientY === 0) return;
    open(event.target as Element, event.clientX, event.clientY);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const menuKey = event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
    if (!menuKey) return;
    event.preventDefault();
    const focused = (document.activeElement && root.current?.contains(document.activeElement) ? document.activeElement : event.target) as Element;
    const box = focused.getBoundingClientRect();
    open(focused, box.left + box.width / 2, box.top + box.height / 2);
  };

  return (
    <div ref={root} className={className} onContextMenu={onContextMenu} onKeyDown={onKeyDown}>
      {children}
      {opened && (
        <Menu.Root open onOpenChange={(next) => !next && setOpened(null)} modal>
          <Menu.Trigger asChild>
            <span className="command-menu-anchor" style={{ left: opened.x, top: opened.y }} aria-hidden tabIndex={-1} />
          </Menu.Trigger>
          <Menu.Portal>
            <MenuBodyClosing target={opened.target} returnTo={returnTo} />
          </Menu.Portal>
        </Menu.Root>
      )}
    </div>
  );
}

function MenuBodyClosing({ target, returnTo }: { target: CommandTarget; returnTo: { current: HTMLElement | null } }) {
  const runner = useCommandState();
  return (
    <Menu.Content
      className="menu command-menu"
      aria-label="Editor actions"
      align="start"
      sideOffset={2}
      collisionPadding={8}
      data-testid="command-menu"
      onCloseAutoFocus={(event) => {
        event.preventDefault();
        returnTo.current?.focus();
      }}
    >
      <Sections runner={runner} sections={runner.menu(target)} target={target} />
    </Menu.Content>
  );
}

/** The target "More actions" uses: the current one, with none and phrase counting as the canvas. */
export function moreActionsTarget(runner: CommandRunner): CommandTarget {
  const target = runner.context().target;
  return target.kind === "none" || target.kind === "phrase" ? { kind: "canvas" } : target;
}

/** "More actions": the menu for the current target. */
export function MoreActions() {
  const runner = useCommandState();
  const target = moreActionsTarget(runner);
  const label = target.kind === "canvas" ? "More actions" : "More actions for the selection";
  return (
    <Menu.Root>
      <Menu.Trigger className="icon-button" aria-label={label} title={label}>
        <MoreHorizontal size={16} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <MenuBody target={target} label={label} />
      </Menu.Portal>
    </Menu.Root>
  );
}
