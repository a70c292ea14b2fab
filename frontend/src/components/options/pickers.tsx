// The single-choice card pickers, switches and allowed-layouts checkboxes of the options form; the
// template editor reuses the pickers with a choice that leaves the option to the project form.
import { useId, type ReactNode } from "react";
import { AUTOMATIC_LAYOUT, AUTO_LAYOUTS, LAYOUTS, type Choice, type LayoutChoice } from "../../lib/options/choices";
import "./options.css";

export const LEAVE_LABEL = "Leave to the project form";
export const LEAVE_HINT = "Keep the project\u2019s choice";

/** A titled card of the form. */
export function OptionCard(props: {
  title: ReactNode;
  hint?: ReactNode;
  note?: ReactNode;
  children?: ReactNode;
  testid?: string;
  disabled?: boolean;
  className?: string;
}) {
  const id = useId();
  return (
    <section
      className={`card option-card${props.disabled ? " faded" : ""} ${props.className ?? ""}`}
      aria-labelledby={id}
      data-testid={props.testid}
    >
      <h3 id={id}>{props.title}</h3>
      {props.hint && <p className="muted small option-hint">{props.hint}</p>}
      {props.children}
      {props.note && <p className="muted small option-note">{props.note}</p>}
    </section>
  );
}

/** An on/off switch: a button that says whether it is on. */
export function Switch(props: {
  id?: string;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  labelledBy?: string;
  describedBy?: string;
  testid?: string;
}) {
  return (
    <button
      type="button"
      id={props.id}
      role="switch"
      className="switch"
      aria-checked={props.checked}
      aria-labelledby={props.labelledBy}
      aria-describedby={props.describedBy}
      disabled={props.disabled}
      data-testid={props.testid}
      onClick={() => props.onChange(!props.checked)}
    >
      <span className="switch-thumb" />
    </button>
  );
}

/** A card with a label, a hint and a switch, and what the switch reveals below. */
export function SwitchCard(props: {
  label: string;
  hint: ReactNode;
  checked: boolean;
  onChange: (on: boolean) => void;
  disabled?: boolean;
  testid?: string;
  inset?: boolean;
  children?: ReactNode;
}) {
  const id = useId();
  return (
    <section className={props.inset ? "switch-card inset" : "card option-card switch-card"} data-testid={props.testid && `${props.testid}-card`}>
      <div className="switch-row">
        <div>
          <h3 id={`${id}-label`}>{props.label}</h3>
          <p className="muted small" id={`${id}-hint`}>
            {props.hint}
          </p>
        </div>
        <Switch
          checked={props.checked}
          onChange={props.onChange}
          disabled={props.disabled}
          labelledBy={`${id}-label`}
          describedBy={`${id}-hint`}
          testid={props.testid}
        />
      </div>
      {props.children}
    </section>
  );
}

/** One card of a radio group. */
function RadioCard(props: {
  name: string;
  value: string;
  checked: boolean;
  disabled?: boolean;
  label: ReactNode;
  hint?: ReactNode;
  extra?: ReactNode;
  wide?: boolean;
  testid: string;
  onSelect: () => void;
}) {
  return (
    <label className={`choice-card${props.checked ? " chosen" : ""}${props.wide ? " wide" : ""}`}>
      <input
        type="radio"
        className="choice-input"
        name={props.name}
        value={props.value}
        checked={props.checked}
        disabled={props.disabled}
        data-testid={props.testid}
        onChange={props.onSelect}
      />
      <span className="choice-label">{props.label}</span>
      {props.hint && <span className="choice-hint muted small">{props.hint}</span>}
      {props.extra}
    </label>
  );
}

export interface ChoicePickerProps {
  /** The group's accessible name. */
  label: string;
  choices: Choice[];
  /** Null: nothing chosen (left to the project form). */
  value: string | null;
  onChange: (value: string) => void;
  disabled?: boolean;
  /** With it, a last card leaves the choice to the project form. */
  onClear?: () => void;
  testid: string;
}

/** One card per choice; the arrow keys move between them. */
export function ChoicePicker(p: ChoicePickerProps) {
  const name = useId();
  return (
    <div className="choice-grid" role="radiogroup" aria-label={p.label} data-testid={p.testid}>
      {p.choices.map((c) => (
        <RadioCard
          key={c.value}
          name={name}
          value={c.value}
          checked={p.value === c.value}
          disabled={p.disabled}
          label={c.label}
          hint={c.hint}
          testid={`${p.testid}-${c.value}`}
          onSelect={() => p.onChange(c.value)}
        />
      ))}
      {p.onClear && (
        <RadioCard
          name={name}
          value=""
          checked={p.value === null}
          disabled={p.disabled}
          label={LEAVE_LABEL}
          hint={LEAVE_HINT}
          wide
          testid={`${p.testid}-leave`}
          onSelect={p.onClear}
        />
      )}
    </div>
  );
}

export const LAYOUT_NOTE = (
  <>
    Left automatic, each clip is framed by what turned out to be in it — a lone speaker followed, a pair given a pane
    each, a game cropped to the action. Choose one and the whole run is framed that way.
    <br />A clip that cannot be framed the way you asked is framed the way it can be, and says why on the clip.
  </>
);

/** "Automatic" (or the caller's empty choice) and the nine layouts. */
export function LayoutPicker(p: {
  value: string | null;
  onChange: (value: string | null) => void;
  layouts?: LayoutChoice[];
  emptyLabel?: string;
  emptyHint?: string;
  disabled?: boolean;
  testid: string;
}) {
  const name = useId();
  const layouts = p.layouts ?? LAYOUTS;
  return (
    <div className="choice-grid" role="radiogroup" aria-label="Layout" data-testid={p.testid}>
      <RadioCard
        name={name}
        value=""
        checked={p.value === null}
        disabled={p.disabled}
        label={p.emptyLabel ?? AUTOMATIC_LAYOUT.label}
        hint={p.emptyHint ?? AUTOMATIC_LAYOUT.hint}
        testid={`${p.testid}-automatic`}
        onSelect={() => p.onChange(null)}
      />
      {layouts.map((l) => (
        <RadioCard
          key={l.value}
          name={name}
          value={l.value}
          checked={p.value === l.value}
          disabled={p.disabled}
          label={l.label}
          hint={l.hint}
          extra={l.needs && <span className="choice-needs small">Needs {l.needs}</span>}
          testid={`${p.testid}-${l.value}`}
          onSelect={() => p.onChange(l.value)}
        />
      ))}
    </div>
  );
}

export const AT_LEAST_ONE = "Automatic needs at least one layout to choose from.";

/**
 * The layouts Automatic may choose from. Null means all five. Without `allowEmpty` the last
 * ticked one stays and all five become null again; with it, unticking the last gives null and
 * all five stay a list.
 */
export function AllowedLayouts(p: {
  value: string[] | null;
  onChange: (value: string[] | null) => void;
  disabledReason?: string | null;
  allowEmpty?: boolean;
  testid: string;
}) {
  const ticked = p.value ?? (p.allowEmpty ? [] : AUTO_LAYOUTS);
  const last_one = !p.allowEmpty && ticked.length === 1;
  const toggle = (value: string, on: boolean) => {
    const next = AUTO_LAYOUTS.filter((l) => (l === value ? on : ticked.includes(l)));
    if (p.allowEmpty) p.onChange(next.length === 0 ? null : next);
    else if (next.length > 0) p.onChange(next.length === AUTO_LAYOUTS.length ? null : next);
  };
  return (
    <div className="allowed-layouts" role="group" aria-label="Applicable auto layout" data-testid={p.testid}>
      <div className="check-list">
        {AUTO_LAYOUTS.map((value) => {
          const layout = LAYOUTS.find((l) => l.value === value)!;
          const on = ticked.includes(value);
          const stuck = last_one && on;
          const title = p.disabledReason ?? (stuck ? AT_LEAST_ONE : undefined);
          return (
            <label key={value} className="check" title={title}>
              <input
                type="checkbox"
                checked={on}
                disabled={Boolean(p.disabledReason) || stuck}
                data-testid={`${p.testid}-${value}`}
                onChange={(e) => toggle(value, e.target.checked)}
              />
              {layout.label}
            </label>
          );
        })}
      </div>
      {(p.disabledReason || last_one) && <p className="muted small">{p.disabledReason ?? AT_LEAST_ONE}</p>}
    </div>
  );
}
