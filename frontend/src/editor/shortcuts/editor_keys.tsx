// The window-wide key listener of an open editor.
import { useEffect, useRef } from "react";
import { useEditing } from "../context/providers";
import type { Surface } from "../keys/bindings";
import { isMac } from "../keys/chords";
import { dispatchKey, surfaceAround } from "../keys/matching";

/** Runs a command by id if it is available; answers whether it ran. */
export type RunCommand = (action: string) => boolean;

/** Listens on the window while mounted: key presses run the bound editor commands. */
export function useEditorKeys(run: RunCommand, mac: boolean = isMac()): void {
  const { store } = useEditing();
  const latest = useRef(run);
  latest.current = run;

  useEffect(() => {
    let lastSurface: Surface | null = null;
    // Capture, so a component that stops the press still leaves its surface known.
    const onPointer = (event: PointerEvent) => {
      lastSurface = surfaceAround(event.target);
    };
    const onKey = (event: KeyboardEvent) => {
      dispatchKey(event, { bindings: store.snapshot().bindings, run: (action) => latest.current(action), lastSurface, mac });
    };
    window.addEventListener("pointerdown", onPointer, true);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("pointerdown", onPointer, true);
      window.removeEventListener("keydown", onKey);
    };
  }, [store, mac]);
}

/** The listener as a component, for the frame's always-present pieces. */
export function EditorKeys({ run, mac }: { run: RunCommand; mac?: boolean }) {
  useEditorKeys(run, mac);
  return null;
}
