// The timeline as the editor's frame shows it, answering the frame's "zoomTimeline" handle.
import { useCallback, useRef } from "react";
import { useEditorHandles, useProvideHandle } from "../frame/handles";
import type { Range } from "../model/view";
import { Timeline, type TimelineHandle } from "./timeline";

export function TimelineArea() {
  const handles = useEditorHandles();
  const timeline = useRef<TimelineHandle>(null);
  const zoom = useCallback((how: "fit" | "in" | "out" | Range) => timeline.current?.zoomTimeline(how), []);
  useProvideHandle("zoomTimeline", zoom);
  const openMarker = useCallback((id: string) => handles.call("editMarker", id), [handles]);
  return <Timeline handle={timeline} onOpenMarker={openMarker} />;
}
