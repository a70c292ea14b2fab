// Runs catalogue commands against the store and the player, with availability worked out once
// per published state, playhead and target.
import { piecesOf, type SequenceClip } from "../model/timeline/pieces";
import type { EditorState, EditorStore } from "../store/store";
import type { PreviewPlayerApi } from "../context/player";
import { displayChord, isMac } from "../keys/chords";
import { shownChord } from "../keys/overrides";
import { resolveTarget, targetKey } from "./context";
import {
  HIDDEN,
  type Availability,
  type CommandContext,
  type CommandScreen,
  type CommandTarget,
  type EditorCommand,
  type TargetKind,
} from "./types";

export interface MenuEntry {
  command: EditorCommand;
  label: string;
  icon?: string;
  availability: Availability;
  checked?: boolean;
  destructive: boolean;
}

export interface MenuSection {
  group: string;
  entries: MenuEntry[];
}

export class CommandRunner {
  private memoState: EditorState | null = null;
  private memoClips: SequenceClip[] = [];
  /** Availabilities for the current state, playhead and playing flag, by command and target. */
  private memo = new Map<string, Availability>();
  private memoMoment = "";
  /** The chord shown beside a command: its first chord in force, as drawn on this platform. */
  bindingOf: (id: string) => string | null = (id) => {
    const chord = shownChord(this.store.snapshot().bindings, id);
    return chord === null ? null : displayChord(chord, isMac());
  };

  constructor(
    private readonly catalogue: readonly EditorCommand[],
    private readonly store: EditorStore,
    private readonly player: PreviewPlayerApi,
    public screen: CommandScreen = {},
  ) {}

  private byId = (id: string) => this.catalogue.find((c) => c.id === id);

  /** The timeline's pieces of the current state, worked out once per state. */
  private fresh(): { state: EditorState; clips: SequenceClip[] } {
    const state = this.store.snapshot();
    if (state !== this.memoState) {
      this.memoState = state;
      this.memoClips = piecesOf(state.view);
      this.memo.clear();
    }
    return { state, clips: this.memoClips };
  }

  context(target?: CommandTarget): CommandContext {
    const { state, clips } = this.fresh();
    return {
      state,
      clips,
      playheadMs: this.player.snapshot(),
      playing: this.player.isPlaying(),
      target: resolveTarget(target, state, clips),
      screen: this.screen,
    };
  }

  private judge(command: EditorCommand, context: CommandContext): Availability {
    const moment = `${context.playheadMs}|${context.playing}`;
    if (moment !== this.memoMoment) {
      this.memoMoment = moment;
      this.memo.clear();
    }
    const key = `${command.id}|${targetKey(context.target)}`;
    let answer = this.memo.get(key);
    if (!answer) {
      answer = command.when ? command.when(context) : { state: "available" };
      this.memo.set(key, answer);
    }
    return answer;
  }

  /** Whether the command can run now on the target (the selection when absent); hidden when unknown. */
  availability(id: string, target?: CommandTarget): Availability {
    const command = this.byId(id);
    return command ? this.judge(command, this.context(target)) : HIDDEN;
  }

  label(id: string, target?: CommandTarget): string {
    const command = this.byId(id);
    if (!command) return id;
    return typeof command.label === "string" ? command.label : command.label(this.context(target));
  }

  checked(id: string, target?: CommandTarget): boolean | undefined {
    return this.byId(id)?.checked?.(this.context(target));
  }

  /** Runs the command when it is available; answers whether it ran. */
  run(id: string, target?: CommandTarget): boolean {
    const command = this.byId(id);
    if (!command) return false;
    const context = this.context(target);
    if (this.judge(command, context).state !== "available") return false;
    command.run({ store: this.store, player: this.player, screen: this.screen }, context);
    return true;
  }

  private entry(command: EditorCommand, context: CommandContext): MenuEntry {
    return {
      command,
      label: typeof command.label === "string" ? command.label : command.label(context),
      icon: command.icon,
      availability: this.judge(command, context),
      checked: command.checked?.(context),
      destructive: !!command.destructive,
    };
  }

  /** The menu for a target: offered commands of its kind, in sections by group in catalogue order. */
  menu(target: CommandTarget): MenuSection[] {
    const context = this.context(target);
    const sections: MenuSection[] = [];
    for (const command of this.catalogue) {
      if (!command.menus?.includes(target.kind as TargetKind)) continue;
      const entry = this.entry(command, context);
      if (entry.availability.state === "hidden") continue;
      const group = command.group ?? command.category;
      let section = sections.find((s) => s.group === group);
      if (!section) sections.push((section = { group, entries: [] }));
      section.entries.push(entry);
    }
    return sections;
  }

  /** Every palette command that is offered now, in catalogue order. */
  paletteEntries(): MenuEntry[] {
    const context = this.context();
    return this.catalogue
      .filter((c) => c.palette !== false)
      .map((c) => this.entry(c, context))
      .filter((e) => e.availability.state !== "hidden");
  }
}
