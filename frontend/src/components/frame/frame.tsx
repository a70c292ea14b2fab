// The frame around every screen of the main shell but the clip editor: sidebar, header, search
// palette, and the ShellPlatform that the screens inside use.
import { useEffect, useMemo, useState, type ReactNode } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import * as Tooltip from "@radix-ui/react-tooltip";
import { PanelLeft, Search } from "lucide-react";
import { writeCookie } from "../../lib/storage";
import type { Capabilities, LibraryRow } from "../../lib/types";
import type { Route } from "../../lib/routes";
import { AppearanceMenu, NoticesMenu } from "./menus";
import { SearchPalette } from "./palette";
import { makeShellPlatform, ShellPlatformProvider } from "./platform";
import { Sidebar } from "./sidebar";

const NARROW_QUERY = "(max-width: 767px)";
const SIDEBAR_COOKIE_MAX_AGE_S = 604_800;

function useNarrow(): boolean {
  const query = useMemo(() => {
    try {
      return window.matchMedia(NARROW_QUERY);
    } catch {
      return null;
    }
  }, []);
  const [narrow, setNarrow] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const changed = () => setNarrow(query.matches);
    query.addEventListener("change", changed);
    return () => query.removeEventListener("change", changed);
  }, [query]);
  return narrow;
}

/** Ctrl+<key> (or the command key) anywhere in the window. */
function isShortcut(event: KeyboardEvent, key: string): boolean {
  return (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey && event.key.toLowerCase() === key;
}

export function AppFrame(props: {
  route: Route;
  go: (route: Route) => void;
  capabilities: Capabilities;
  notices: LibraryRow[];
  banner?: ReactNode;
  children: ReactNode;
}) {
  const { route, go, capabilities } = props;
  const narrow = useNarrow();
  const [expanded, setExpanded] = useState(true);
  const [sheet, setSheet] = useState(false);
  const [palette, setPalette] = useState(false);
  const platform = useMemo(() => makeShellPlatform(route, go, capabilities), [route, go, capabilities]);

  const toggleSidebar = () => {
    if (narrow) return setSheet((open) => !open);
    setExpanded((was) => {
      writeCookie("sidebar_state", String(!was), SIDEBAR_COOKIE_MAX_AGE_S);
      return !was;
    });
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (isShortcut(event, "k")) {
        event.preventDefault();
        setPalette((open) => !open);
      } else if (isShortcut(event, "b")) {
        event.preventDefault();
        toggleSidebar();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  return (
    <ShellPlatformProvider value={platform}>
      <Tooltip.Provider delayDuration={0}>
        <div className="app-frame" data-sidebar={narrow ? "sheet" : expanded ? "expanded" : "collapsed"}>
          {!narrow && <Sidebar collapsed={!expanded} />}
          {narrow && (
            <Dialog.Root open={sheet} onOpenChange={setSheet}>
              <Dialog.Portal>
                <Dialog.Overlay className="overlay" />
                <Dialog.Content className="sidebar-sheet" aria-describedby={undefined}>
                  <Dialog.Title className="sr-only">Navigation</Dialog.Title>
                  <Sidebar collapsed={false} onNavigate={() => setSheet(false)} />
                </Dialog.Content>
              </Dialog.Portal>
            </Dialog.Root>
          )}
          <div className="frame-main">
            <header className="frame-header">
              <button type="button" className="icon-button" aria-label="Toggle sidebar" onClick={toggleSidebar}>
                <PanelLeft size={18} aria-hidden />
              </button>
              <button
                type="button"
                className="search-button"
                data-testid="search-button"
                onClick={() => setPalette(true)}
              >
                <Search size={15} aria-hidden />
                <span>Search projects, templates…</span>
                <kbd>Ctrl K</kbd>
              </button>
              <div className="header-end">
                <AppearanceMenu />
                <NoticesMenu rows={props.notices} />
              </div>
            </header>
            {props.banner}
            <main className="frame-content">{props.children}</main>
          </div>
        </div>
        <SearchPalette open={palette} onOpenChange={setPalette} />
      </Tooltip.Provider>
    </ShellPlatformProvider>
  );
}
