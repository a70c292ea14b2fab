// The header's appearance and notices menus and the sidebar's account and new-project menus.
import { useEffect, useState } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { Bell, Clapperboard, Monitor, Moon, Plus, Scissors, Settings, Sun } from "lucide-react";
import { account_preferences } from "../../lib/commands";
import { format_ago } from "../../lib/format";
import { useActive } from "../../lib/hooks";
import { updateTheme, useTheme, type Appearance } from "../../lib/theme";
import type { LibraryRow } from "../../lib/types";
import { MenuRadioItems, type Option } from "../page";
import { isUnread, makeNotice } from "./notices";
import { useShellPlatform } from "./platform";

const APPEARANCES: Option<Appearance>[] = [
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
  { value: "system", label: "System" },
];

export function AppearanceMenu() {
  const theme = useTheme();
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="icon-button" aria-label="Appearance" data-testid="appearance-button">
        {theme.dark ? <Moon size={18} aria-hidden /> : <Sun size={18} aria-hidden />}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={6}>
          <MenuRadioItems options={APPEARANCES} value={theme.value} onChange={updateTheme} />
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

/** The time notices were last looked at: loaded once, then kept in memory only. */
function useSeenAt(): [number | null, (at: number) => void] {
  const active = useActive();
  const [seen_at, setSeenAt] = useState<number | null>(null);
  useEffect(() => {
    account_preferences().then(
      (preferences) => {
        const at = preferences?.notifications_seen_at;
        if (active() && typeof at === "number") setSeenAt((now) => now ?? at);
      },
      () => {},
    );
  }, [active]);
  return [seen_at, setSeenAt];
}

export function NoticesMenu({ rows }: { rows: LibraryRow[] }) {
  const platform = useShellPlatform();
  const [seen_at, setSeenAt] = useSeenAt();
  // While the menu is open its dots tell what was unread when it was opened.
  const [shown_seen_at, setShownSeenAt] = useState<number | null>(null);
  const notices = rows.map(makeNotice);
  const unread = notices.filter((notice) => isUnread(notice, seen_at)).length;

  const onOpen = (open: boolean) => {
    if (!open) return;
    setShownSeenAt(seen_at);
    if (unread > 0) setSeenAt(Date.now());
  };
  const shown_unread = notices.filter((notice) => isUnread(notice, shown_seen_at)).length;

  return (
    <Menu.Root modal={false} onOpenChange={onOpen}>
      <Menu.Trigger
        className="icon-button notices-button"
        aria-label={unread > 0 ? `Notifications, ${unread} unread` : "Notifications"}
        data-testid="notices-button"
      >
        <Bell size={18} aria-hidden />
        {unread > 0 && <span className="dot" aria-hidden />}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu notices" align="end" sideOffset={6}>
          <div className="menu-header">
            <span>Notifications</span>
            {shown_unread > 0 && <span className="badge">{shown_unread} new</span>}
          </div>
          {notices.length === 0 ? (
            // A menu holds items: the empty line is one that does nothing.
            <Menu.Item className="menu-empty muted" disabled>
              Nothing yet. Finished runs, exports and posts show up here.
            </Menu.Item>
          ) : (
            <div className="notice-list">
              {notices.map((notice) => {
                const fresh = isUnread(notice, shown_seen_at);
                return (
                  <Menu.Item
                    key={notice.id}
                    className="menu-item notice"
                    onSelect={() => platform.resolve(notice.to).go()}
                  >
                    <span
                      className={fresh ? `dot ${notice.kind === "run_failed" ? "bad" : "good"}` : "dot none"}
                      aria-hidden
                    />
                    <span className="notice-text">
                      <span className="notice-title">{notice.title}</span>
                      <span className="muted">{notice.body}</span>
                      <span className="muted small">{format_ago(notice.at)}</span>
                    </span>
                  </Menu.Item>
                );
              })}
            </div>
          )}
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

export const NO_ACCOUNT = "This edition needs no account: your work stays on this computer.";

/** The account block: this edition has no account, so it says so and leads to the settings. */
export function AccountMenu({ collapsed }: { collapsed: boolean }) {
  const platform = useShellPlatform();
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="account-block" data-testid="account-block">
        <span className="avatar" aria-hidden>
          <Monitor size={15} />
        </span>
        {!collapsed && (
          <span className="account-lines">
            <span className="account-name">This computer</span>
            <span className="muted small">No account needed</span>
          </span>
        )}
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu account-menu" side="top" align="start" sideOffset={6}>
          <p className="menu-header account-header muted small">{NO_ACCOUNT}</p>
          <Menu.Item className="menu-item" onSelect={() => platform.resolve({ name: "settings" }).go()}>
            <Settings size={14} aria-hidden /> Settings
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

export function NewProjectMenu() {
  const platform = useShellPlatform();
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="button primary new-project" data-testid="new-project-button">
        <Plus size={16} aria-hidden /> New project
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="start" sideOffset={6}>
          <Menu.Item className="menu-item" onSelect={() => platform.resolve({ name: "new-project" }).go()}>
            <Scissors size={14} aria-hidden /> Clip Generator
          </Menu.Item>
          <Menu.Item
            className="menu-item"
            onSelect={() => platform.resolve({ name: "new-project", editing: true }).go()}
          >
            <Clapperboard size={14} aria-hidden /> Clip Editor
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
