// The framing menus above the canvas: "Aspect ratio", "Layout: …" and "Tracker".
import { RectangleHorizontal, RectangleVertical, Square } from "lucide-react";
import { CUT_LAYOUTS, LAYOUTS } from "../model/framing/layouts";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { reasonOf, SimpleMenu, type CommandsLike, type MenuItem } from "../kits/controls";
import { framedLayer, layoutMenuLabel, shapeEntries, shapeIcon } from "./texts";

const ICONS = { square: Square, tall: RectangleVertical, wide: RectangleHorizontal };

function commandItems(commands: CommandsLike, ids: string[]): MenuItem[] {
  return ids.flatMap((id) => {
    const availability = commands.availability(id);
    if (availability.state === "hidden") return [];
    return [{ key: id, text: commands.label(id), checked: !!commands.checked(id), disabled: reasonOf(availability), onChoose: () => commands.run(id) }];
  });
}

/** The commands the "Layout:" menu lists for the selection. */
export function layoutMenuIds(selection: ReturnType<typeof useEditorState>["selection"], isCut: (id: string) => boolean, isLayer: (id: string) => boolean = () => true): string[] {
  if (selection.kind === "overlay" && !isCut(selection.id) && isLayer(selection.id))
    return ["overlay.framing.fill", "overlay.framing.pictureInPicture", "overlay.framing.split"];
  const ids = selection.kind === "items" ? selection.ids : selection.kind === "overlay" ? [selection.id] : [];
  if (ids.some(isCut))
    return [
      "timeline.clip.framing.auto",
      "timeline.clip.framing.fit",
      "timeline.clip.framing.fill",
      ...CUT_LAYOUTS.map((l) => `timeline.clip.layout.${l}`),
    ];
  return LAYOUTS.map((l) => `framing.layout.${l.id}`);
}

export function CanvasBarFraming({ commands }: { commands: CommandsLike }) {
  const { store } = useEditing();
  const state = useEditorState();
  const platform = usePlatform() as { openShape?: (clipId: string) => void };
  const { view } = state;
  const Icon = ICONS[shapeIcon(view.frame.aspectRatio)];

  const shapes: MenuItem[] = shapeEntries(view).map((entry) => ({
    key: entry.ratio,
    text: entry.text,
    checked: entry.current,
    disabled: entry.disabled,
    onChoose: () => {
      if (entry.current || !entry.clipId) return;
      const clipId = entry.clipId;
      store.flush();
      void store.landed().then((landed) => {
        if (landed) platform.openShape?.(clipId);
      });
    },
  }));

  const isCut = (id: string) => view.sequence.some((p) => p.id === id);
  const trackerOn = !!commands.checked("framing.tracker.on");

  return (
    <div className="canvas-bar-framing">
      <SimpleMenu label={view.frame.aspectRatio} title="Aspect ratio" icon={<Icon size={14} aria-hidden />} items={shapes} />
      <SimpleMenu
        label={layoutMenuLabel(view, state.selection)}
        title="Layout"
        items={commandItems(commands, layoutMenuIds(state.selection, isCut, (id) => framedLayer(view, { kind: "overlay", id }) !== null))}
      />
      <SimpleMenu
        label={trackerOn ? "Tracker: ON" : "Tracker: OFF"}
        title="Tracker"
        items={commandItems(commands, ["framing.tracker.on", "framing.tracker.off"])}
      />
    </div>
  );
}
