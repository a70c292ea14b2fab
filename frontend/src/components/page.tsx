// Page-level building blocks every screen shares.
import type { ReactNode } from "react";
import * as Menu from "@radix-ui/react-dropdown-menu";
import { AlertTriangle, ArrowDown, ArrowUp, Check, ChevronDown } from "lucide-react";

export function PageHeader(props: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  icon?: ReactNode;
  eyebrow?: ReactNode;
}) {
  return (
    <header className="page-header">
      {props.icon && <div className="page-header-icon">{props.icon}</div>}
      <div className="page-header-text">
        {props.eyebrow && <p className="eyebrow">{props.eyebrow}</p>}
        <h1>{props.title}</h1>
        {props.description && <p className="muted">{props.description}</p>}
      </div>
      {props.actions && <div className="actions">{props.actions}</div>}
    </header>
  );
}

/** The content centred; narrow for single-column pages. */
export function PageBody({ children, narrow = false }: { children: ReactNode; narrow?: boolean }) {
  return <div className={narrow ? "page-body narrow" : "page-body"}>{children}</div>;
}

export function SettingsSection(props: {
  title: ReactNode;
  description?: ReactNode;
  actions?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <section className="card settings-section">
      <header>
        <div>
          <h2>{props.title}</h2>
          {props.description && <p className="muted">{props.description}</p>}
        </div>
        {props.actions && <div className="actions">{props.actions}</div>}
      </header>
      {props.children}
    </section>
  );
}

export function SettingRow(props: {
  label: ReactNode;
  description?: ReactNode;
  control: ReactNode;
  layout?: "inline" | "stacked";
  icon?: ReactNode;
  /** The id of the control the label names. */
  controlId?: string;
}) {
  const label = props.controlId ? (
    <label htmlFor={props.controlId}>{props.label}</label>
  ) : (
    <span className="label">{props.label}</span>
  );
  return (
    <div className={`setting-row ${props.layout ?? "inline"}`}>
      {props.icon && <div className="setting-icon">{props.icon}</div>}
      <div className="setting-text">
        {label}
        {props.description && <p className="muted">{props.description}</p>}
      </div>
      <div className="setting-control">{props.control}</div>
    </div>
  );
}

// A delta smaller than this reads as no change.
const NO_CHANGE = 0.005;

/** A headline figure; the delta is a fraction of change since the previous period. */
export function StatCard(props: {
  label: ReactNode;
  value: ReactNode;
  icon?: ReactNode;
  delta?: number | null;
  deltaCaption?: ReactNode;
  riseIsGood?: boolean;
}) {
  const { delta, riseIsGood = true } = props;
  let change: ReactNode = null;
  if (delta !== undefined && delta !== null) {
    if (Math.abs(delta) < NO_CHANGE) {
      change = <span className="delta">No change</span>;
    } else {
      const rising = delta > 0;
      const Arrow = rising ? ArrowUp : ArrowDown;
      change = (
        <span className={`delta ${rising === riseIsGood ? "good" : "bad"}`}>
          <Arrow aria-label={rising ? "up" : "down"} size={14} />
          {Math.round(Math.abs(delta) * 100)}%
        </span>
      );
    }
  }
  return (
    <div className="card stat-card">
      <div className="stat-top">
        <span className="muted">{props.label}</span>
        {props.icon}
      </div>
      <div className="stat-value">{props.value}</div>
      {change && (
        <div className="stat-delta">
          {change}
          {props.deltaCaption && <span className="muted"> {props.deltaCaption}</span>}
        </div>
      )}
    </div>
  );
}

export function EmptyState(props: { icon?: ReactNode; title: ReactNode; description?: ReactNode; action?: ReactNode }) {
  return (
    <div className="empty-state">
      {props.icon && <div className="empty-icon">{props.icon}</div>}
      <h3>{props.title}</h3>
      {props.description && <p className="muted">{props.description}</p>}
      {props.action}
    </div>
  );
}

export function ErrorState(props: { title?: ReactNode; description?: ReactNode; retry?: () => void }) {
  return (
    <div className="error-state" role="alert">
      <AlertTriangle size={18} aria-hidden />
      <div>
        <h3>{props.title ?? "That did not work"}</h3>
        {props.description && <p>{props.description}</p>}
        {props.retry && (
          <button type="button" className="button" onClick={props.retry}>
            Try again
          </button>
        )}
      </div>
    </div>
  );
}

export function ListLoading({ rows = 4 }: { rows?: number }) {
  return (
    <div className="list-loading" role="status" aria-label="Loading">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="placeholder row" />
      ))}
    </div>
  );
}

export function CardGridLoading({ cards = 6 }: { cards?: number }) {
  return (
    <div className="card-grid-loading" role="status" aria-label="Loading">
      {Array.from({ length: cards }, (_, i) => (
        <div key={i} className="placeholder card-shape" />
      ))}
    </div>
  );
}

export interface Option<V extends string> {
  value: V;
  label: string;
}

/** A menu's choice of one option, the chosen one ticked. */
export function MenuRadioItems<V extends string>(props: {
  options: Option<V>[];
  value: V | undefined;
  onChange: (value: V) => void;
}) {
  return (
    <Menu.RadioGroup value={props.value} onValueChange={(v) => props.onChange(v as V)}>
      {props.options.map((option) => (
        <Menu.RadioItem key={option.value} value={option.value} className="menu-item">
          <span className="menu-tick">
            <Menu.ItemIndicator>
              <Check size={14} aria-hidden />
            </Menu.ItemIndicator>
          </span>
          {option.label}
        </Menu.RadioItem>
      ))}
    </Menu.RadioGroup>
  );
}

/** A button naming the current option, with a menu of all of them. */
export function OptionMenu<V extends string>(props: {
  options: Option<V>[];
  value: V;
  onChange: (value: V) => void;
  prefix?: ReactNode;
}) {
  const current = props.options.find((o) => o.value === props.value) ?? props.options[0];
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="button option-menu">
        {props.prefix && <span className="muted">{props.prefix} </span>}
        {current?.label}
        <ChevronDown size={14} aria-hidden />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="end" sideOffset={4}>
          <MenuRadioItems options={props.options} value={current?.value} onChange={props.onChange} />
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
