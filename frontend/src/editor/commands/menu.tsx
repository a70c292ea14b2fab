// Context menus and "More actions": the commands offered for a target, with reasons and bindings.
import { useEffect, useRef, useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { Check, MoreHorizontal } from "lucide-react";
import { useEditorState } from "../context/providers";
import { usePlayer } from "../context/player";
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
function TargetMenu({ target, label, onCloseAutoFocus }: { target: CommandTarget; label: string; onCloseAutoFocus?: (event: Event) => void }) {
  const runner = useCommandState();
  return (
    <Menu.Content
      className="menu command-menu"
      aria-label={label}
      align="start"
      sideOffset={2}
      collisionPadding={8}
      data-testid="command-menu"
      onCloseAutoFocus={onCloseAutoFocus}
    >
      <Sections runner={runner} sections={runner.menu(target)} target={target} />
    </Menu.Content>
  );
}

interface Opened {
  target: CommandTarget;
  x: number;
  y: number;
}

/** The target of a surface's empty space. */
function surfaceTarget(surface: string | null, playheadMs: number): CommandTarget {
  if (surface === "canvas") return { kind: "canvas" };
  if (surface === "timeline") return { kind: "timeline", atMs: playheadMs };
  return { kind: "none" };
}

const typing = (element: Element | null) =>
  !!element && (element.closest("input, textarea, select, [contenteditable=''], [contenteditable='true']") !== null);

/**
 * The editor's own menu on a right click, Shift+F10 or the context-menu key anywhere on an editor
 * surface (an element under [data-editor-surface]); the web view's menu never shows there, except
 * in text fields, which keep their editing menu. Targets come from data-target-* attributes, else
 * the surface's own target.
 */
export function EditorMenus() {
  const state = useEditorState();
  const player = usePlayer();
  const [opened, setOpened] = useState<Opened | null>(null);
  const returnTo = useRef<HTMLElement | null>(null);
  const latest = useRef({ state, player });
  latest.current = { state, player };

  useEffect(() => {
    const open = (element: Element, x: number, y: number, pointed: boolean) => {
      const surface = element.closest("[data-editor-surface]");
      const { state, player } = latest.current;
      const playheadMs = player.snapshot();
      // Under the pointer, a layer drawn over the picture (the framing tools, the captions) may
      // hold nothing to act on: the thing beneath it is what was clicked.
      const beneath = () => {
        if (!pointed || typeof document.elementsFromPoint !== "function") return null;
        for (const under of document.elementsFromPoint(x, y)) {
          if (!surface?.contains(under)) continue;
          const target = targetAt(under, surface, playheadMs);
          if (target) return target;
        }
        return null;
      };
      const found =
        targetAt(element, surface, playheadMs) ?? beneath() ?? surfaceTarget(surface?.getAttribute("data-editor-surface") ?? null, playheadMs);
      returnTo.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
      setOpened({ target: widened(found, state), x, y });
    };
    const onContextMenu = (event: globalThis.MouseEvent) => {
      const element = event.target instanceof Element ? event.target : null;
      if (!element?.closest("[data-editor-surface]") || typing(element)) return;
      event.preventDefault();
      // From the keyboard the event has no pointer place; the key handler has opened the menu already.
      if (event.button !== 2 && event.clientX === 0 && event.clientY === 0) return;
      open(element, event.clientX, event.clientY, true);
    };
    const onKeyDown = (event: globalThis.KeyboardEvent) => {
      const menuKey = event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
      const element = document.activeElement && document.activeElement !== document.body ? document.activeElement : (event.target as Element | null);
      if (!menuKey || !element?.closest?.("[data-editor-surface]") || typing(element)) return;
      event.preventDefault();
      const box = element.getBoundingClientRect();
      open(element, box.left + box.width / 2, box.top + box.height / 2, false);
    };
    document.addEventListener("contextmenu", onContextMenu);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("contextmenu", onContextMenu);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  if (!opened) return null;
  return (
    <Menu.Root open onOpenChange={(next) => !next && setOpened(null)} modal={false}>
      <Menu.Trigger asChild>
        <span className="command-menu-anchor" style={{ left: opened.x, top: opened.y }} aria-hidden tabIndex={-1} />
      </Menu.Trigger>
      <Menu.Portal>
        <TargetMenu
          target={opened.target}
          label="Editor actions"
          onCloseAutoFocus={(event) => {
            event.preventDefault();
            returnTo.current?.focus();
          }}
        />
      </Menu.Portal>
    </Menu.Root>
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
    <Menu.Root modal={false}>
      <Menu.Trigger className="icon-button" aria-label={label} title={label}>
        <MoreHorizontal size={16} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <TargetMenu target={target} label={label} />
      </Menu.Portal>
    </Menu.Root>
  );
}
