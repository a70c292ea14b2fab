import { TYPEFACES } from "./typefaces";

// One <option> per shipped typeface, for the typeface choosers.
export function TypefaceOptions() {
  return (
    <>
      {TYPEFACES.map((t) => (
        <option key={t.id} value={t.id}>
          {t.label}
        </option>
      ))}
    </>
  );
}
