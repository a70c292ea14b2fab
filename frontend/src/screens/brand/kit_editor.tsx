// The brand kit editor: name, default, caption style and colours, watermark, music bed and hook
// card, beside a live preview of the captions and the watermark.
import { useEffect, useState } from "react";
import { X } from "lucide-react";
import { useShellPlatform } from "../../components/frame/platform";
import { CaptionPreview } from "../../components/options/caption_preview";
import { ChoiceSelect, FormRow, RangeRow, SelectRow, SwitchRow, TextRow } from "../../editor/kits/rows/form_rows";
import { outlineRefused } from "../../lib/options/looks";
import { toastFailure } from "../../lib/toasts";
import type { BrandKit, BrandKitLimits } from "../../lib/types";
import {
  BLANK_NAME,
  capitalsShown,
  cornerLabel,
  hasLogo,
  has_music,
  kitOverride,
  limitText,
  LOGO_FILTER,
  LOGO_TITLE,
  MUSIC_FILTER,
  MUSIC_TITLE,
  NAME_MAX,
  NAME_PLACEHOLDER,
  styleColour,
  styleLabel,
  watermarkBox,
  withLogo,
  withMusic,
  withoutLogo,
  withoutMusic,
  type ColourSlot,
  type KitForm,
} from "./brand_kits";

export interface KitChoices {
  caption_styles: string[];
  corners: string[];
  limits: BrandKitLimits;
}

export const PREVIEW_SCALE = 1.45;

const OUTLINE_REFUSED = "That outline is too close in tone to the text, so the engine will ignore it and use the style\u2019s own.";

const SLOT_WORD: Record<ColourSlot, string> = { highlight: "highlight", text: "text", outline: "outline" };
const SLOT_LABEL: Record<ColourSlot, string> = { highlight: "Highlight", text: "Text", outline: "Outline" };

function ColourRow(props: { slot: ColourSlot; value: string | null; style: string | null; error?: string; onChange: (v: string | null) => void }) {
  const shown = props.value ?? styleColour(props.style, props.slot);
  const word = SLOT_WORD[props.slot];
  return (
    <FormRow label={SLOT_LABEL[props.slot]} error={props.error} side group>
      <input
        type="color"
        className="colour-well"
        aria-label={`${SLOT_LABEL[props.slot]} colour`}
        value={shown}
        onChange={(e) => props.onChange(e.target.value)}
      />
      <ChoiceSelect
        label={`Where the ${word} comes from`}
        value={props.value === null ? null : "own"}
        none={"Style\u2019s own"}
        choices={[{ value: "own", label: props.value ?? "Choose a colour" }]}
        onChange={(v) => props.onChange(v === null ? null : shown)}
        testid={`kit-${props.slot}-source`}
      />
    </FormRow>
  );
}

function FilePart(props: {
  label: string;
  hint: string;
  kind: string;
  name: string | null;
  removed: boolean;
  empty: string;
  onChoose: () => void;
  onRemove: () => void;
  testid: string;
}) {
  return (
    <FormRow label={props.label} hint={props.hint} side group testid={props.testid}>
      <span className="badge">{props.kind}</span>
      {props.name !== null ? (
        <>
          <span className="kit-file-name" data-testid={`${props.testid}-name`}>
            {props.name}
          </span>
          <button type="button" className="icon-button" aria-label={`Remove ${props.label.toLowerCase()}`} title="Remove" onClick={props.onRemove}>
            <X size={14} aria-hidden />
          </button>
        </>
      ) : (
        <span className="muted small">{props.removed ? "Removed on save" : props.empty}</span>
      )}
      <button type="button" className="button" data-testid={`${props.testid}-choose`} onClick={props.onChoose}>
        {props.name !== null ? "Replace" : "Choose a file"}
      </button>
    </FormRow>
  );
}

/** The caption preview with the watermark drawn in its corner. */
export function KitPreview(props: { style: string; form: KitForm; kit: BrandKit | null }) {
  const { form, kit } = props;
  const [aspect, setAspect] = useState(1);
  const logo = hasLogo(form, kit);
  const picture = form.logo === null && logo ? kit?.logo_url ?? null : null;
  useEffect(() => setAspect(1), [picture]);
  const box = watermarkBox(form.logo_corner, form.logo_scale, aspect);
  return (
    <div className="kit-preview-frame" data-testid="kit-preview">
      <CaptionPreview style={props.style} override={kitOverride(form)} className="kit-preview-captions" />
      {logo && (
        <div
          className="kit-watermark"
          data-testid="kit-watermark"
          style={{
            left: `${box.left * 100}%`,
            top: `${box.top * 100}%`,
            width: `${box.width * 100}%`,
            height: `${box.height * 100}%`,
            opacity: form.logo_opacity,
          }}
        >
          {picture ? (
            <img
              src={picture}
              alt=""
              onLoad={(e) => {
                const img = e.currentTarget;
                if (img.naturalWidth > 0) setAspect(img.naturalHeight / img.naturalWidth);
              }}
            />
          ) : (
            <span className="kit-watermark-new" />
          )}
        </div>
      )}
    </div>
  );
}

export function KitEditor(props: {
  kit: BrandKit | null;
  initial: KitForm;
  choices: KitChoices;
  onSave: (form: KitForm) => Promise<unknown>;
  onCancel: () => void;
}) {
  const { kit, choices } = props;
  const platform = useShellPlatform();
  const [form, setForm] = useState(props.initial);
  const [saving, setSaving] = useState(false);
  // Told in the Name row itself: a toast would lie over the editor's own buttons.
  const [nameRefused, setNameRefused] = useState(false);
  const [previewStyle, setPreviewStyle] = useState(kit?.caption_style ?? choices.caption_styles[0] ?? null);
  const set = <K extends keyof KitForm>(key: K, value: KitForm[K]) => setForm((now) => ({ ...now, [key]: value }));

  const pick = async (which: "logo" | "music") => {
    try {
      const [file] = await platform.pickFiles(which === "logo" ? LOGO_FILTER : MUSIC_FILTER, false, which === "logo" ? LOGO_TITLE : MUSIC_TITLE);
      if (file) setForm((now) => (which === "logo" ? withLogo(now, file) : withMusic(now, file)));
    } catch (thrown) {
      toastFailure(thrown);
    }
  };

  const submit = async () => {
    if (saving) return;
    if (form.name.trim() === "") {
      setNameRefused(true);
      document.querySelector<HTMLInputElement>('[data-testid="kit-name"]')?.focus();
      return;
    }
    setSaving(true);
    try {
      await props.onSave(form);
    } catch {
      // Shown already; the editor stays open.
    } finally {
      setSaving(false);
    }
  };

  const logo = hasLogo(form, kit);
  const music = has_music(form, kit);
  const logoName = form.logo?.name ?? (logo ? (kit?.logo_name ?? "Current watermark") : null);
  const musicName = form.music?.name ?? (music ? (kit?.music_name ?? "Current music bed") : null);
  const colourStyle = form.caption_style ?? previewStyle;
  const styleChoices = choices.caption_styles.map((s) => ({ value: s, label: styleLabel(s) }));

  return (
    <form
      className="kit-editor card"
      data-testid="kit-editor"
      onSubmit={(e) => {
        e.preventDefault();
        void submit();
      }}
    >
      <header className="kit-editor-head">
        <div>
          <h2>{kit ? `Editing ${kit.name}` : "New brand kit"}</h2>
          <p className="muted small">Everything here reaches the engine. A field left alone keeps whatever the caption style says.</p>
        </div>
        <button type="button" className="icon-button" aria-label="Close" onClick={props.onCancel}>
          <X size={16} aria-hidden />
        </button>
      </header>
      <div className="kit-editor-body">
        <div className="kit-fields">
          <TextRow
            label="Name"
            side
            maxLength={NAME_MAX}
            placeholder={NAME_PLACEHOLDER}
            value={form.name}
            testid="kit-name"
            error={nameRefused && form.name.trim() === "" ? BLANK_NAME : undefined}
            onChange={(v) => {
              set("name", v);
              if (v.trim() !== "") setNameRefused(false);
            }}
          />
          <SwitchRow
            label="Default"
            hint="Applied to every new project unless another is chosen"
            checked={form.is_default}
            onChange={(on) => set("is_default", on)}
            testid="kit-default"
          />
          <SelectRow
            label="Caption style"
            hint="What a run starts from. The colours below override whatever it says."
            side
            value={form.caption_style}
            none="No preference"
            choices={styleChoices}
            testid="kit-style"
            onChange={(style) => {
              set("caption_style", style);
              if (style) setPreviewStyle(style);
            }}
          />
          {(["highlight", "text", "outline"] as ColourSlot[]).map((slot) => (
            <ColourRow
              key={slot}
              slot={slot}
              value={form[slot]}
              style={colourStyle}
              error={slot === "outline" && outlineRefused(form) ? OUTLINE_REFUSED : undefined}
              onChange={(v) => set(slot, v)}
            />
          ))}
          <SwitchRow label="Capitals" hint="Overrides whatever the caption style says" checked={capitalsShown(form.uppercase, colourStyle)} onChange={(on) => set("uppercase", on)} testid="kit-capitals" />
          <RangeRow
            side
            label="Caption size"
            min={0.7}
            max={1.4}
            step={0.05}
            value={form.scale}
            shown={`${Math.round(form.scale * 100)}% of the style's own`}
            onChange={(v) => set("scale", v)}
            testid="kit-scale"
          />
          <FilePart
            label="Watermark"
            hint={`A PNG with transparency, up to ${limitText(choices.limits.logo_kb)}.`}
            kind="PNG"
            name={logoName}
            removed={form.remove_logo}
            empty="Recommended"
            onChoose={() => pick("logo")}
            onRemove={() => setForm(withoutLogo)}
            testid="kit-logo"
          />
          {logo && (
            <>
              <SelectRow
                label="Corner"
                side
                value={form.logo_corner}
                choices={choices.corners.map((c) => ({ value: c, label: cornerLabel(c) }))}
                testid="kit-corner"
                onChange={(c) => set("logo_corner", c)}
              />
              <RangeRow
                side
                label="Size"
                min={0.02}
                max={0.4}
                step={0.01}
                value={form.logo_scale}
                shown={`${Math.round(form.logo_scale * 100)}% of frame width`}
                onChange={(v) => set("logo_scale", v)}
                testid="kit-logo-scale"
              />
              <RangeRow
                side
                label="Opacity"
                min={0.05}
                max={1}
                step={0.05}
                value={form.logo_opacity}
                shown={`${Math.round(form.logo_opacity * 100)}%`}
                onChange={(v) => set("logo_opacity", v)}
                testid="kit-logo-opacity"
              />
            </>
          )}
          <FilePart
            label="Music bed"
            hint={`Laid under the speech and ducked beneath it, up to ${limitText(choices.limits.music_kb)}.`}
            kind="Audio"
            name={musicName}
            removed={form.remove_music}
            empty="Optional"
            onChoose={() => pick("music")}
            onRemove={() => setForm(withoutMusic)}
            testid="kit-music"
          />
          {music && (
            <>
              <RangeRow
                side
                label="Music level"
                min={-40}
                max={0}
                step={1}
                value={form.music_gain}
                shown={`${Math.abs(form.music_gain)} dB below the speech`}
                onChange={(v) => set("music_gain", v)}
                testid="kit-music-gain"
              />
              <SwitchRow label="Duck under speech" hint="Drops the bed whenever somebody is talking" checked={form.ducking} onChange={(on) => set("ducking", on)} testid="kit-ducking" />
            </>
          )}
          <SwitchRow
            label="Hook card"
            hint="Opens each clip with its own first line, drawn over the picture"
            checked={form.hook_card}
            onChange={(on) => set("hook_card", on)}
            testid="kit-hook"
          />
          {form.hook_card && (
            <RangeRow
              side
              label="Hook length"
              min={0.5}
              max={6}
              step={0.5}
              value={form.hook_seconds}
              shown={`${form.hook_seconds}s`}
              onChange={(v) => set("hook_seconds", v)}
              testid="kit-hook-seconds"
            />
          )}
        </div>
        <aside className="kit-preview">
          <h3>Preview</h3>
          <p className="muted small">Choose a caption style to see it drawn.</p>
          <ChoiceSelect label="Previewed caption style" value={previewStyle} choices={styleChoices} testid="kit-preview-style" onChange={setPreviewStyle} />
          {previewStyle && form.caption_style && previewStyle !== form.caption_style && (
            <p className="muted small">The kit itself starts from {styleLabel(form.caption_style)}.</p>
          )}
          {previewStyle && <KitPreview style={previewStyle} form={form} kit={kit} />}
        </aside>
      </div>
      <div className="actions kit-editor-foot">
        <button type="button" className="button" onClick={props.onCancel}>
          Cancel
        </button>
        <button type="submit" className="button primary" disabled={saving} data-testid="kit-save">
          {kit ? "Save changes" : "Save brand kit"}
        </button>
      </div>
    </form>
  );
}
