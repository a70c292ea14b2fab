// How the editor's components reach the command runner.
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { useEditing } from "../store/providers";
import { usePlayer } from "../preview/player_api";
import { CATALOGUE } from "./list";
import { CommandRunner } from "./runner";
import type { CommandScreen } from "./types";

const CommandsContext = createContext<CommandRunner | null>(null);

export function CommandsProvider({ screen, children }: { screen?: CommandScreen; children: ReactNode }) {
  const { store } = useEditing();
  const player = usePlayer();
  const runner = useMemo(() => new CommandRunner(CATALOGUE, store, player), [store, player]);
  runner.screen = screen ?? {};
  return <CommandsContext.Provider value={runner}>{children}</CommandsContext.Provider>;
}

export function useCommands(): CommandRunner {
  const runner = useContext(CommandsContext);
  if (!runner) throw new Error("An editor component asked for its commands outside <CommandsProvider>.");
  return runner;
}

/** The runner; the component draws again when the store publishes or the playhead moves. */
export function useCommandState(): CommandRunner {
  const runner = useCommands();
  const { store } = useEditing();
  const player = usePlayer();
  useSyncExternalStore(store.subscribe, store.snapshot);
  useSyncExternalStore(player.subscribe, () => player.snapshot());
  useSyncExternalStore(player.subscribe, () => player.isPlaying());
  return runner;
}
