// The template editor: a template's details, and each option it decides or leaves to the project form.
import { useId, useState, type ReactNode } from "react";
import { CaptionPreview, StyleChip } from "../../components/options/caption_preview";
import { AllowedLayouts, ChoicePicker, LayoutPicker, LEAVE_HINT, LEAVE_LABEL, OptionCard } from "../../components/options/pickers";
import { ChoiceSelect, SelectRow, TextRow } from "../../editor/kits/rows/form_rows";
import {
  CAPTION_STYLES,
  CLIP_LENGTHS,
  LANGUAGES,
  PACES,
  PRESETS,
  SHAPES,
  type KitChoice,
} from "../../lib/options/choices";
import {
  CATEGORIES,
  DESCRIPTION_MAX,
  NAME_MAX,
  PLATFORMS,
  toggled,
  type TemplateFields,
} from "./templates";

export const LAYOUT_LEAVE_NOTE =
  "Leave this to the project form to keep its layout choice. Choose a layout to apply it to projects made from this template. A clip that cannot be framed the way you asked is framed the way it can be, and says which on the project page.";
export const ALLOWED_WHILE_LEFT = "Used only while the layout is left to the project form.";
const STYLE_CHOICES = CAPTION_STYLES.map((s) => ({ value: s.value, label: `${s.label} \u2014 ${s.hint}` }));

/** On, Off or left to the form (true, false, null). */
function Tri(props: { label: string; hint: string; value: boolean | null; onChange: (v: boolean | null) => void; testid: string }) {
  const name = useId();
  const options: [string, boolean | null][] = [
    ["On", true],
    ["Off", false],
    ["Leave to the form", null],
  ];
  return (
    <OptionCard title={props.label} hint={props.hint} testid={props.testid}>
      <div className="tri" role="radiogroup" aria-label={props.label}>
        {options.map(([label, value]) => (
          <label key={label} className={`tri-choice${props.value === value ? " chosen" : ""}`}>
            <input
              type="radio"
              name={name}
              checked={props.value === value}
              data-testid={`${props.testid}-${value === null ? "leave" : value ? "on" : "off"}`}
              onChange={() => props.onChange(value)}
            />
            {label}
          </label>
        ))}
      </div>
    </OptionCard>
  );
}

/** A row of toggles, each a ticked box. */
function Toggles(props: { label: string; values: { value: string; label: string }[]; chosen: string[]; onChange: (value: string, on: boolean) => void; testid: string }) {
  return (
    <div className="check-list toggles" role="group" aria-label={props.label} data-testid={props.testid}>
      {props.values.map((v) => (
        <label key={v.value} className={`toggle${props.chosen.includes(v.value) ? " on" : ""}`}>
          <input
            type="checkbox"
            checked={props.chosen.includes(v.value)}
            data-testid={`${props.testid}-${v.value}`}
            onChange={(e) => props.onChange(v.value, e.target.checked)}
          />
          {v.label}
        </label>
      ))}
    </div>
  );
}

function Step({ number, title, children }: { number: number; title: string; children: ReactNode }) {
  return (
    <section className="template-step">
      <h2>
        <span className="step-badge">{number}</span>
        {title}
      </h2>
      {children}
    </section>
  );
}

export function TemplateEditor(props: {
  initial: TemplateFields;
  editing: boolean;
  kits: KitChoice[];
  onSave: (fields: TemplateFields) => Promise<unknown>;
  onCancel: () => void;
}) {
  const [fields, setFields] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  const set = <K extends keyof TemplateFields>(key: K, value: TemplateFields[K]) => setFields((now) => ({ ...now, [key]: value }));
  const ids = useId();

  const submit = async () => {
    if (saving || fields.name.trim() === "") return;
    setSaving(true);
    try {
      await props.onSave(fields);
    } catch {
      // The failure was shown; the editor stays open.
    } finally {
      setSaving(false);
    }
  };

  const shapes = SHAPES.map((s) => s.value);
  // Platforms a template names beyond the offered ones stay, shown after them.
  const [platforms] = useState(() => [...PLATFORMS, ...props.initial.platforms.filter((p) => !PLATFORMS.includes(p))]);
  const languages = LANGUAGES.map((l) => l.value);

  return (
    <form
      className="template-editor"
      data-screen="templates"
      data-testid="template-editor"
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <header className="template-editor-head">
        <button type="button" className="button ghost" onClick={props.onCancel}>
          Cancel
        </button>
        <div>
          <h1>{props.editing ? "Edit template" : "Create new template"}</h1>
          <p className="muted">Decide what you want decided. Everything else stays with the project form.</p>
        </div>
      </header>

      <Step number={1} title="Details">
        <div className="card template-details">
          <TextRow
            label="Name"
            hint="What this template is called."
            required
            maxLength={NAME_MAX}
            value={fields.name}
            testid="template-name"
            onChange={(v) => set("name", v)}
          />
          <TextRow
            label="Description"
            hint="Shown on the card, so somebody can tell templates apart before opening one."
            lines={3}
            maxLength={DESCRIPTION_MAX}
            value={fields.description ?? ""}
            testid="template-description"
            onChange={(v) => set("description", v === "" ? null : v)}
          />
          <SelectRow
            label="Category"
            hint={"Which of the gallery\u2019s tabs it is filed under."}
            value={fields.category}
            choices={CATEGORIES}
            testid="template-category"
            onChange={(v) => set("category", v)}
          />
        </div>
      </Step>

      <Step number={2} title="What it decides">
        <OptionCard title="Content type" hint="What kind of recording this template suits.">
          <ChoicePicker
            label="Content type"
            choices={PRESETS}
            value={fields.preset}
            onChange={(v) => set("preset", v)}
            onClear={() => set("preset", null)}
            testid="template-preset"
          />
        </OptionCard>
        <Tri
          label="Subject tracking"
          hint="Whether clips are framed around whoever is on screen."
          value={fields.subject_tracking}
          onChange={(v) => set("subject_tracking", v)}
          testid="template-tracking"
        />
        <OptionCard title="Pace">
          <ChoicePicker label="Pace" choices={PACES} value={fields.pace} onChange={(v) => set("pace", v)} onClear={() => set("pace", null)} testid="template-pace" />
        </OptionCard>
        <OptionCard title="Clip length">
          <ChoicePicker
            label="Clip length"
            choices={CLIP_LENGTHS}
            value={fields.clip_length}
            onChange={(v) => set("clip_length", v)}
            onClear={() => set("clip_length", null)}
            testid="template-length"
          />
        </OptionCard>
        <OptionCard title="Clips to produce" hint="How many clips should TolvoClip make?">
          <input
            className="input"
            type="number"
            min={1}
            step={1}
            aria-label="Clips to produce"
            placeholder={LEAVE_LABEL}
            value={fields.clip_count ?? ""}
            data-testid="template-count"
            onChange={(e) => {
              const n = Math.round(Number(e.target.value));
              set("clip_count", e.target.value === "" || !Number.isFinite(n) ? null : Math.max(1, n));
            }}
          />
        </OptionCard>
        <OptionCard title="Shapes" hint="Each clip is rendered in every shape chosen. Choose none to leave it to the project form.">
          <Toggles
            label="Shapes"
            values={SHAPES.map((s) => ({ value: s.value, label: `${s.label} ${s.value}` }))}
            chosen={fields.aspect_ratios ?? []}
            onChange={(v, on) => {
              const next = toggled(fields.aspect_ratios, v, on, shapes);
              set("aspect_ratios", next.length === 0 ? null : next);
            }}
            testid="template-shapes"
          />
        </OptionCard>
        <OptionCard title="Layout" note={LAYOUT_LEAVE_NOTE}>
          <LayoutPicker
            value={fields.layout}
            onChange={(v) => set("layout", v)}
            emptyLabel={LEAVE_LABEL}
            emptyHint={LEAVE_HINT}
            testid="template-layout"
          />
        </OptionCard>
        <OptionCard
          title="Applicable auto layout"
          hint="Which layouts Automatic may choose from. Tick none to leave it to the project form."
          note="Screen share, Gameplay, Action, whole frame below and Whole frame, bars are never chosen automatically. Choose one as the layout to frame every clip that way."
        >
          <AllowedLayouts
            value={fields.allowed_layouts}
            onChange={(v) => set("allowed_layouts", v)}
            allowEmpty
            disabledReason={fields.layout !== null ? ALLOWED_WHILE_LEFT : null}
            testid="template-allowed"
          />
        </OptionCard>
        <Tri
          label="Pin the first speaker"
          hint="Whether whoever speaks first takes the top pane of A pane each and A grid."
          value={fields.pin_first_speaker}
          onChange={(v) => set("pin_first_speaker", v)}
          testid="template-pin"
        />
        <Tri
          label="Transcription"
          hint="Whether the recording is transcribed. Off is faster and cheaper, with no captions, subtitles or clip titles."
          value={fields.transcribe}
          onChange={(v) => set("transcribe", v)}
          testid="template-transcribe"
        />
        <OptionCard title="Spoken language" hint="What language is being spoken.">
          <ChoiceSelect
            label="Spoken language"
            none={LEAVE_LABEL}
            choices={LANGUAGES}
            value={fields.language}
            testid="template-language"
            onChange={(v) => set("language", v)}
          />
        </OptionCard>
        <OptionCard title="Subtitles" hint="Languages a subtitle file is written for, beyond the spoken one.">
          <Toggles
            label="Subtitles"
            values={LANGUAGES}
            chosen={fields.translate ?? []}
            onChange={(v, on) => {
              const next = toggled(fields.translate, v, on, languages);
              set("translate", next.length === 0 ? null : next);
            }}
            testid="template-subtitles"
          />
        </OptionCard>
        <Tri
          label="Burn captions into the clips"
          hint="Whether clips have captions burned in."
          value={fields.captions}
          onChange={(v) => set("captions", v)}
          testid="template-captions"
        />
        <OptionCard title="Brand kit" hint="Its colours, watermark and music are copied onto the project when this template is used.">
          <ChoiceSelect
            label="Brand kit"
            none={LEAVE_LABEL}
            choices={props.kits.map((k) => ({ value: String(k.id), label: k.name }))}
            value={fields.brand_kit_id === null ? null : String(fields.brand_kit_id)}
            testid="template-kit"
            onChange={(v) => set("brand_kit_id", v === null ? null : Number(v))}
          />
        </OptionCard>
        <OptionCard title="Caption style" hint="How captions look when this template is used.">
          <ChoiceSelect
            label="Caption style"
            none={LEAVE_LABEL}
            choices={STYLE_CHOICES}
            value={fields.caption_style}
            testid="template-style"
            onChange={(v) => set("caption_style", v)}
          />
          <div className="style-chips" role="radiogroup" aria-label="Caption styles">
            {CAPTION_STYLES.map((s) => (
              <button
                key={s.value}
                type="button"
                role="radio"
                aria-checked={fields.caption_style === s.value}
                aria-label={s.label}
                className="style-chip-button"
                onClick={() => set("caption_style", s.value)}
              >
                <StyleChip style={s.value} />
              </button>
            ))}
          </div>
          <div className="template-style-preview">
            <h4 id={`${ids}-preview`}>Preview</h4>
            <p className="muted small">See how the captions will look.</p>
            {fields.caption_style ? (
              <CaptionPreview style={fields.caption_style} className="template-preview-frame" />
            ) : (
              <p className="muted small">No caption style chosen, so each project keeps whatever its form says.</p>
            )}
          </div>
        </OptionCard>
        <OptionCard title="Platforms" hint="Where clips made from this template are meant to be posted.">
          <Toggles
            label="Platforms"
            values={platforms.map((p) => ({ value: p, label: p }))}
            chosen={fields.platforms}
            onChange={(v, on) => set("platforms", toggled(fields.platforms, v, on, platforms))}
            testid="template-platforms"
          />
        </OptionCard>
      </Step>

      <div className="actions template-editor-foot">
        <button type="button" className="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={saving || fields.name.trim() === ""} data-testid="template-save">
          {props.editing ? "Save changes" : "Create template"}
        </button>
      </div>
    </form>
  );
}

