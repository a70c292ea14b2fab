// ShellPlatform: how the frame and the shared screen pieces ask the desktop shell to navigate, pick
// files, open links, copy, notify, and what the shell can do.
import { createContext, useContext, type ReactNode } from "react";
import { open_dialog } from "../../lib/bridge/framework";
import { openPage, sitePage } from "../../lib/site";
import { notify, toastFailure, type ToastType } from "../../lib/toasts";
import type { Capabilities } from "../../lib/types";
import { destination, sectionOf, type Route, type Target } from "../../lib/routes";

export interface PickedFile {
  name: string;
  file: null;
  path: string;
}

export interface ShellCapabilities {
  cloudServices: boolean;
  localQueue: boolean;
  localDisk: boolean;
  posting: boolean;
  pairing: boolean;
  revealsFiles: boolean;
}

export interface ShellPlatform {
  resolve(target: Target): { href: null; go: () => void };
  isCurrent(target: Target): boolean;
  pickFiles(accept: { name: string; extensions: string[] }, multiple?: boolean, title?: string): Promise<PickedFile[]>;
  openExternal(path: string): Promise<void>;
  copy(text: string): Promise<void>;
  notify(type: ToastType, message: string): void;
  capabilities: ShellCapabilities;
}

/** The last component of a path, split at slashes and backslashes. */
export function fileName(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

/** Whether the address names a page this shell can open: an http(s) address or a site path. */
export function externalAddress(path: string): string | null {
  return path.startsWith("http") ? path : sitePage(path.startsWith("/") ? path : `/${path}`);
}

export function makeShellPlatform(
  route: Route,
  go: (route: Route) => void,
  capabilities: Capabilities,
): ShellPlatform {
  const openExternal = async (path: string) => {
    const address = externalAddress(path);
    if (address !== null) await openPage(address);
  };
  return {
    resolve(target) {
      const to = destination(target);
      return {
        href: null,
        go: () => {
          if ("route" in to) go(to.route);
          else openExternal(to.external).catch(toastFailure);
        },
      };
    },
    isCurrent: (target) => target.name === sectionOf(route),
    async pickFiles(accept, multiple = false, title) {
      const picked = await open_dialog({ multiple, directory: false, title, filters: [accept] });
      if (picked === null) return [];
      const paths = Array.isArray(picked) ? picked : [picked];
      return paths.map((path) => ({ name: fileName(path), file: null, path }));
    },
    openExternal,
    copy: (text) => navigator.clipboard.writeText(text),
    notify,
    capabilities: {
      cloudServices: capabilities.account_sync,
      localQueue: true,
      localDisk: true,
      posting: false,
      pairing: false,
      revealsFiles: true,
    },
  };
}

const Context = createContext<ShellPlatform | null>(null);

export function ShellPlatformProvider({ value, children }: { value: ShellPlatform; children: ReactNode }) {
  return <Context.Provider value={value}>{children}</Context.Provider>;
}

export function useShellPlatform(): ShellPlatform {
  const platform = useContext(Context);
  if (!platform) throw new Error("A shared component was rendered outside a ShellPlatformProvider.");
  return platform;
}

/** Whether a target has somewhere to go in this edition (the account site's pages may not). */
export function canOpen(target: Target): boolean {
  const to = destination(target);
  return "route" in to || externalAddress(to.external) !== null;
}
