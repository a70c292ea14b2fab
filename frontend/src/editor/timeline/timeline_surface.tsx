// The timeline as the editor's frame shows it: its commands run through the editor's catalogue,
// and it answers the frame's "zoomTimeline" handle.
import { useCallback, useRef } from "react";
import { useCommandState } from "../commands/provider";
import { reasonOf, type CommandTarget } from "../commands/types";
import { useEditorHandles, useProvideHandle } from "../context/handles";
import type { Range } from "../model/view";
import { FollowedLane } from "../follow/boxes";
import { VideoBelow } from "../framing/video_below";
import { Timeline, type TimelineHandle } from "./timeline";

export function TimelineArea() {
  const runner = useCommandState();
  const handles = useEditorHandles();
  const timeline = useRef<TimelineHandle>(null);
  const zoom = useCallback((how: "fit" | "in" | "out" | Range) => timeline.current?.zoomTimeline(how), []);
  useProvideHandle("zoomTimeline", zoom);
  const openMarker = useCallback((id: string) => handles.call("editMarker", id), [handles]);
  return (
    <Timeline
      handle={timeline}
      onOpenMarker={openMarker}
      followedLane={({ pixelsPerSecond, seen }) => (
        <FollowedLane pixelsPerSecond={pixelsPerSecond} scrollPx={(seen.start / 1000) * pixelsPerSecond} widthPx={((seen.end - seen.start) / 1000) * pixelsPerSecond} />
      )}
      videoBelow={() => <VideoBelow commands={runner} forCut />}
      runCommand={(id, target) => runner.run(id, target as CommandTarget | undefined)}
      commandRefusal={(id, target) => {
        const availability = runner.availability(id, target as CommandTarget | undefined);
        return availability.state === "available" ? null : (reasonOf(availability) ?? "Not available here.");
      }}
    />
  );
}
