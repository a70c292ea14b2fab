// The subtitle file saved beside the clip, and the look kept as a brand kit or given to every clip.
import { useState } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import "../dialog.css";
import type { EditorView } from "../model/view";
import { textOf } from "../context/platform";
import type { CaptionsHost } from "./host";
import { subtitleFile, subtitleLines, subtitleName, type SubtitleFormat } from "./subtitles";
import {
  askEveryClip,
  confirmEveryClip,
  everyClipChange,
  EVERY_CLIP_NOTE,
  givenTo,
  KIT_DIALOG_TEXT,
  KIT_DIALOG_TITLE,
  KIT_NAME_DEFAULT,
  KIT_NAME_MOST,
  KIT_NOTE,
  lookAsKit,
  MADE_ELSEWHERE,
  NONE_CAN_TAKE,
  savedAsKit,
} from "./this_look";

export const SUBTITLES_NOTE = "The captions as they stand, timed to the finished clip, for a player to show beside it.";
export const NOT_PREPARED = "Available once the clip has been prepared.";
export const NOT_SAVED = "Wait for your changes to finish saving.";

function Status({ text, failed }: { text: string | null; failed: boolean }) {
  if (!text) return null;
  return (
    <p role={failed ? "alert" : "status"} className={`small${failed ? " captions-failure" : ""}`}>
      {text}
    </p>
  );
}

export function SubtitleFile({ view, saving, save }: { view: EditorView; saving: boolean; save: Required<CaptionsHost>["subtitles"]["save"] }) {
  const [format, setFormat] = useState<SubtitleFormat>("srt");
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);
  const refusal = view.preparing ? NOT_PREPARED : saving ? NOT_SAVED : null;
  const run = async () => {
    const name = subtitleName(view.clip.title, view.clip.rank, format);
    try {
      const written = await save(name, subtitleFile(subtitleLines(view.captions.phrases), format));
      // Named as chosen in the dialog, which may differ from the name it proposed.
      setSaid(written ? { text: `Saved “${written.split("/").pop()}”.`, failed: false } : null);
    } catch (error) {
      setSaid({ text: textOf(error), failed: true });
    }
  };
  return (
    <section className="captions-section" aria-label="Subtitle file">
      <h3>Subtitle file</h3>
      <p className="muted small">{SUBTITLES_NOTE}</p>
      <div className="captions-row">
        <select aria-label="Subtitle format" value={format} onChange={(e) => setFormat(e.currentTarget.value as SubtitleFormat)}>
          <option value="srt">SRT</option>
          <option value="vtt">VTT</option>
        </select>
        <button type="button" disabled={refusal !== null} title={refusal ?? undefined} onClick={() => void run()}>
          Save subtitles
        </button>
      </div>
      {refusal && <p className="muted small">{refusal}</p>}
      <Status text={said?.text ?? null} failed={said?.failed ?? false} />
    </section>
  );
}

type Asking = { kind: "kit"; name: string; saving: boolean; failure: string | null } | { kind: "every"; count: number } | null;

export function ThisLook({ view, host }: { view: EditorView; host: CaptionsHost }) {
  const [asking, setAsking] = useState<Asking>(null);
  const [running, setRunning] = useState(false);
  const [said, setSaid] = useState<{ text: string; failed: boolean } | null>(null);
  const captions = view.captions;
  const elsewhere = !view.capabilities.rerenderable;

  const saveKit = async (name: string) => {
    const saveLook = host.brandKits?.saveLook;
    if (!saveLook) return;
    setAsking({ kind: "kit", name, saving: true, failure: null });
    try {
      const kit = lookAsKit(name, captions);
      await saveLook(kit);
      setAsking(null);
      setSaid({ text: savedAsKit(kit.name), failed: false });
    } catch (error) {
      setAsking({ kind: "kit", name, saving: false, failure: textOf(error) });
    }
  };

  const apply = async (dryRun: boolean) => {
    const give = host.applyToEveryClip;
    if (!give) return;
    setRunning(true);
    setAsking(null);
    try {
      const count = await give(everyClipChange(captions), { dryRun });
      if (dryRun && count > 0) setAsking({ kind: "every", count });
      setSaid({ text: dryRun ? (count > 0 ? "" : NONE_CAN_TAKE) : givenTo(count), failed: false });
    } catch (error) {
      setSaid({ text: textOf(error), failed: true });
    } finally {
      setRunning(false);
    }
  };

  const kit = asking?.kind === "kit" ? asking : null;
  const every = asking?.kind === "every" ? asking : null;
  return (
    <section className="captions-section" aria-label="This look">
      <h3>This look</h3>
      <div className="captions-row">
        <button type="button" disabled={!host.brandKits} onClick={() => setAsking({ kind: "kit", name: KIT_NAME_DEFAULT, saving: false, failure: null })}>
          Save as a brand kit
        </button>
        <button
          type="button"
          disabled={running || elsewhere || !host.applyToEveryClip}
          title={elsewhere ? MADE_ELSEWHERE : undefined}
          onClick={() => void apply(true)}
        >
          Use on every clip here
        </button>
      </div>
      {elsewhere && <p className="muted small">{MADE_ELSEWHERE}</p>}
      <Status text={said?.text || null} failed={said?.failed ?? false} />

      <Dialog.Root open={kit !== null} onOpenChange={(open) => !open && !kit?.saving && setAsking(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="overlay" />
          <Dialog.Content className="editor-dialog captions-dialog">
            <Dialog.Title>{KIT_DIALOG_TITLE}</Dialog.Title>
            <Dialog.Description>{KIT_DIALOG_TEXT}</Dialog.Description>
            {kit && (
              <form
                onSubmit={(e) => {
                  e.preventDefault();
                  if (!kit.saving && kit.name.trim()) void saveKit(kit.name);
                }}
              >
                <label className="captions-field">
                  <span>Name</span>
                  <input
                    aria-label="Name"
                    value={kit.name}
                    maxLength={KIT_NAME_MOST}
                    onChange={(e) => setAsking({ ...kit, name: e.currentTarget.value })}
                    autoFocus
                  />
                </label>
                <Status text={kit.failure} failed />
                <div className="dialog-buttons">
                  <Dialog.Close asChild>
                    <button type="button" className="button" disabled={kit.saving}>
                      Cancel
                    </button>
                  </Dialog.Close>
                  <button type="submit" className="button primary" disabled={kit.saving || !kit.name.trim()}>
                    Save
                  </button>
                </div>
                <p className="muted small">{KIT_NOTE}</p>
              </form>
            )}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>

      <Dialog.Root open={every !== null} onOpenChange={(open) => !open && setAsking(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="overlay" />
          <Dialog.Content className="editor-dialog captions-dialog">
            <Dialog.Title>{every ? askEveryClip(every.count) : ""}</Dialog.Title>
            <Dialog.Description>{EVERY_CLIP_NOTE}</Dialog.Description>
            <div className="dialog-buttons">
              <Dialog.Close asChild>
                <button type="button" className="button">Cancel</button>
              </Dialog.Close>
              <button type="button" className="button primary" onClick={() => void apply(false)}>
                {every ? confirmEveryClip(every.count) : ""}
              </button>
            </div>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </section>
  );
}
