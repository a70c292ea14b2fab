// The caption settings tabs: the template chips, the font and the effects, each control changing one
// field of the clip's own look.
import { StyleChip } from "../../components/options/caption_preview";
import { captionStyleChoice } from "../../lib/options/choices";
import type { CaptionStyle, Rgba } from "../../lib/options/looks";
import type { CaptionLook } from "../model/view";
import { TypefaceOptions } from "../kits/typefaces/typeface_options";
import { oneWeightRefusal } from "../kits/typefaces/typefaces";
import { ColourField, ColourToggle, Slider } from "./controls";
import { hexOf, lookColour, mergedLook, STYLES_OFFERED, TRANSPARENT } from "./look";

export type SetLook = <K extends keyof CaptionLook>(field: K, value: CaptionLook[K], also?: Partial<CaptionLook>) => void;

export const PRESETS_NOTE = "Rebuilt from the transcript and re-timed through the cut.";
export const DEFAULT_WORDS_AT_A_TIME = 4;

export const ANIMATIONS: readonly { value: string; label: string }[] = [
  { value: "", label: "As the template does" },
  { value: "none", label: "Just appears" },
  { value: "fade_in", label: "Fades in" },
  { value: "pop_in", label: "Pops in" },
  { value: "slide_up", label: "Slides up" },
  { value: "bounce", label: "Bounces in" },
  { value: "word_by_word", label: "Word by word" },
];

/** "The face’s own" at 0, "+{n}%" above and "{n}%" below. */
export function spacingText(tracking: number): string {
  const n = Math.round(tracking * 100);
  if (n === 0) return "The face’s own";
  return n > 0 ? `+${n}%` : `${n}%`;
}

const visible = (c: Rgba | null): c is Rgba => c !== null && c[3] > 0;

export function Presets(props: { current: string | null; disabled: boolean; onChoose: (style: string) => void }) {
  return (
    <div className="captions-presets">
      <div className="captions-chips">
        {STYLES_OFFERED.map((style) => {
          const label = captionStyleChoice(style).label || style.replace(/_/g, " ");
          return (
            <button
              key={style}
              type="button"
              className={`captions-chip${props.current === style ? " active" : ""}`}
              aria-label={label}
              aria-pressed={props.current === style}
              disabled={props.disabled}
              onClick={() => props.onChoose(style)}
            >
              <StyleChip style={style} />
            </button>
          );
        })}
      </div>
      <p className="muted small">{PRESETS_NOTE}</p>
    </div>
  );
}

export function FontTab(props: { look: CaptionLook; style: CaptionStyle; disabled: boolean; set: SetLook }) {
  const { look, style, disabled, set } = props;
  const heavy = (look.fontWeight ?? style.fontWeight) === "black";
  const oneWeight = oneWeightRefusal([look.typeface]);
  const capitals = look.uppercase ?? style.uppercase;
  const size = Math.round((look.scale ?? 1) * 100);
  const tracking = look.tracking ?? 0;
  return (
    <div className="captions-tab">
      <label className="captions-field">
        <span>Typeface</span>
        <select aria-label="Typeface" value={look.typeface ?? ""} disabled={disabled} onChange={(e) => set("typeface", e.currentTarget.value || null)}>
          <option value="">As the template does</option>
          <TypefaceOptions />
        </select>
      </label>
      <label className="captions-check" title={oneWeight ?? undefined}>
        <input
          type="checkbox"
          checked={heavy}
          disabled={disabled || oneWeight !== null}
          onChange={(e) => set("fontWeight", e.currentTarget.checked ? "black" : "standard")}
        />
        Heavy
      </label>
      <label className="captions-check">
        <input type="checkbox" checked={capitals} disabled={disabled} onChange={(e) => set("uppercase", e.currentTarget.checked)} />
        Capitals
      </label>
      <Slider label="Size" value={size} min={50} max={200} step={5} text={`${size}%`} disabled={disabled} onChange={(v) => set("scale", v / 100)} />
      <Slider
        label="Spacing"
        value={Math.round(tracking * 100)}
        min={-5}
        max={30}
        step={1}
        text={spacingText(tracking)}
        disabled={disabled}
        onChange={(v) => set("tracking", v / 100)}
      />
      <ColourField label="Words" value={lookColour(look.textColor) ?? hexOf(style.textColor)} disabled={disabled} onChange={(c) => set("textColor", c)} />
      <ColourField
        label="Spoken word"
        value={lookColour(look.highlightColor) ?? hexOf(style.highlightColor)}
        disabled={disabled}
        onChange={(c) => set("highlightColor", c)}
      />
    </div>
  );
}

/** The look's colour fields that can be switched off; the style names them the same. */
type ColourKey = "outlineColor" | "shadowColor" | "backgroundColor" | "upcomingColor" | "highlightBox";

export function EffectsTab(props: { look: CaptionLook; style: CaptionStyle; disabled: boolean; set: SetLook }) {
  const { look, style, disabled, set } = props;
  const merged = mergedLook(style, look);
  const toggle = (field: ColourKey, label: string) => {
    const from = field;
    const own = visible(style[from]) ? hexOf(style[from] as Rgba) : null;
    const shown = lookColour(look[field]) ?? own ?? "#000000";
    const on = field === "upcomingColor" ? merged.upcomingColor !== null : visible(merged[from] ?? TRANSPARENT);
    return (
      <ColourToggle
        key={field}
        label={label}
        on={on}
        colour={shown}
        disabled={disabled}
        onToggle={(next) => {
          if (!next) return set(field, "none");
          const value = own !== null && own === shown ? null : shown;
          if (field === "outlineColor" && merged.outlineWidth === 0) set(field, value, { outlineWidth: null });
          else set(field, value);
        }}
        onColour={(c) => set(field, c)}
      />
    );
  };
  const pct = (v: number) => Math.round(v * 100);
  return (
    <div className="captions-tab">
      {toggle("outlineColor", "Outline")}
      <Slider
        label="Outline thickness"
        value={pct(merged.outlineWidth)}
        min={0}
        max={30}
        step={1}
        text={`${pct(merged.outlineWidth)}%`}
        disabled={disabled}
        onChange={(v) => set("outlineWidth", v / 100)}
      />
      {toggle("shadowColor", "Shadow")}
      <Slider
        label="Shadow distance"
        value={pct(merged.shadowOffset)}
        min={0}
        max={15}
        step={1}
        text={`${pct(merged.shadowOffset)}%`}
        disabled={disabled}
        onChange={(v) => set("shadowOffset", v / 100)}
      />
      {toggle("backgroundColor", "Box behind the words")}
      {toggle("upcomingColor", "Dim the words to come")}
      {toggle("highlightBox", "Block behind the spoken word")}
      <Slider
        label="Spoken word size"
        value={pct(merged.highlightScale)}
        min={100}
        max={130}
        step={5}
        text={`${pct(merged.highlightScale)}%`}
        disabled={disabled}
        onChange={(v) => set("highlightScale", v / 100)}
      />
      <label className="captions-field">
        <span>How each caption arrives</span>
        <select aria-label="How each caption arrives" value={look.animation ?? ""} disabled={disabled} onChange={(e) => set("animation", e.currentTarget.value || null)}>
          {ANIMATIONS.map((a) => (
            <option key={a.value} value={a.value}>
              {a.label}
            </option>
          ))}
        </select>
      </label>
      <Slider
        label="Words at a time"
        value={look.wordsPerCaption ?? DEFAULT_WORDS_AT_A_TIME}
        min={1}
        max={8}
        step={1}
        text={String(look.wordsPerCaption ?? DEFAULT_WORDS_AT_A_TIME)}
        disabled={disabled}
        onChange={(v) => set("wordsPerCaption", v)}
      />
    </div>
  );
}
