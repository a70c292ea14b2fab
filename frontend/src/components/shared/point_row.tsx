// A row of short selling points under a source panel: an icon, a title and a line each.
import type { LucideIcon } from "lucide-react";

export type Point = [title: string, line: string, icon: LucideIcon];

export function PointRow(props: { points: Point[] }) {
  return (
    <ul className="point-row">
      {props.points.map(([title, line, Icon]) => (
        <li key={title}>
          <Icon size={16} aria-hidden />
          <span>
            <strong>{title}</strong>
            <span className="muted small">{line}</span>
          </span>
        </li>
      ))}
    </ul>
  );
}
