// The sidebar: the brand, the new-project menu, the navigation items and the account block.
import * as Tooltip from "@radix-ui/react-tooltip";
import {
  CircleHelp,
  Download,
  Film,
  FolderOpen,
  LayoutDashboard,
  LayoutTemplate,
  LifeBuoy,
  Palette,
  Settings,
  type LucideIcon,
} from "lucide-react";
import type { Target } from "../../lib/routes";
import { BrandMark } from "../brand";
import { AccountMenu, NewProjectMenu } from "./menus";
import { canOpen, useShellPlatform } from "./platform";

export const SIDEBAR_ITEMS: [string, Target, LucideIcon][] = [
  ["Dashboard", { name: "home" }, LayoutDashboard],
  ["Projects", { name: "projects" }, FolderOpen],
  ["Media", { name: "media" }, Film],
  ["Templates", { name: "templates" }, LayoutTemplate],
  ["Brand Kit", { name: "brand" }, Palette],
  ["Exports", { name: "exports" }, Download],
  ["Support", { name: "support" }, LifeBuoy],
  ["Help", { name: "help" }, CircleHelp],
  ["Settings", { name: "settings" }, Settings],
];

export function Sidebar({ collapsed, onNavigate }: { collapsed: boolean; onNavigate?: () => void }) {
  const platform = useShellPlatform();
  return (
    <nav className={collapsed ? "sidebar collapsed" : "sidebar"} aria-label="Main" data-testid="sidebar">
      <div className="sidebar-head">
        <button
          type="button"
          className="brand"
          onClick={() => {
            platform.resolve({ name: "projects" }).go();
            onNavigate?.();
          }}
        >
          <BrandMark size={26} />
          {!collapsed && <span className="brand-name">TolvoClip</span>}
        </button>
        {!collapsed && <NewProjectMenu />}
      </div>
      <ul className="nav-items">
        {SIDEBAR_ITEMS.map(([title, target, Icon]) => {
          const current = platform.isCurrent(target);
          const usable = canOpen(target);
          const item = (
            <button
              type="button"
              className={current ? "nav-item current" : "nav-item"}
              aria-current={current ? "page" : undefined}
              aria-label={collapsed ? title : undefined}
              disabled={!usable}
              data-testid={`nav-${target.name}`}
              onClick={() => {
                platform.resolve(target).go();
                onNavigate?.();
              }}
            >
              <Icon size={18} aria-hidden />
              {!collapsed && <span>{title}</span>}
            </button>
          );
          return (
            <li key={title}>
              {collapsed ? (
                <Tooltip.Root>
                  <Tooltip.Trigger asChild>{item}</Tooltip.Trigger>
                  <Tooltip.Portal>
                    <Tooltip.Content className="tooltip" side="right" sideOffset={8}>
                      {title}
                    </Tooltip.Content>
                  </Tooltip.Portal>
                </Tooltip.Root>
              ) : (
                item
              )}
            </li>
          );
        })}
      </ul>
      <div className="sidebar-foot">
        <AccountMenu collapsed={collapsed} />
      </div>
    </nav>
  );
}
