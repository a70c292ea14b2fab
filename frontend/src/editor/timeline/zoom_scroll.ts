// The timeline's size, zoom and sideways scroll: measured from its area, zoomed with Ctrl+wheel or a
// pinch around the pointer, kept per clip with the playhead's place.
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import { pixelsPerSecondAt, zoomIn, zoomOut, zoomToFit, zoomToSelection } from "../model/timeline/scale";
import type { Range } from "../model/view";
import type { PreviewPlayerApi } from "../context/player";
import { ClipViewKeeper } from "../storage/clip_view";
import { readClipView } from "../storage/settings";
import { CAPTION_MARGIN_PX, clampZoom, HEADER_PX, openingZoom, pinchZoom, seenWindow, wheelZoom } from "./view_math";

export interface TimelineHandle {
  zoomTimeline(how: "fit" | "in" | "out" | Range): void;
}

interface Facts {
  clipId: string;
  lengthMs: number;
  /** The width used before the timeline has been measured. */
  initialWidth: number;
  /** Whether the rows are shown (the area exists only then). */
  shown: boolean;
  player: PreviewPlayerApi;
  handle?: Ref<TimelineHandle>;
}

export function useZoomAndScroll({ clipId, lengthMs, initialWidth, shown, player, handle }: Facts) {
  const area = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(initialWidth);
  const [height, setHeight] = useState(240);
  const stored = useMemo(() => readClipView(clipId), [clipId]);
  const [zoom, setZoomState] = useState<number>(() => stored?.zoom ?? openingZoom(lengthMs, initialWidth));
  const [scrollPx, setScrollPx] = useState(0);
  const zoomRef = useRef(zoom);
  zoomRef.current = zoom;
  const pps = pixelsPerSecondAt(zoom);
  const rowsWidth = Math.max(0, width - HEADER_PX);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    const measure = () => {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
      if (el.clientHeight > 0) setHeight(el.clientHeight);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [shown]);

  const keeper = useMemo(() => new ClipViewKeeper(clipId, () => ({ atMs: player.snapshot(), zoom: zoomRef.current })), [clipId, player]);
  useEffect(() => {
    if (stored) player.seek(Math.min(stored.atMs, lengthMs));
    keeper.open();
    return () => keeper.close();
    // The stored place is taken once, when the clip opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [keeper]);

  // A scroll asked for with a new zoom is applied once the rows have their new width.
  const wantedScroll = useRef<number | null>(null);
  const scrollTo = useCallback((px: number) => {
    const next = Math.max(0, px);
    wantedScroll.current = next;
    setScrollPx(next);
    if (area.current) area.current.scrollLeft = next;
  }, []);
  useLayoutEffect(() => {
    if (wantedScroll.current !== null && area.current) area.current.scrollLeft = wantedScroll.current;
    wantedScroll.current = null;
  });

  const setZoom = useCallback(
    (next: number, scroll?: number) => {
      const z = clampZoom(next);
      setZoomState(z);
      zoomRef.current = z;
      if (scroll !== undefined) scrollTo(scroll);
      keeper.zoomed();
    },
    [keeper, scrollTo],
  );

  const fit = useCallback(() => setZoom(zoomToFit(lengthMs, rowsWidth), 0), [lengthMs, rowsWidth, setZoom]);
  useImperativeHandle(
    handle,
    () => ({
      zoomTimeline(how) {
        const now = zoomRef.current ?? 2;
        if (how === "fit") fit();
        else if (how === "in") setZoom(zoomIn(now));
        else if (how === "out") setZoom(zoomOut(now));
        else {
          const { zoom: z, scrollPx: s } = zoomToSelection(how, rowsWidth);
          setZoom(z, Math.max(0, s - 16));
        }
      },
    }),
    [fit, rowsWidth, setZoom],
  );

  // Ctrl+wheel zooms around the pointer; a pinch where the web view has gestures.
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onWheel = (event: WheelEvent) => {
      if (!(event.ctrlKey || event.metaKey)) return;
      event.preventDefault();
      const pointer = event.clientX - el.getBoundingClientRect().left - HEADER_PX;
      const next = wheelZoom(zoomRef.current, event, el.clientHeight || height, el.scrollLeft, Math.max(0, pointer));
      setZoom(next.zoom, next.scrollPx);
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    let pinchFrom = zoomRef.current;
    const hasGestures = "GestureEvent" in window;
    const onGestureStart = () => (pinchFrom = zoomRef.current);
    const onGesture = (event: Event) => {
      event.preventDefault();
      setZoom(pinchZoom(pinchFrom, (event as Event & { scale: number }).scale));
    };
    if (hasGestures) {
      el.addEventListener("gesturestart", onGestureStart);
      el.addEventListener("gesturechange", onGesture);
    }
    return () => {
      el.removeEventListener("wheel", onWheel);
      if (hasGestures) {
        el.removeEventListener("gesturestart", onGestureStart);
        el.removeEventListener("gesturechange", onGesture);
      }
    };
  }, [shown, height, setZoom]);

  return {
    area,
    zoom,
    setZoom,
    fit,
    scrollPx,
    setScrollPx,
    scrollTo,
    pps,
    rowsWidth,
    seen: seenWindow(scrollPx, rowsWidth, pps),
    captionsSeen: seenWindow(scrollPx, rowsWidth, pps, CAPTION_MARGIN_PX),
  };
}
