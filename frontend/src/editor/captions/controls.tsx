// Small controls the Captions panel repeats: a slider, a colour field, a colour toggle.
import { SliderRow, type SliderRowProps } from "../kits/rows/rows";
/** A slider row whose every move is one "look:{field}" change (the caller keys the merge). */
export function Slider(props: Omit<SliderRowProps, "drag" | "onChange"> & { onChange: (value: number) => void }) {
  const { onChange, ...row } = props;
  return <SliderRow {...row} drag="look" onChange={(value) => onChange(value)} />;
}

export function ColourField(props: { label: string; value: string; disabled: boolean; onChange: (colour: string) => void }) {
  return (
    <label className="captions-colour">
      <input type="color" aria-label={props.label} value={props.value} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.value)} />
      <span>{props.label}</span>
    </label>
  );
}

export function ColourToggle(props: {
  label: string;
  on: boolean;
  colour: string;
  disabled: boolean;
  onToggle: (on: boolean) => void;
  onColour: (colour: string) => void;
}) {
  return (
    <div className="captions-toggle">
      <label>
        <input type="checkbox" checked={props.on} disabled={props.disabled} onChange={(e) => props.onToggle(e.currentTarget.checked)} />
        {props.label}
      </label>
      <input
        type="color"
        aria-label={`${props.label} colour`}
        value={props.colour}
        disabled={props.disabled || !props.on}
        onChange={(e) => props.onColour(e.currentTarget.value)}
      />
    </div>
  );
}
