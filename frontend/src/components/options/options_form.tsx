// The project options form: one column of cards deciding every processing option of a project.
import { useEffect, useId, useRef, useState } from "react";
import { list_brand_kit_choices } from "../../lib/commands";
import { errorText } from "../../lib/errors";
import { loadBrandKit, kitIntoOptions, withoutBrandKit } from "../../lib/options/brand";
import { applyFill, fillNote, sameRanges, type ChapterFill } from "../../lib/options/chapters";
import { PACES, type KitChoice, type OptionChoices } from "../../lib/options/choices";
import {
  countMessage,
  countToSend,
  formValues,
  withFormValues,
  type CountInputs,
  type FormValues,
} from "../../lib/options/form";
import { pinOffered, withPreset, withTranscription, type ClipRange, type ProjectOptions } from "../../lib/options/options";
import { checkRows, rowsValid, rowHasText, validRanges, write_time, type TimeRow } from "../../lib/options/times";
import type { Capabilities } from "../../lib/types";
import { CaptionLookCard, CaptionPreviewCard } from "./caption_look_card";
import { ClipCountCard, ManualTimesCard, ShapesCard } from "./clip_cards";
import { BrandKitCard, LanguageCard } from "./select_cards";
import { AllowedLayouts, ChoicePicker, LAYOUT_NOTE, LayoutPicker, OptionCard, SwitchCard } from "./pickers";
import "./options.css";

export interface ProjectOptionsFormProps {
  options: ProjectOptions;
  choices: OptionChoices;
  capabilities: Pick<Capabilities, "cloud_ai" | "max_clips_per_project">;
  /** Why the content type was guessed, or null. */
  contentTypeNote?: string | null;
  durationMs?: number | null;
  submitting?: boolean;
  /** "Set the clip times myself", owned by the screen. */
  manualTimes: boolean;
  /** The video's chapters on offer as clip times; a new revision rebuilds the form. */
  chapterFill?: ChapterFill | null;
  /** Copy the kit the options name once the kit list is known (a template's kit, or the default kit). */
  copyKitOnOpen?: boolean;
  /** A kit's colours, watermark and music were copied into the options sent. */
  onKitCopied?: (id: number) => void;
  /** The timeline's width in points, when it is not to be measured. */
  timelineWidth?: number;
  onOptionsChange: (options: ProjectOptions) => void;
  onManualTimesChange: (on: boolean) => void;
  onContentTypeChosen?: () => void;
  onBrandKitChosen?: (id: number | null) => void;
  onChapterFillChange?: (fill: ChapterFill | null) => void;
  onBlockedChange?: (blocked: boolean) => void;
  /** A failure to show as the form's error, or null to clear it. */
  onError?: (text: string | null) => void;
}

const rowsFrom = (ranges: ClipRange[]): TimeRow[] =>
  ranges.map((r) => ({ start: write_time(r.start_ms), end: write_time(r.end_ms) }));


/** The kits to offer: the choices' list, or the one read once when the form opens. */
function useKits(given: KitChoice[] | undefined): KitChoice[] | null {
  const [loaded, setLoaded] = useState<KitChoice[] | null>(null);
  useEffect(() => {
    if (given) return;
    let live = true;
    list_brand_kit_choices().then(
      (answer) => live && setLoaded((answer.kits ?? []).map(({ id, name }) => ({ id, name }))),
      // Without brand kits the form simply shows no kit card.
      () => live && setLoaded([]),
    );
    return () => {
      live = false;
    };
  }, [given]);
  return given ?? loaded;
}

/** What the clip count means with the other options as they are. */
function countNote(at: { combined: boolean; named: boolean; full: boolean; limit: number | null }): string {
  if (at.combined) return "One clip, joined from every range you named.";
  if (at.named) return "One per range you named.";
  if (at.full) return "One: the whole recording, start to finish.";
  if (at.limit === null)
    return "No per-project clip limit. TolvoClip will pick as many suitable moments as the recording allows, up to the number you choose.";
  return "TolvoClip will pick the best moments based on your settings.";
}

function captionHint(captionsOff: boolean, transcribing: boolean): string {
  if (captionsOff && !transcribing) return "Transcription is off, so there are no captions to style.";
  if (captionsOff) return "Captions are off, so none will be drawn. The look is kept for when they are turned back on.";
  return "How should the captions look?";
}

export function ProjectOptionsForm(p: ProjectOptionsFormProps) {
  const o = p.options;
  const values = formValues(o);
  const cloudAi = p.capabilities.cloud_ai;
  const limit = p.capabilities.max_clips_per_project;
  const submitting = p.submitting ?? false;
  const ids = useId();

  const latest = useRef(p);
  latest.current = p;
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const [rows, setRows] = useState<TimeRow[]>(() => rowsFrom(o.clip_ranges));
  const [typed, setTyped] = useState(() => String(o.clip_count));
  const [copying, setCopying] = useState(false);

  // A new fill of the clip times starts the rows and the typed count again from the options. This
  // happens while rendering, so no effect ever sends the old rows back over the new times.
  const revision = p.chapterFill?.revision ?? 0;
  const seen = useRef(revision);
  if (seen.current !== revision) {
    seen.current = revision;
    setRows(rowsFrom(o.clip_ranges));
    setTyped(String(o.clip_count));
  }

  const send = (next: ProjectOptions) => latest.current.onOptionsChange(next);
  const change = (patch: Partial<FormValues>) => {
    const now = latest.current.options;
    send(withFormValues(now, { ...formValues(now), ...patch }, cloudAi));
  };

  // Clip times and the count.
  const checks = checkRows(rows, p.durationMs ?? null, o.combine_clip_ranges);
  const ranges = validRanges(checks);
  const named = p.manualTimes && ranges.length > 0;
  const combined = named && o.combine_clip_ranges;
  const count_inputs: CountInputs = {
    named,
    combined: o.combine_clip_ranges,
    ranges: ranges.length,
    clipLength: o.clip_length,
    typed,
    current: o.clip_count,
    limit,
  };
  const count_problem = countMessage(count_inputs);
  const blocked = (p.manualTimes && !rowsValid(checks)) || count_problem !== null;

  const send_ranges = p.manualTimes ? ranges : [];
  const send_count = countToSend(count_inputs);
  useEffect(() => {
    const now = latest.current.options;
    if (sameRanges(send_ranges, now.clip_ranges) && send_count === now.clip_count) return;
    send({ ...now, clip_ranges: send_ranges, clip_count: send_count });
    // The key stands for the ranges' contents.
  }, [JSON.stringify(send_ranges), send_count, o.clip_ranges, o.clip_count]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    latest.current.onBlockedChange?.(blocked);
  }, [blocked]);

  // The kit named by a template is copied once, when the kits are known.
  const kits = useKits(p.choices.brandKits);
  const kit_copied = useRef(false);

  const chooseKit = async (id: number | null) => {
    latest.current.onBrandKitChosen?.(id);
    if (id === null) {
      const now = latest.current.options;
      send(withoutBrandKit(withFormValues(now, formValues(now), cloudAi)));
      return;
    }
    setCopying(true);
    try {
      const { kit, paths } = await loadBrandKit(id);
      if (!alive.current) return;
      const now = latest.current.options;
      send(kitIntoOptions(withFormValues(now, formValues(now), cloudAi), kit, paths));
      latest.current.onKitCopied?.(id);
      latest.current.onError?.(null);
    } catch (failure) {
      if (alive.current) latest.current.onError?.(errorText(failure));
    } finally {
      if (alive.current) setCopying(false);
    }
  };

  useEffect(() => {
    const id = latest.current.options.brand_kit_id;
    if (!p.copyKitOnOpen || kit_copied.current || !kits) return;
    kit_copied.current = true;
    if (id !== null && kits.some((k) => k.id === id)) void chooseKit(id);
  }, [kits, p.copyKitOnOpen]); // eslint-disable-line react-hooks/exhaustive-deps

  const turnManual = (on: boolean) => {
    const fill = latest.current.chapterFill ?? null;
    if (on) {
      if (!rows.some(rowHasText) && fill && fill.ranges.length > 0) {
        const applied = applyFill(latest.current.options, fill, true);
        seen.current = applied.fill.revision;
        setRows(rowsFrom(applied.options.clip_ranges));
        send(applied.options);
        latest.current.onChapterFillChange?.(applied.fill);
      }
    } else if (fill && fill.applied !== null) {
      // Rows that are still the fill go, and the count from before the fill comes back.
      if (sameRanges(ranges, fill.applied)) {
        setRows([]);
        setTyped(String(fill.countBefore ?? latest.current.options.clip_count));
      }
      latest.current.onChapterFillChange?.({ ...fill, applied: null, countBefore: null });
    }
    latest.current.onManualTimesChange(on);
  };

  const transcribing = o.transcribe;
  const captions_off = !o.captions;
  const full = o.clip_length === "full";

  const count_note = countNote({ combined, named, full, limit });
  const count_shown = combined ? "1" : named ? String(ranges.length) : full ? "1" : typed;

  const caption_hint = captionHint(captions_off, transcribing);

  const fill_text = fillNote(p.chapterFill ?? null, o, limit);

  return (
    <div className="options-form" data-testid="options-form">
      <OptionCard
        title="Content type"
        hint={
          p.contentTypeNote ? (
            <>
              Set from the recording — {p.contentTypeNote}.
              <br />
              Change it if that is wrong.
            </>
          ) : transcribing ? (
            "What kind of recording this is."
          ) : (
            "What kind of recording this is. With transcription off it decides how clips are framed, not how they are chosen."
          )
        }
      >
        <ChoicePicker
          label="Content type"
          choices={p.choices.presets}
          value={o.preset}
          testid="options-preset"
          onChange={(preset) => {
            latest.current.onContentTypeChosen?.();
            const now = latest.current.options;
            const moved = withPreset(now, preset);
            send(withFormValues(moved, { ...formValues(now), preset, layout: moved.layout }, cloudAi));
          }}
        />
      </OptionCard>

      <SwitchCard
        label="Look for the subject on screen"
        hint="Lets clips be chosen for what is happening in the picture — who is on screen, how much of it they fill, and whether they are in focus. Worth turning off only for footage with nobody in it, such as a screen recording, where it finds nothing and costs the same."
        checked={o.subject_tracking}
        onChange={(on) => change({ subject_tracking: on })}
        testid="options-subject-tracking"
      />

      <OptionCard title="Pace" hint="How intense should the clips feel?">
        <ChoicePicker
          label="Pace"
          choices={PACES}
          value={o.pace}
          disabled={named}
          testid="options-pace"
          onChange={(pace) => change({ pace })}
        />
      </OptionCard>

      <OptionCard title="Clip length" hint="Target length for each clip.">
        <ChoicePicker
          label="Clip length"
          choices={p.choices.clipLengths}
          value={o.clip_length}
          disabled={named}
          testid="options-clip-length"
          onChange={(clip_length) => change({ clip_length })}
        />
      </OptionCard>

      <ClipCountCard
        ids={ids}
        limit={limit}
        shown={count_shown}
        fixed={named || full}
        problem={count_problem}
        note={count_note}
        whole={full && !named}
        onTyped={setTyped}
      />

      <ManualTimesCard
        on={p.manualTimes}
        onTurn={turnManual}
        fillText={fill_text}
        rows={rows}
        onRowsChange={setRows}
        ranges={ranges}
        limit={limit}
        durationMs={p.durationMs ?? null}
        combined={o.combine_clip_ranges}
        width={p.timelineWidth}
        change={change}
      />

      <ShapesCard shapes={p.choices.aspectRatios} chosen={o.aspect_ratios} change={change} />

      <OptionCard title="Layout" hint="How should each clip be framed?" note={LAYOUT_NOTE}>
        <LayoutPicker value={o.layout} testid="options-layout" onChange={(layout) => change({ layout })} />
      </OptionCard>

      {o.layout === null && (
        <OptionCard
          title="Applicable auto layout"
          hint="Which layouts Automatic may choose from for each clip."
          note="Screen share, Gameplay, Action, whole frame below and Whole frame, bars are never chosen automatically. Choose one as the layout to frame every clip that way."
        >
          <AllowedLayouts
            value={values.allowed_layouts}
            testid="options-allowed-layouts"
            onChange={(allowed_layouts) => change({ allowed_layouts })}
          />
        </OptionCard>
      )}

      {pinOffered(o.layout, o.allowed_layouts) && (
        <SwitchCard
          label="Pin the first speaker"
          hint="Whoever speaks first takes the top pane when clips are given a pane each or a grid. Off, the panes read left to right, as people sit."
          checked={values.pin_first_speaker}
          onChange={(on) => change({ pin_first_speaker: on })}
          testid="options-pin-first-speaker"
        />
      )}

      <SwitchCard
        label="Transcribe the speech"
        hint="Transcribe speech on this computer for captions. When off, clips are found from the picture and sound without reading the words."
        checked={transcribing}
        disabled={submitting}
        testid="options-transcribe"
        onChange={(on) => {
          const now = latest.current.options;
          const next = withTranscription(withFormValues(now, formValues(now), cloudAi), on);
          send(withFormValues(next, formValues(next), cloudAi));
        }}
      />

      <LanguageCard
        ids={ids}
        languages={p.choices.languages}
        value={o.language}
        disabled={submitting || !transcribing}
        onChange={(language) => change({ language, translate: o.translate.filter((t) => t !== language) })}
      />

      <SwitchCard
        label="Burn captions into the clips"
        hint="On for almost everything: most clips are watched with the sound off. Turning it off renders clips with nothing written over the picture — the words are still worked out and kept with each clip, so nothing has to be transcribed again to draw them later."
        checked={o.captions}
        disabled={submitting || !transcribing}
        testid="options-captions"
        onChange={(on) => change({ captions: on })}
      />

      {kits && kits.length > 0 && (
        <BrandKitCard ids={ids} kits={kits} value={o.brand_kit_id} copying={copying} onChoose={(id) => void chooseKit(id)} />
      )}

      <CaptionLookCard
        ids={ids}
        options={o}
        values={values}
        styles={p.choices.captionStyles}
        hint={caption_hint}
        change={change}
      />

      <CaptionPreviewCard style={o.caption_style} values={values} off={captions_off} />
    </div>
  );
}

