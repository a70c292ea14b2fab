// The Captions panel (tool "captions"): whether captions are burned in, their template and the clip's
// own look over it, where they sit, the words that carry a colour, the vocabulary and the subtitle file.
import { useState } from "react";
import { PLACEMENT_CENTRE } from "../../lib/options/looks";
import { TabRow } from "../header/rail";
import { editingHeld, isLocked, lockSentence } from "../commands/context";
import type { CaptionLook } from "../model/view";
import { usePlayhead } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { Slider } from "./controls";
import { ThisLook, SubtitleFile } from "./files";
import { hostOf, vocabularyList } from "./host";
import { EMPTY_LOOK, isEmptyLook, styleOf } from "./look";
import { EffectsTab, FontTab, Presets, type SetLook } from "./look_tabs";
import { ColourTheWord, Highlights, KeyWords, Vocabulary, wordBeingSaid } from "./words";
import "./captions.css";

type Tab = "presets" | "font" | "effects";
const TABS: readonly { value: Tab; label: string }[] = [
  { value: "presets", label: "Presets" },
  { value: "font", label: "Font" },
  { value: "effects", label: "Effects" },
];

/** Why the captions cannot be changed now: their lane locked or editing held; null when they can. */
export function captionsHeld(state: Parameters<typeof editingHeld>[0]): string | null {
  if (isLocked(state, "captions")) return lockSentence(["captions"]);
  const held = editingHeld(state);
  return held && "reason" in held ? held.reason : null;
}

export function CaptionsPanel() {
  const state = useEditorState();
  const { store } = useEditing();
  const host = hostOf(usePlatform());
  const t = usePlayhead();
  const [tab, setTab] = useState<Tab>("presets");
  const view = state.view;
  const captions = view.captions;
  const look = captions.look;
  const style = styleOf(captions.style);
  const held = captionsHeld(state);
  const disabled = held !== null;
  const vocabulary = vocabularyList(host);

  const set: SetLook = (field, value, also = {}) =>
    store.run({ kind: "captionLook", look: { ...look, ...also, [field]: value } as CaptionLook }, `look:${field}`);
  const placement = captions.placement ?? PLACEMENT_CENTRE[style.placement] ?? 0.72;
  const height = Math.round(placement * 100);

  return (
    <div className="captions-panel" aria-label="Captions">
      {held && (
        <p className="captions-held" role="note">
          {held}
        </p>
      )}
      <label className="captions-check">
        <input
          type="checkbox"
          checked={captions.enabled}
          disabled={disabled}
          onChange={(e) => store.run({ kind: "captionsEnabled", enabled: e.currentTarget.checked })}
        />
        Burn captions into the picture
      </label>
      <div className="captions-row">
        <h3 className="captions-grow">Look</h3>
        <button type="button" disabled={disabled || isEmptyLook(look)} onClick={() => store.run({ kind: "captionLook", look: EMPTY_LOOK })}>
          Use the template’s look
        </button>
      </div>
      <TabRow label="Caption settings" options={TABS} value={tab} onChange={setTab} disabled={disabled} reason={held ?? undefined} />
      {tab === "presets" && (
        <Presets current={captions.style} disabled={disabled} onChoose={(chosen) => store.run({ kind: "captionStyle", style: chosen })} />
      )}
      {tab === "font" && <FontTab look={look} style={style} disabled={disabled} set={set} />}
      {tab === "effects" && <EffectsTab look={look} style={style} disabled={disabled} set={set} />}

      <ThisLook view={view} host={host} />
      <KeyWords view={view} store={store} held={held} />
      <Highlights view={view} store={store} held={held} />
      {vocabulary && <Vocabulary view={view} store={store} held={held} vocabulary={vocabulary} />}

      <section className="captions-section" aria-label="Height in the frame">
        <Slider
          label="Height in the frame"
          value={height}
          min={5}
          max={95}
          step={1}
          text={`${height}%`}
          disabled={disabled}
          onChange={(v) => store.run({ kind: "captionPlacement", placement: v / 100 }, "caption-placement")}
        />
      </section>

      <ColourTheWord store={store} held={held} word={wordBeingSaid(captions.phrases, t)} />
      {host.subtitles && <SubtitleFile view={view} saving={state.save !== "saved"} save={host.subtitles.save} />}
    </div>
  );
}
