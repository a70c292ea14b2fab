// The meter "How loud the preview is": a level from the analyser's samples that falls back slowly.
import { useEffect, useState } from "react";
import { previewAudioGraph, type AudioGraph } from "./graph";

export const METER_FLOOR_DB = 48;
export const METER_FALL = 0.86;
export const LOUD_ABOVE = 42 / 48;

/** The level (0..1) of one frame of samples. */
export function meterLevel(samples: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < samples.length; i += 1) sum += samples[i] * samples[i];
  const rms = samples.length ? Math.sqrt(sum / samples.length) : 0;
  const level = (20 * Math.log10(rms + 0.000000001) + METER_FLOOR_DB) / METER_FLOOR_DB;
  return Math.min(1, Math.max(0, level));
}

/** What the meter shows after a frame: the new level, or the previous one falling. */
export function meterStep(previous: number, samples: ArrayLike<number>): number {
  const level = Math.round(meterLevel(samples) * 100) / 100;
  // Rounded, 0.03 × 0.86 is 0.03 again: a fall that would stand still steps down by 0.01, so silence reaches 0.
  let fallen = Math.round(previous * METER_FALL * 100) / 100;
  if (fallen >= previous) fallen = Math.max(0, Math.round(previous * 100 - 1) / 100);
  return Math.max(level, fallen);
}

export const isLoud = (value: number): boolean => value > LOUD_ABOVE;

/** The meter's value, read from the graph every animation frame while mounted. */
export function useMeter(graph: AudioGraph | null = previewAudioGraph()): number {
  const [value, setValue] = useState(0);
  useEffect(() => {
    if (!graph || typeof requestAnimationFrame === "undefined") return;
    const buffer = new Float32Array(graph.analyser.fftSize);
    let shown = 0;
    let handle = 0;
    const tick = () => {
      const next = meterStep(shown, graph.samples(buffer));
      if (next !== shown) {
        shown = next;
        setValue(next);
      }
      handle = requestAnimationFrame(tick);
    };
    handle = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(handle);
  }, [graph]);
  return value;
}
