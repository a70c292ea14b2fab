// How the editor's components reach the store and the host.
import { createContext, useContext, useSyncExternalStore, type ReactNode } from "react";
import type { EditorPlatform } from "./platform";
import type { EditorState } from "./state";
import type { EditorStore } from "../store/store";

/** The store as panels hold it: drawn from useEditing(), never built by a panel. */
export type { EditorStore };

interface Editing {
  store: EditorStore;
}

const EditingContext = createContext<Editing | null>(null);
const PlatformContext = createContext<EditorPlatform | null>(null);

export function EditingProvider({ store, children }: { store: EditorStore; children: ReactNode }) {
  return <EditingContext.Provider value={{ store }}>{children}</EditingContext.Provider>;
}

export function useEditing(): Editing {
  const editing = useContext(EditingContext);
  if (!editing) throw new Error("An editor component was drawn outside <EditingProvider>.");
  return editing;
}

/** The store's current state; the component draws again when it changes. */
export function useEditorState(): EditorState {
  const { store } = useEditing();
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

export function PlatformProvider({ platform, children }: { platform: EditorPlatform; children: ReactNode }) {
  return <PlatformContext.Provider value={platform}>{children}</PlatformContext.Provider>;
}

const outside = (name: string) =>
  new Error(
    `The editor asked its platform for "${name}" outside a PlatformProvider. Wrap <VideoEditor /> in one — the site does it in pages/clips/edit, the desktop in screens/editor.`,
  );

/** The host; without a provider, asking for any of its members fails with the member's name. */
export function usePlatform(): EditorPlatform {
  const platform = useContext(PlatformContext);
  if (platform) return platform;
  return new Proxy({} as EditorPlatform, {
    get(_target, name) {
      throw outside(String(name));
    },
  });
}
