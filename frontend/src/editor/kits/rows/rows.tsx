// Rows the editor's panels share: a slider with its label and value, and a timecode field read
// when the field is left.
import { useRef, useState } from "react";
import { formatTimecode, parseTimecode } from "../../model/timeline/time";
import "./rows.css";

/** A key per drag, so that one drag makes one undo step. */
export function useDragKey(prefix: string) {
  const count = useRef(0);
  return { key: () => `${prefix}-${count.current}`, start: () => void (count.current += 1) };
}

export interface SliderRowProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  /** The value as shown beside the slider. */
  text: string;
  disabled?: boolean;
  title?: string;
  /** The prefix of the drag keys. */
  drag: string;
  /** Each move, with the key of the drag it belongs to. */
  onChange: (value: number, key: string) => void;
  className?: string;
}

export function SliderRow(props: SliderRowProps) {
  const drag = useDragKey(props.drag);
  return (
    <label className={`slider-row${props.className ? ` ${props.className}` : ""}`} title={props.title}>
      <span className="slider-row-label">{props.label}</span>
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        disabled={props.disabled}
        onPointerDown={drag.start}
        onKeyDown={drag.start}
        onChange={(e) => props.onChange(Number(e.currentTarget.value), drag.key())}
      />
      <output>{props.text}</output>
    </label>
  );
}

export interface TimeFieldProps {
  label: string;
  value: number;
  frameRate: number | null;
  disabled?: boolean;
  /** A time read from the field, when it changed. */
  onCommit: (ms: number) => void;
  className: string;
}

export function TimeField(props: TimeFieldProps) {
  const [text, setText] = useState<string | null>(null);
  return (
    <label className={props.className}>
      <span>{props.label}</span>
      <input
        className="input"
        aria-label={props.label}
        disabled={props.disabled}
        value={text ?? formatTimecode(props.value, props.frameRate)}
        onChange={(e) => setText(e.currentTarget.value)}
        onBlur={() => {
          const ms = text === null ? null : parseTimecode(text, props.frameRate);
          setText(null);
          if (ms !== null && ms !== props.value) props.onCommit(ms);
        }}
      />
    </label>
  );
}
