// The two buttons that show a list as a grid or as a list.
import { LayoutGrid, List } from "lucide-react";

export type View = "grid" | "list";

export function ViewSwitch({ value, onChange, noun }: { value: View; onChange: (v: View) => void; noun: string }) {
  return (
    <div className="view-switch" role="group">
      <button
        type="button"
        className="icon-button"
        aria-label={`Show ${noun} as a grid`}
        aria-pressed={value === "grid"}
        onClick={() => onChange("grid")}
      >
        <LayoutGrid size={16} aria-hidden />
      </button>
      <button
        type="button"
        className="icon-button"
        aria-label={`Show ${noun} as a list`}
        aria-pressed={value === "list"}
        onClick={() => onChange("list")}
      >
        <List size={16} aria-hidden />
      </button>
    </div>
  );
}
