// The clip editor: makes the store, the player and the handles for one clip, provides them, and
// lays out the header, banners, transcript, canvas, tool panel, tools rail and timeline.
import * as Dialog from "@radix-ui/react-dialog";
import { ChevronDown, ChevronUp, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import type { EditorView } from "../model/view";
import { PlayerProvider } from "../context/player";
import { Journal } from "../storage/journal";
import { PANELS, readSize, writeSize, type Panel } from "../storage/settings";
import type { EditorPlatform } from "../context/platform";
import { EditingProvider, PlatformProvider, useEditing, useEditorState } from "../context/providers";
import { EditorStore, type JournalLike } from "../store/store";
import { EditorHeader } from "../header/header";
import { ToolsRail } from "../header/rail";
import { offeredTools, toolLabel, type ToolId } from "../header/tools";
import { Banners } from "./banners";
import { keptTimelineHeight, selectionKey, shownTool, WIDE_FROM_PX } from "./frame_rules";
import { EditorHandles, HandlesProvider } from "../context/handles";
import { makePlayer } from "./make_player";
import { Separator } from "./separators";
import {
  CanvasBarCommands,
  CanvasBarFraming,
  CanvasSurface,
  FrameDialogs,
  HeaderCommands,
  TimelineSurface,
  TranscriptSurface,
  TransportSurface,
} from "./surfaces";
import { ToolPanel, TOOL_PANELS, type PanelRegistry } from "./tool_panels";
import "./frame.css";

export const TRANSCRIPT_SHEET = { title: "Transcript", description: "What was said, word by word." };
export const TOOL_SHEET_DESCRIPTION = "What can be changed here.";
export const TIMELINE_FOLD = { hide: "Hide the timeline", show: "Show the timeline" };

/**
 * Asks for full screen for the element while on. Full screen may be refused (the layout stays);
 * leaving it by other means (the window manager, the browser's own Escape) calls onLeft.
 */
function useFullScreen(ref: { current: HTMLElement | null }, on: boolean, onLeft: () => void) {
  const left = useRef(onLeft);
  left.current = onLeft;
  useEffect(() => {
    const element = ref.current;
    if (!on || !element) return;
    let entered = false;
    const changed = () => {
      if (document.fullscreenElement === element) entered = true;
      else if (entered) {
        entered = false;
        left.current();
      }
    };
    document.addEventListener("fullscreenchange", changed);
    if (document.fullscreenElement !== element && typeof element.requestFullscreen === "function") {
      element.requestFullscreen().then(changed, () => undefined);
    }
    return () => {
      document.removeEventListener("fullscreenchange", changed);
      if (document.fullscreenElement === element) void document.exitFullscreen?.().catch(() => undefined);
    };
  }, [ref, on]);
}

function subscribeWidth(listener: () => void) {
  window.addEventListener("resize", listener);
  return () => window.removeEventListener("resize", listener);
}

/** Whether the window is wide enough for the side-by-side layout. */
function useWide(): boolean {
  return useSyncExternalStore(subscribeWidth, () => window.innerWidth >= WIDE_FROM_PX);
}

/** The element's height as laid out, once known and while it is there (not laid out: null). */
function useShownHeight(ref: { current: HTMLElement | null }, on: boolean): number | null {
  const [height, setHeight] = useState<number | null>(null);
  useEffect(() => {
    const element = ref.current;
    if (!on || !element || typeof ResizeObserver === "undefined") {
      setHeight(null);
      return;
    }
    const measure = () => {
      const px = Math.round(element.getBoundingClientRect().height);
      setHeight(px > 0 ? px : null);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    measure();
    return () => observer.disconnect();
  }, [ref, on]);
  return height;
}

/**
 * How far from the window's right edge the element's left edge lies, followed while it is there:
 * a tool sheet stops there, so the tools rail beside it stays in reach.
 */
function useRightInset(ref: { current: HTMLElement | null }, on: boolean): number {
  const [inset, setInset] = useState(0);
  useEffect(() => {
    const element = ref.current;
    if (!on || !element) return;
    const measure = () => setInset(Math.max(0, Math.round(window.innerWidth - element.getBoundingClientRect().left)));
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(element);
    window.addEventListener("resize", measure);
    measure();
    return () => {
      observer?.disconnect();
      window.removeEventListener("resize", measure);
    };
  }, [ref, on]);
  return inset;
}

function useSizes() {
  const [sizes, setSizes] = useState<Record<Panel, number>>(() => ({
    transcript: readSize("transcript"),
    inspector: readSize("inspector"),
    tracks: readSize("tracks"),
  }));
  const resize = useCallback((panel: Panel, px: number) => {
    writeSize(panel, px);
    setSizes((now) => (now[panel] === px ? now : { ...now, [panel]: px }));
  }, []);
  return [sizes, resize] as const;
}

interface Props {
  document: EditorView;
  platform: EditorPlatform;
  /** Leaves the editor (after Back has sent the pending change). */
  onBack: () => void;
  /** The header's command buttons (by default those of the frame's surfaces). */
  headerCommands?: ReactNode;
  panels?: PanelRegistry;
  journal?: JournalLike | null;
}

export function VideoEditor({
  document,
  platform,
  onBack,
  headerCommands = <HeaderCommands />,
  panels = TOOL_PANELS,
  journal,
}: Props) {
  const [store] = useState(() => new EditorStore(document, platform, journal === undefined ? new Journal() : journal));
  const [player] = useState(() => makePlayer(document, platform));
  const [handles] = useState(() => new EditorHandles());

  useEffect(() => {
    store.resume();
    return () => store.dispose();
  }, [store]);

  useEffect(
    () => {
      let working = store.snapshot().view;
      return store.subscribe(() => {
        const next = store.snapshot().view;
        if (next === working) return;
        working = next;
        player.replace(next);
      });
    },
    [store, player],
  );

  return (
    <PlatformProvider platform={platform}>
      <EditingProvider store={store}>
        <PlayerProvider player={player}>
          <HandlesProvider handles={handles}>
            <Frame onBack={onBack} headerCommands={headerCommands} panels={panels} />
            <FrameDialogs />
          </HandlesProvider>
        </PlayerProvider>
      </EditingProvider>
    </PlatformProvider>
  );
}

interface FrameProps {
  onBack: () => void;
  headerCommands?: ReactNode;
  panels: PanelRegistry;
}

function Frame({ onBack, headerCommands, panels }: FrameProps) {
  const { store } = useEditing();
  const state = useEditorState();
  const wide = useWide();
  const [sizes, resize] = useSizes();
  const [open, setOpen] = useState<string | null>(null);
  const [transcriptWide, setTranscriptWide] = useState(true);
  const [transcriptNarrow, setTranscriptNarrow] = useState(false);
  const [timelineCollapsed, setTimelineCollapsed] = useState(false);
  const [closedAt, setClosedAt] = useState<string | null>(null);
  const fullScreen = state.theatre;
  const canvasRef = useRef<HTMLDivElement>(null);
  useFullScreen(canvasRef, fullScreen, () => store.setTheatre(false));
  const timelineRef = useRef<HTMLDivElement>(null);
  const railRef = useRef<HTMLElement>(null);
  const railInset = useRightInset(railRef, !wide && !fullScreen);
  const timelineShown = useShownHeight(timelineRef, !fullScreen && !timelineCollapsed);
  // A short window lays the timeline out lower than asked; its separator starts from what shows.
  const tracksSize = timelineShown === null ? sizes.tracks : Math.min(sizes.tracks, timelineShown);
  const sizeTracks = (asked: number) =>
    resize("tracks", keptTimelineHeight({ asked, shown: tracksSize, kept: sizes.tracks, initial: PANELS.tracks.initial }));

  const hasPanel = (id: string) => Object.prototype.hasOwnProperty.call(panels, id);
  const tools = offeredTools(state.view, hasPanel);
  const selected = selectionKey(state.selection);
  const shown = shownTool({ open, wide, selected, closedAt, inspector: hasPanel("inspector") });

  const close = () => {
    setOpen(null);
    setClosedAt(selected);
  };
  const press = (tool: ToolId) => (tool === shown ? close() : setOpen(tool));
  const transcriptShown = wide ? transcriptWide : transcriptNarrow;
  const toggleTranscript = () => (wide ? setTranscriptWide((on) => !on) : setTranscriptNarrow((on) => !on));

  const canvasColumn = (
    <div className="editor-canvas-column" data-editor-surface="canvas" ref={canvasRef}>
      <div className="editor-canvas-bar" role="toolbar" aria-label="Canvas">
        {!fullScreen && (
          <button type="button" className="button ghost" aria-pressed={transcriptShown} onClick={toggleTranscript}>
            Transcript
          </button>
        )}
        <CanvasBarFraming />
        <CanvasBarCommands />
      </div>
      <div className="editor-canvas">
        <CanvasSurface />
      </div>
      <TransportSurface />
    </div>
  );

  if (fullScreen) {
    return (
      <div className="editor editor-full-screen" data-editor-surface="editor">
        {canvasColumn}
      </div>
    );
  }

  const panel = shown && (
    <div className="editor-tool-panel-body">
      <h2 className="editor-tool-panel-title">{toolLabel(shown)}</h2>
      <ToolPanel id={shown} panels={panels} />
    </div>
  );

  return (
    <div className={`editor ${wide ? "editor-wide" : "editor-narrow"}`} data-editor-surface="editor">
      <EditorHeader onBack={onBack} commands={headerCommands} />
      <Banners state={state} store={store} fullScreen={fullScreen} />
      <div className="editor-main">
        {wide && transcriptShown && (
          <>
            <aside
              className="editor-transcript"
              data-editor-surface="transcript"
              style={{ width: sizes.transcript }}
              aria-label="Transcript"
            >
              <TranscriptSurface />
            </aside>
            <Separator panel="transcript" size={sizes.transcript} onSize={(px) => resize("transcript", px)} />
          </>
        )}
        {canvasColumn}
        {wide && shown && (
          <>
            <Separator panel="inspector" size={sizes.inspector} onSize={(px) => resize("inspector", px)} />
            <aside
              className="editor-tool-panel"
              data-editor-surface="inspector"
              style={{ width: sizes.inspector }}
              aria-label={toolLabel(shown)}
            >
              {panel}
            </aside>
          </>
        )}
        <ToolsRail tools={tools} shown={shown} onPress={press} railRef={railRef} />
      </div>
      {!timelineCollapsed && (
        <Separator panel="tracks" size={tracksSize} onSize={sizeTracks} />
      )}
      <div
        className={`editor-timeline${timelineCollapsed ? " collapsed" : ""}`}
        ref={timelineRef}
        data-editor-surface="timeline"
        style={timelineCollapsed ? undefined : { height: sizes.tracks }}
      >
        <button
          type="button"
          className="editor-timeline-fold"
          aria-expanded={!timelineCollapsed}
          aria-label={timelineCollapsed ? TIMELINE_FOLD.show : TIMELINE_FOLD.hide}
          title={timelineCollapsed ? TIMELINE_FOLD.show : TIMELINE_FOLD.hide}
          onClick={() => setTimelineCollapsed((on) => !on)}
        >
          {timelineCollapsed ? <ChevronUp size={14} aria-hidden /> : <ChevronDown size={14} aria-hidden />}
        </button>
        {!timelineCollapsed && <TimelineSurface />}
      </div>
      {!wide && (
        <>
          <Sheet
            side="left"
            open={transcriptNarrow}
            onOpenChange={setTranscriptNarrow}
            title={TRANSCRIPT_SHEET.title}
            description={TRANSCRIPT_SHEET.description}
            surface="transcript"
          >
            <TranscriptSurface />
          </Sheet>
          <Sheet
            side="right"
            open={shown !== null}
            onOpenChange={(on) => !on && close()}
            title={shown ? toolLabel(shown) : ""}
            description={TOOL_SHEET_DESCRIPTION}
            surface="inspector"
            beside={{ element: railRef, inset: railInset }}
          >
            {shown && <ToolPanel id={shown} panels={panels} />}
          </Sheet>
        </>
      )}
    </div>
  );
}

interface SheetProps {
  side: "left" | "right";
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  surface: string;
  /**
   * What the sheet leaves in reach at its side (the tools rail): the sheet stops `inset` pixels from
   * the window's edge, leaves the page usable and stays open for a press inside `element`.
   */
  beside?: { element: { current: HTMLElement | null }; inset: number };
  children: ReactNode;
}

/** A side sheet of the narrow layout, with its title, a close button and its hidden description. */
function Sheet({ side, open, onOpenChange, title, description, surface, beside, children }: SheetProps) {
  const keepFor = (event: { target: EventTarget | null; preventDefault: () => void }) => {
    if (beside?.element.current?.contains(event.target as Node)) event.preventDefault();
  };
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange} modal={!beside}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content
          className={`editor-sheet editor-sheet-${side}`}
          data-editor-surface={surface}
          style={beside ? { right: beside.inset } : undefined}
          onInteractOutside={keepFor}
        >
          <div className="editor-sheet-head">
            <Dialog.Title className="editor-sheet-title">{title}</Dialog.Title>
            <Dialog.Close className="icon-button editor-sheet-close" aria-label={`Close ${title}`}>
              <X size={16} aria-hidden />
            </Dialog.Close>
          </div>
          <Dialog.Description className="sr-only">{description}</Dialog.Description>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
