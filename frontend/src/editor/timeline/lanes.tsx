// What the timeline draws over and around its rows: the ruler, the markers, the playhead and what
// keeps it in view, the whole-clip strip and the marquee box.
import { useEffect, useRef, useState } from "react";
import { followPlayhead, msToPx } from "../model/timeline/scale";
import { formatTimecode, snapToFrame } from "../model/timeline/time";
import type { Marker } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { selectedIds, type Marquee } from "./gestures";
import { HEADER_PX, type RulerMark } from "./view_math";

/** The ruler's ticks; a press on it moves the playhead there. */
export function RulerLane({ marks, px, timeAt }: { marks: RulerMark[]; px: (ms: number) => number; timeAt: (x: number) => number }) {
  const player = usePlayer();
  return (
    <div className="edtl-lane edtl-ruler" aria-label="Ruler">
      <div className="edtl-lane-header" />
      <div className="edtl-track" onPointerDown={(e) => player.seek(timeAt(e.clientX))}>
        {marks.map((m) => (
          <span key={m.atMs} className={m.label ? "edtl-tick major" : "edtl-tick"} style={{ left: px(m.atMs) }}>
            {m.label}
          </span>
        ))}
      </div>
    </div>
  );
}

export function MarkersLane({
  markers,
  all,
  px,
  pps,
  editable,
  length,
  frameRate,
  onOpenMarker,
}: {
  markers: Marker[];
  all: Marker[];
  px: (ms: number) => number;
  pps: number;
  editable: boolean;
  length: number;
  frameRate: number | null;
  onOpenMarker?: (id: string) => void;
}) {
  const { store } = useEditing();
  const player = usePlayer();
  const selected = new Set(selectedIds(useEditorState().selection));
  const [moving, setMoving] = useState<{ id: string; x: number; at: number; to: number } | null>(null);
  return (
    <div className="edtl-lane edtl-markers" style={{ height: 24 }} aria-label="Markers">
      <div className="edtl-lane-header">Markers</div>
      <div className="edtl-track">
        {markers.map((m) => {
          const at = moving?.id === m.id ? moving.to : m.atMs;
          const name = m.name || `${m.category.charAt(0).toUpperCase()}${m.category.slice(1)} marker`;
          return (
            <button
              type="button"
              key={m.id}
              data-target={m.id}
              data-target-kind="marker"
              data-target-id={m.id}
              aria-pressed={selected.has(m.id)}
              className={`edtl-marker category-${m.category}${selected.has(m.id) ? " selected" : ""}`}
              style={{ left: px(at), width: Math.max(10, px(m.durationMs)) }}
              aria-label={`${name} at ${formatTimecode(at, frameRate)}`}
              title={m.description ? `${name}: ${m.description}` : name}
              onPointerDown={(e) => {
                if (e.button !== 0) return;
                player.seek(m.atMs);
                store.select({ kind: "overlay", id: m.id });
                if (!editable) return;
                (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
                setMoving({ id: m.id, x: e.clientX, at: m.atMs, to: m.atMs });
              }}
              onPointerMove={(e) => {
                if (moving?.id !== m.id) return;
                const raw = moving.at + ((e.clientX - moving.x) / pps) * 1000;
                const to = Math.min(Math.max(0, snapToFrame(raw, frameRate)), length);
                setMoving({ ...moving, to });
              }}
              onPointerUp={() => {
                if (moving?.id !== m.id) return;
                setMoving(null);
                if (moving.to !== m.atMs) {
                  store.run({ kind: "markers", markers: all.map((k) => (k.id === m.id ? { ...k, atMs: moving.to } : k)), describing: "moving a marker" });
                  store.select({ kind: "overlay", id: m.id });
                }
              }}
              onClick={() => store.select({ kind: "overlay", id: m.id })}
              onDoubleClick={() => onOpenMarker?.(m.id)}
              onKeyDown={(e) => (e.key === "Enter" || e.key === "F2") && onOpenMarker?.(m.id)}
            >
              {m.name}
            </button>
          );
        })}
      </div>
    </div>
  );
}

export function Playhead({
  px,
  timeAt,
  length,
  frameRate,
  snap,
}: {
  px: (ms: number) => number;
  timeAt: (x: number) => number;
  length: number;
  frameRate: number | null;
  snap: (t: number, alt: boolean, d: { id: string | null; playhead?: boolean }) => number;
}) {
  const player = usePlayer();
  const at = usePlayhead();
  const [held, setHeld] = useState(false);
  return (
    <div className="edtl-playhead" style={{ left: HEADER_PX + px(at) }}>
      <span
        role="slider"
        aria-label="Drag the playhead"
        aria-valuemin={0}
        aria-valuemax={length}
        aria-valuenow={Math.round(at)}
        className="edtl-playhead-grip"
        onPointerDown={(e) => {
          e.stopPropagation();
          (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
          setHeld(true);
        }}
        onPointerMove={(e) => held && player.seek(Math.min(length, snapToFrame(snap(timeAt(e.clientX), e.altKey, { id: null, playhead: true }), frameRate)))}
        onPointerUp={() => setHeld(false)}
      />
    </div>
  );
}

/** Keeps the playhead in view while playing. */
export function Follower({ on, pps, width, scrollPx, scrollTo }: { on: boolean; pps: number; width: number; scrollPx: number; scrollTo: (px: number) => void }) {
  const player = usePlayer();
  const at = usePlayhead();
  useEffect(() => {
    if (!on || !player.isPlaying()) return;
    const next = followPlayhead(msToPx(at, pps), scrollPx, width);
    if (next !== scrollPx) scrollTo(next);
  }, [on, at, pps, width, scrollPx, scrollTo, player]);
  return null;
}

export function Minimap({ length, scrollPx, rowsWidth, pps, onCentre }: { length: number; scrollPx: number; rowsWidth: number; pps: number; onCentre: (ms: number) => void }) {
  const strip = useRef<HTMLDivElement>(null);
  const [held, setHeld] = useState(false);
  const fullPx = Math.max(1, msToPx(length, pps));
  const startFrac = Math.min(1, scrollPx / fullPx);
  const widthFrac = Math.min(1 - startFrac, rowsWidth / fullPx);
  const centre = (clientX: number) => {
    const r = strip.current?.getBoundingClientRect();
    if (!r || r.width <= 0) return;
    onCentre(((clientX - r.left) / r.width) * length);
  };
  return (
    <div
      ref={strip}
      className="edtl-minimap"
      role="img"
      aria-label="The whole clip"
      onPointerDown={(e) => {
        (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
        setHeld(true);
        centre(e.clientX);
      }}
      onPointerMove={(e) => held && centre(e.clientX)}
      onPointerUp={() => setHeld(false)}
    >
      <span className="edtl-minimap-box" style={{ left: `${startFrac * 100}%`, width: `${widthFrac * 100}%` }} />
    </div>
  );
}

export function MarqueeBox({ m, area }: { m: Marquee; area: HTMLElement | null }) {
  const r = area?.getBoundingClientRect();
  const left = Math.min(m.x0, m.x1) - (r?.left ?? 0) + (area?.scrollLeft ?? 0);
  const top = Math.min(m.y0, m.y1) - (r?.top ?? 0) + (area?.scrollTop ?? 0);
  return <span className="edtl-marquee" style={{ left, top, width: Math.abs(m.x1 - m.x0), height: Math.abs(m.y1 - m.y0) }} />;
}
