// Small controls the Captions panel repeats: a slider, a colour field, a colour toggle.
export function Slider(props: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  text: string;
  disabled: boolean;
  onChange: (value: number) => void;
}) {
  return (
    <label className="captions-slider">
      <span>{props.label}</span>
      <input
        type="range"
        aria-label={props.label}
        min={props.min}
        max={props.max}
        step={props.step}
        value={props.value}
        disabled={props.disabled}
        onChange={(e) => props.onChange(Number(e.currentTarget.value))}
      />
      <output>{props.text}</output>
    </label>
  );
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
