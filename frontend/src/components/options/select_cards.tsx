// Option cards of the project options form that choose from a list: the spoken language and the brand kit.
import type { KitChoice, LanguageChoice } from "../../lib/options/choices";
import { OptionCard } from "./pickers";

export function LanguageCard({
  ids,
  languages,
  value,
  disabled,
  onChange,
}: {
  ids: string;
  languages: LanguageChoice[];
  value: string | null;
  disabled: boolean;
  onChange: (language: string | null) => void;
}) {
  return (
    <OptionCard
      title={<label htmlFor={`${ids}-language`}>Spoken language</label>}
      hint="What language is being spoken?"
      note="Leave it to the model unless it is guessing wrong."
    >
      <select
        id={`${ids}-language`}
        className="select"
        value={value ?? ""}
        disabled={disabled}
        data-testid="options-language"
        onChange={(e) => onChange(e.target.value === "" ? null : e.target.value)}
      >
        <option value="">Work it out</option>
        {languages.map((l) => (
          <option key={l.value} value={l.value}>
            {l.label}
          </option>
        ))}
      </select>
    </OptionCard>
  );
}

export function BrandKitCard({
  ids,
  kits,
  value,
  copying,
  onChoose,
}: {
  ids: string;
  kits: KitChoice[];
  value: number | null;
  copying: boolean;
  onChoose: (id: number | null) => void;
}) {
  return (
    <OptionCard
      title={<label htmlFor={`${ids}-kit`}>Brand kit</label>}
      hint="Its colours, watermark and music are copied onto this project when it is made."
    >
      <select
        id={`${ids}-kit`}
        className="select"
        value={value === null ? "" : String(value)}
        disabled={copying}
        aria-busy={copying}
        data-testid="options-brand-kit"
        onChange={(e) => onChoose(e.target.value === "" ? null : Number(e.target.value))}
      >
        <option value="">None</option>
        {kits.map((k) => (
          <option key={k.id} value={String(k.id)}>
            {k.name}
          </option>
        ))}
      </select>
    </OptionCard>
  );
}
