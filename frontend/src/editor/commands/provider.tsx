// How the editor's components reach the command runner.
import { createContext, useContext, useMemo, useSyncExternalStore, type ReactNode } from "react";
import { useEditing } from "../context/providers";
import { usePlayer, type PreviewPlayerApi } from "../context/player";
import type { EditorStore } from "../store/store";
import { CATALOGUE } from "./list";
import { CommandRunner } from "./runner";
import type { CommandScreen } from "./types";

const CommandsContext = createContext<CommandRunner | null>(null);

export function CommandsProvider({
  screen,
  bindingOf,
  children,
}: {
  screen?: CommandScreen;
  bindingOf?: (id: string) => string | null;
  children: ReactNode;
}) {
  const { store } = useEditing();
  const player = usePlayer();
  const runner = useMemo(() => new CommandRunner(CATALOGUE, store, player), [store, player]);
  runner.screen = screen ?? {};
  if (bindingOf) runner.bindingOf = bindingOf;
  return <CommandsContext.Provider value={runner}>{children}</CommandsContext.Provider>;
}

/** One runner per editing session, for components drawn without a CommandsProvider. */
const sessions = new WeakMap<EditorStore, CommandRunner>();

function sessionRunner(store: EditorStore, player: PreviewPlayerApi): CommandRunner {
  let runner = sessions.get(store);
  if (!runner) sessions.set(store, (runner = new CommandRunner(CATALOGUE, store, player)));
  return runner;
}

/** The runner of the editor being drawn: the provided one, else the editing session's own. */
export function useCommands(): CommandRunner {
  const provided = useContext(CommandsContext);
  const { store } = useEditing();
  const player = usePlayer();
  return provided ?? sessionRunner(store, player);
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
