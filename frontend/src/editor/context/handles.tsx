// Openers that shown components provide and others call: the palette, the shortcuts dialog,
// zooming the timeline, editing a word or a marker.
import { createContext, useContext, useEffect, type ReactNode } from "react";

export type HandleName = "commandPalette" | "shortcuts" | "zoomTimeline" | "editWord" | "editMarker";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Opener = (...args: any[]) => void;

export class EditorHandles {
  private readonly openers = new Map<HandleName, Opener>();

  /** Registers an opener; the removal only takes it away while it is still the one registered. */
  provide(name: HandleName, opener: Opener): () => void {
    this.openers.set(name, opener);
    return () => {
      if (this.openers.get(name) === opener) this.openers.delete(name);
    };
  }

  /** Calls the opener; without one nothing happens. */
  call(name: HandleName, ...args: unknown[]): void {
    this.openers.get(name)?.(...args);
  }

  has(name: HandleName): boolean {
    return this.openers.has(name);
  }
}

const HandlesContext = createContext<EditorHandles | null>(null);

export function HandlesProvider({ handles, children }: { handles: EditorHandles; children: ReactNode }) {
  return <HandlesContext.Provider value={handles}>{children}</HandlesContext.Provider>;
}

export function useEditorHandles(): EditorHandles {
  const handles = useContext(HandlesContext);
  if (!handles) throw new Error("An editor component asked for the editor handles outside <VideoEditor />.");
  return handles;
}

/** Provides an opener while the calling component is shown. */
export function useProvideHandle(name: HandleName, opener: Opener): void {
  const handles = useEditorHandles();
  useEffect(() => handles.provide(name, opener), [handles, name, opener]);
}
