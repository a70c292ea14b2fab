// Form rows the brand kit and template editors share: a label tied to its control, a hint and an
// error the control is described by, and the control beside the text or below it.
import { useId, type ReactNode } from "react";
import { Switch } from "../../../components/options/pickers";
import "./form_rows.css";

/** What a row hands its control: the id its label points at, and what describes it. */
export interface FieldProps {
  id: string;
  "aria-describedby"?: string;
  "aria-invalid"?: true;
}

export interface RowText {
  label: string;
  hint?: ReactNode;
  /** What is wrong with the value; the control is marked invalid while it shows. */
  error?: ReactNode;
  /** The control beside the text; below it otherwise. */
  side?: boolean;
}

export type FormRowProps = RowText & { testid?: string } & (
    | { group?: false; children: (field: FieldProps, labelId: string) => ReactNode }
    /** Several controls, each with a name of its own, named together by the label. */
    | { group: true; children: ReactNode }
  );

export function FormRow(props: FormRowProps) {
  const id = useId();
  const labelId = `${id}-label`;
  const hintId = props.hint ? `${id}-hint` : undefined;
  const errorId = props.error ? `${id}-error` : undefined;
  const describedBy = [hintId, errorId].filter(Boolean).join(" ") || undefined;
  const field: FieldProps = { id: `${id}-control`, "aria-describedby": describedBy, ...(errorId ? { "aria-invalid": true as const } : {}) };
  return (
    <div className={`form-row ${props.side ? "side" : "stacked"}`} data-testid={props.testid}>
      <div className="form-row-text">
        {props.group ? (
          <span id={labelId} className="form-row-label">
            {props.label}
          </span>
        ) : (
          <label id={labelId} htmlFor={field.id} className="form-row-label">
            {props.label}
          </label>
        )}
        {props.hint && (
          <p id={hintId} className="muted small">
            {props.hint}
          </p>
        )}
        {props.error && (
          <p id={errorId} className="form-row-error small" role="status">
            {props.error}
          </p>
        )}
      </div>
      {props.group ? (
        <div className="form-row-control" role="group" aria-labelledby={labelId} aria-describedby={describedBy}>
          {props.children}
        </div>
      ) : (
        <div className="form-row-control">{props.children(field, labelId)}</div>
      )}
    </div>
  );
}

export interface SelectChoice {
  value: string;
  label: string;
}

/** The value a list of choices holds: with `none`, a first choice stands for no value (null). */
export type ChoiceValue =
  | { none: string; value: string | null; onChange: (value: string | null) => void }
  | { none?: undefined; value: string; onChange: (value: string) => void };

export function ChoiceSelect(
  props: ChoiceValue & {
    choices: readonly SelectChoice[];
    /** The name, where no row's label gives one. */
    label?: string;
    field?: FieldProps;
    testid?: string;
  },
) {
  const pick = (value: string) => (props.none === undefined ? props.onChange(value) : props.onChange(value === "" ? null : value));
  return (
    <select className="select" aria-label={props.label} {...props.field} value={props.value ?? ""} data-testid={props.testid} onChange={(e) => pick(e.target.value)}>
      {props.none !== undefined && <option value="">{props.none}</option>}
      {props.choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

/** A row's text with the test id of its control. */
type ControlRow = RowText & { testid: string };

/** A line of text, or a box of several lines with `lines`. */
export function TextRow(
  props: ControlRow & { value: string; onChange: (value: string) => void; maxLength?: number; required?: boolean; lines?: number; placeholder?: string },
) {
  const { value, onChange, maxLength, required, lines, placeholder, testid, ...text } = props;
  return (
    <FormRow {...text}>
      {(field) => {
        const own = { ...field, className: "input", maxLength, required, placeholder, value, "data-testid": testid };
        return lines ? (
          <textarea {...own} rows={lines} onChange={(e) => onChange(e.target.value)} />
        ) : (
          <input {...own} onChange={(e) => onChange(e.target.value)} />
        );
      }}
    </FormRow>
  );
}

export function SelectRow(props: ControlRow & ChoiceValue & { choices: readonly SelectChoice[] }) {
  const { label, hint, error, side, testid, ...select } = props;
  return (
    <FormRow label={label} hint={hint} error={error} side={side}>
      {(field) => <ChoiceSelect {...select} field={field} testid={testid} />}
    </FormRow>
  );
}

/** A slider with its value written out beside it. */
export function RangeRow(props: ControlRow & { min: number; max: number; step: number; value: number; shown: string; onChange: (value: number) => void }) {
  const { min, max, step, value, shown, onChange, testid, ...text } = props;
  return (
    <FormRow {...text}>
      {(field) => (
        <>
          <input {...field} type="range" min={min} max={max} step={step} value={value} data-testid={testid} onChange={(e) => onChange(Number(e.target.value))} />
          <span className="muted small">{shown}</span>
        </>
      )}
    </FormRow>
  );
}

/** An on/off switch, beside its label. */
export function SwitchRow(props: Omit<ControlRow, "side" | "error"> & { checked: boolean; onChange: (on: boolean) => void }) {
  const { checked, onChange, testid, ...text } = props;
  return (
    <FormRow {...text} side>
      {(field, labelId) => (
        <Switch
          id={field.id}
          checked={checked}
          onChange={onChange}
          labelledBy={labelId}
          describedBy={field["aria-describedby"]}
          testid={testid}
        />
      )}
    </FormRow>
  );
}
