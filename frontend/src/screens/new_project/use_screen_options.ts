// The options the screen holds for the form: the default kit copied in on opening, the form's own
// changes merged over what the screen changed meanwhile, and the content type guessed from the source.
import { useEffect, useRef, useState, type MutableRefObject } from "react";
import { list_brand_kit_choices } from "../../lib/commands";
import { useActive } from "../../lib/hooks";
import { sameJson } from "../../lib/new_project";
import { guessContentType, type Listing } from "../../lib/options/guess";
import { withPreset, type ProjectOptions } from "../../lib/options/options";
import type { JsonObject } from "../../lib/types";
import type { Opening } from "./opening";

/**
 * `template` is the template's chosen keys, or null. `differed` turns true once the form differs from
 * how it opened; the default kit is copied only before that.
 */
export function useScreenOptions(opening: Opening, template: JsonObject | null, differed: MutableRefObject<boolean>) {
  const active = useActive();
  const restored = opening.savedAt !== null;
  const [options, setOptions] = useState<ProjectOptions>(opening.options);
  const [chosen, setChosen] = useState(restored || (template !== null && "preset" in template));
  const [note, setNote] = useState<string | null>(null);
  // The form is drawn once first opened, or at once when a template's kit is to be copied in.
  const copy_kit = template !== null && template.brand_kit_id != null;
  const [formShown, setFormShown] = useState(restored || copy_kit);
  // A fresh form whose template names no kit starts with the default kit, copied in like a chosen one;
  // the form as it stands once that copy lands is the one "nothing changed yet" is measured from.
  const [kitToCopy, setKitToCopy] = useState(copy_kit);
  const defaultKit = useRef<number | null>(null);
  const rebased = useRef<ProjectOptions | null>(null);

  const latest = useRef({ options, chosen });
  latest.current = { options, chosen };

  // Several changes in one handler each build on the one before.
  const putOptions = (next: ProjectOptions) => {
    latest.current.options = next;
    setOptions(next);
  };

  useEffect(() => {
    if (restored || copy_kit) return;
    list_brand_kit_choices().then(
      (answer) => {
        const kit = (answer.kits ?? []).find((k) => k.is_default === true);
        if (!active() || !kit || differed.current || latest.current.options.brand_kit_id !== null) return;
        defaultKit.current = kit.id;
        putOptions({ ...latest.current.options, brand_kit_id: kit.id });
        setKitToCopy(true);
        setFormShown(true);
      },
      // Without the kit list the form opens with none, as it would without kits.
      () => {},
    );
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // The form sends whole options built on what it was last given; only what it changed is taken,
  // so a change the screen made meanwhile (a guess, a chapter fill) is not sent back over.
  const given = useRef(options);
  given.current = options;
  const formChange = (next: ProjectOptions) => {
    const base = given.current as unknown as JsonObject;
    const sent = next as unknown as JsonObject;
    const merged: JsonObject = { ...(latest.current.options as unknown as JsonObject) };
    for (const key of new Set([...Object.keys(base), ...Object.keys(sent)])) {
      if (sameJson(sent[key], base[key])) continue;
      if (key in sent) merged[key] = sent[key];
      else delete merged[key];
    }
    putOptions(merged as unknown as ProjectOptions);
  };

  // The default kit's copy is part of how the form opened, not a change of the user's.
  const kitCopied = (id: number) => {
    if (id !== defaultKit.current) return;
    defaultKit.current = null;
    if (!differed.current) rebased.current = latest.current.options;
  };

  // A guessed content type applies only while nobody chose one; answers the preset it set.
  const applyGuess = (listing: Listing): string | null => {
    const guess = guessContentType(listing);
    if (!guess || latest.current.chosen) return null;
    putOptions(withPreset(latest.current.options, guess.preset));
    setNote(guess.reason);
    return guess.preset;
  };

  // A guess from a source that has gone is taken back while the content type is still the guessed one.
  const withdrawGuess = (guessed: string | null) => {
    if (!(template && "preset" in template) && guessed !== null && latest.current.options.preset === guessed) {
      putOptions(withPreset(latest.current.options, opening.initial.preset));
      setChosen(false);
    }
    setNote(null);
  };

  return {
    options,
    current: () => latest.current.options,
    putOptions,
    formChange,
    note,
    setNote,
    setChosen,
    applyGuess,
    withdrawGuess,
    formShown,
    setFormShown,
    kitToCopy,
    kitCopied,
    /** Whether the default kit is still being copied in. */
    copyingDefault: () => defaultKit.current !== null,
    /** The options as they stood once the default kit landed, or null. */
    rebased: () => rebased.current,
  };
}
