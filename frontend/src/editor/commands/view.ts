// The palette, the shortcut list, timeline zoom, snapping, full screen and the canvas's scale.
import { clip_length } from "../model/timeline/pieces";
import type { CanvasZoom } from "../storage/settings";
import { askedItems, SELECT_ON_TIMELINE } from "./context";
import { AVAILABLE, disabled, HIDDEN, type CommandContext, type EditorCommand } from "./types";

/** The span of the asked clips, overlays and markers, or null. */
function askedSpan(context: CommandContext): { start: number; end: number } | null {
  const asked = askedItems(context);
  const spans = [
    ...asked.clips.map((c) => ({ start: c.timelineStartMs, end: c.timelineEndMs })),
    ...asked.overlays.map((o) => o.range),
    ...asked.markers.map((m) => ({ start: m.atMs, end: m.atMs + m.durationMs })),
  ];
  if (!spans.length) return null;
  return { start: Math.min(...spans.map((s) => s.start)), end: Math.min(clip_length(context.state.view), Math.max(...spans.map((s) => s.end))) };
}

const CANVAS: [string, string, CanvasZoom][] = [
  ["fit", "Fit the canvas to the window", "fit"],
  ["actual", "Canvas at the clip’s own pixels", 1],
  ["double", "Canvas at twice the clip’s pixels", 2],
];

export const view: EditorCommand[] = [
  {
    id: "view.commandPalette",
    label: "Show all commands",
    category: "View",
    palette: false,
    run: ({ screen }) => screen.openCommandPalette?.(),
  },
  {
    id: "view.shortcuts",
    label: "Keyboard shortcuts",
    category: "View",
    icon: "keyboard",
    run: ({ screen }) => screen.openShortcuts?.(),
  },
  {
    id: "view.zoomIn",
    label: "Zoom in on the timeline",
    category: "View",
    menus: ["timeline"],
    run: ({ screen }) => screen.zoomTimeline?.("in"),
  },
  {
    id: "view.zoomOut",
    label: "Zoom out on the timeline",
    category: "View",
    menus: ["timeline"],
    run: ({ screen }) => screen.zoomTimeline?.("out"),
  },
  {
    id: "view.zoomToFit",
    label: "Zoom timeline to fit",
    category: "View",
    menus: ["timeline"],
    run: ({ screen }) => screen.zoomTimeline?.("fit"),
  },
  {
    id: "view.zoomToSelection",
    label: "Zoom timeline to selection",
    category: "View",
    menus: ["clip", "overlay", "items"],
    when: (context) => (askedSpan(context) ? AVAILABLE : disabled(SELECT_ON_TIMELINE)),
    run: ({ screen }, context) => screen.zoomTimeline?.(askedSpan(context)!),
  },
  {
    id: "view.followPlayhead",
    label: "Follow the playhead while it plays",
    category: "View",
    menus: ["timeline"],
    checked: ({ state }) => state.preferences.followPlayhead,
    run: ({ store }, { state }) => store.setPreference("followPlayhead", !state.preferences.followPlayhead),
  },
  {
    id: "view.toggleSnapping",
    label: "Snap to edges while dragging",
    category: "View",
    menus: ["timeline", "canvas"],
    checked: ({ state }) => state.preferences.snapping,
    run: ({ store }, { state }) => store.setPreference("snapping", !state.preferences.snapping),
  },
  {
    id: "view.fullscreen",
    label: "Watch full screen",
    category: "View",
    menus: ["canvas"],
    checked: ({ state }) => state.theatre,
    run: ({ store }, { state }) => store.setTheatre(!state.theatre),
  },
  {
    id: "view.leaveFullscreen",
    label: "Leave full screen",
    category: "View",
    palette: false,
    when: ({ state }) => (state.theatre ? AVAILABLE : HIDDEN),
    run: ({ store }) => store.setTheatre(false),
  },
  ...CANVAS.map(
    ([name, label, zoom]): EditorCommand => ({
      id: `view.canvas.${name}`,
      label,
      category: "View",
      menus: ["canvas"],
      checked: ({ state }) => state.preferences.canvasZoom === zoom,
      run: ({ store }) => store.setPreference("canvasZoom", zoom),
    }),
  ),
];
