// The caption cards of the project options form: the look (style, size, brand colours and capitals) and its preview.
import { X } from "lucide-react";
import { optionsOverride } from "../../lib/options/brand";
import type { Choice } from "../../lib/options/choices";
import type { FormValues } from "../../lib/options/form";
import { outlineRefused, SCALE_MAX, SCALE_MIN } from "../../lib/options/looks";
import type { ProjectOptions } from "../../lib/options/options";
import { CaptionPreview, StyleChip } from "./caption_preview";
import { OptionCard } from "./pickers";

const FALLBACK_COLOURS = { brand_highlight: "#facc15", brand_text: "#ffffff", brand_outline: "#000000" } as const;
type ColourKey = keyof typeof FALLBACK_COLOURS;
const COLOUR_WELLS: [ColourKey, string, string][] = [
  ["brand_highlight", "Accent", "accent"],
  ["brand_text", "Text", "text"],
  ["brand_outline", "Outline", "outline"],
];

export function CaptionLookCard({
  ids,
  options: o,
  values,
  styles,
  hint,
  change,
}: {
  ids: string;
  options: ProjectOptions;
  values: FormValues;
  styles: Choice[];
  hint: string;
  change: (patch: Partial<FormValues>) => void;
}) {
  const captions_off = !o.captions;
  const override = optionsOverride(values);
  const refused = outlineRefused(override);
  return (
    <OptionCard
      title={<label htmlFor={`${ids}-style`}>Caption style</label>}
      hint={hint}
      className="caption-card"
      testid="options-caption-card"
    >
      <fieldset className="caption-controls" disabled={captions_off}>
        <select
          id={`${ids}-style`}
          className="select"
          value={o.caption_style}
          data-testid="options-caption-style"
          onChange={(e) => change({ caption_style: e.target.value })}
        >
          {styles.map((s) => (
            <option key={s.value} value={s.value}>
              {s.label} — {s.hint}
            </option>
          ))}
        </select>
        <div className="style-strip" role="radiogroup" aria-label="Caption styles" data-testid="options-style-chips">
          {styles.map((s) => (
            <label key={s.value} className={`style-chip-choice${o.caption_style === s.value ? " chosen" : ""}`} title={s.label}>
              <input
                type="radio"
                className="choice-input"
                name={`${ids}-chips`}
                value={s.value}
                checked={o.caption_style === s.value}
                aria-label={s.label}
                data-testid={`options-style-chip-${s.value}`}
                onChange={() => change({ caption_style: s.value })}
              />
              <StyleChip style={s.value} override={override} />
            </label>
          ))}
        </div>

        <div className="caption-size">
          <label htmlFor={`${ids}-scale`}>Caption size</label>
          <output htmlFor={`${ids}-scale`} data-testid="options-caption-size-value">
            {Math.round(values.brand_scale * 100)}%
          </output>
          <input
            id={`${ids}-scale`}
            type="range"
            min={SCALE_MIN}
            max={SCALE_MAX}
            step={0.05}
            value={values.brand_scale}
            data-testid="options-caption-size"
            onChange={(e) => change({ brand_scale: Number(e.target.value) })}
          />
        </div>

        <div className="brand-colours">
          <span className="label">Brand colours</span>
          <p className="muted small">Used for caption accent, text and outline.</p>
          <div className="colour-wells">
            {COLOUR_WELLS.map(([key, label, word]) => {
              const set = values[key] !== null;
              return (
                <div key={key} className={`colour-well${set ? "" : " unset"}`}>
                  <label htmlFor={`${ids}-${key}`}>{label}</label>
                  <input
                    id={`${ids}-${key}`}
                    type="color"
                    value={values[key] ?? FALLBACK_COLOURS[key]}
                    data-testid={`options-colour-${word}`}
                    onChange={(e) => change({ [key]: e.target.value.toLowerCase() })}
                  />
                  {set && (
                    <button
                      type="button"
                      className="icon-button small-x"
                      aria-label={`Use the template\u2019s own ${word}`}
                      title={"Use the template\u2019s own"}
                      data-testid={`options-colour-${word}-clear`}
                      onClick={() => change({ [key]: null })}
                    >
                      <X size={14} aria-hidden />
                    </button>
                  )}
                </div>
              );
            })}
          </div>
        </div>

        <label className="check">
          <input
            type="checkbox"
            checked={values.brand_uppercase === true}
            data-testid="options-force-capitals"
            onChange={(e) => change({ brand_uppercase: e.target.checked })}
          />
          Force capitals
        </label>
        <p className={`small ${refused ? "warning-text" : "muted"}`} data-testid="options-outline-note">
          {refused
            ? "That outline is too close in tone to the text, so the template\u2019s own is being kept — the preview shows what will be rendered."
            : "An outline too close in tone to the text is refused and the template\u2019s own is kept, or captions vanish over a bright frame."}
        </p>
      </fieldset>
    </OptionCard>
  );
}

export function CaptionPreviewCard({ style, values, off }: { style: string; values: FormValues; off: boolean }) {
  return (
    <OptionCard title="Preview" hint="See how your captions will look." disabled={off} testid="options-preview-card">
      <div className="phone-frame">
        <CaptionPreview style={style} override={optionsOverride(values)} />
        <span className="phone-time">00:12 / 00:45</span>
      </div>
    </OptionCard>
  );
}
