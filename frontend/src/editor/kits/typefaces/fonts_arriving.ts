// Text laid out before a font arrived is laid out again: a counter that rises when the fonts are ready
// and after every completed font load.
import { useEffect, useState } from "react";
import { declareTypefaces } from "./typefaces";

export function useFontsArrived(): number {
  const [arrived, setArrived] = useState(0);
  useEffect(() => {
    const fonts = typeof document !== "undefined" ? document.fonts : undefined;
    if (!fonts) return;
    let gone = false;
    const rise = () => {
      if (!gone) setArrived((n) => n + 1);
    };
    fonts.ready?.then(rise, () => undefined);
    fonts.addEventListener?.("loadingdone", rise);
    return () => {
      gone = true;
      fonts.removeEventListener?.("loadingdone", rise);
    };
  }, []);
  return arrived;
}

/** Declares the typefaces to the page when the editor opens. */
export function TypefacesDeclared(): null {
  useEffect(() => declareTypefaces(), []);
  return null;
}
