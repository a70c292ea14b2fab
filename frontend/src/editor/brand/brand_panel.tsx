// The Brand panel (tool "brand"): gives the clip a kit's caption colours, capitals, size and
// style, its watermark and its music as one step to undo.
import { useEffect, useState } from "react";
import { Loader2 } from "lucide-react";
import { lockSentence } from "../commands/context";
import type { LaneId } from "../model/timeline/lanes";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import { textOf } from "../context/platform";
import { ALREADY_KIT, kitBatch } from "./kit_steps";
import type { BrandPlatform, KitChoice } from "./platform";
import "./brand.css";

export const BRAND_NOTES = {
  about:
    "Gives this clip a kit’s caption colours, capitals, size and style, its watermark and its music. Anything the kit leaves unset stays as it is, and Undo takes the whole kit back.",
  looking: "Looking for your brand kits…",
  none: "No brand kits yet. Make one under Brand Kit, and it will be offered here.",
} as const;

const KIT_LANES: LaneId[] = ["captions", "overlay", "music"];

type Kits = { state: "loading" } | { state: "failed"; text: string } | { state: "ready"; kits: KitChoice[] };

export function BrandPanel() {
  const { store } = useEditing();
  const state = useEditorState();
  const platform = usePlatform() as unknown as BrandPlatform;
  const [kits, setKits] = useState<Kits>({ state: "loading" });
  const [chosen, setChosen] = useState<number | null>(null);
  const [applying, setApplying] = useState(false);
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);

  useEffect(() => {
    let live = true;
    const ask = platform.brandKits ? platform.brandKits.choices() : Promise.resolve([]);
    ask.then(
      (list) => {
        if (!live) return;
        setKits({ state: "ready", kits: list });
        setChosen((list.find((k) => k.isDefault) ?? list[0])?.id ?? null);
      },
      (error) => live && setKits({ state: "failed", text: textOf(error) }),
    );
    return () => {
      live = false;
    };
  }, [platform]);

  const lockedLane = KIT_LANES.find((lane) => state.locked.includes(lane));
  const lock = lockedLane ? lockSentence([lockedLane]) : null;
  const disabled = !state.view.capabilities.rerenderable || applying || chosen === null || lock !== null;

  const apply = async () => {
    if (chosen === null || !platform.brandKits) return;
    setApplying(true);
    setSaid(null);
    try {
      const adopted = await platform.brandKits.adopt(chosen);
      const batch = kitBatch(store.snapshot().view, adopted);
      if (batch) store.run(batch);
      else setSaid({ text: ALREADY_KIT, failed: false });
    } catch (error) {
      setSaid({ text: textOf(error), failed: true });
    } finally {
      setApplying(false);
    }
  };

  return (
    <div className="brand-panel" aria-label="Brand">
      <p className="muted small">{BRAND_NOTES.about}</p>
      {kits.state === "loading" && (
        <p className="muted small" role="status">
          <Loader2 className="spin" size={14} aria-hidden /> {BRAND_NOTES.looking}
        </p>
      )}
      {kits.state === "failed" && <p role="alert">{kits.text}</p>}
      {kits.state === "ready" && kits.kits.length === 0 && <p className="muted small">{BRAND_NOTES.none}</p>}
      {kits.state === "ready" && kits.kits.length > 0 && (
        <>
          <label className="brand-field">
            <span>Brand kit</span>
            <select
              className="input"
              value={chosen ?? ""}
              onChange={(event) => setChosen(event.currentTarget.value === "" ? null : Number(event.currentTarget.value))}
            >
              <option value="" disabled>
                Choose a kit
              </option>
              {kits.kits.map((kit) => (
                <option key={kit.id} value={kit.id}>
                  {kit.name}
                </option>
              ))}
            </select>
          </label>
          {lock && <p className="muted small">{lock}</p>}
          <button type="button" className="button primary" disabled={disabled} onClick={() => void apply()}>
            {applying && <Loader2 className="spin" size={14} aria-hidden />} Apply to this clip
          </button>
        </>
      )}
      {said && (
        <p className={said.failed ? "brand-failure" : "muted small"} role={said.failed ? "alert" : "status"}>
          {said.text}
        </p>
      )}
    </div>
  );
}
