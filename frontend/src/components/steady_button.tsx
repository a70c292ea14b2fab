// Controls that are unavailable for a while (working, or not usable yet) yet keep the keyboard focus.
// A disabled control drops the focus to the page body, so a keyboard user who pressed Enter would be
// thrown out of place; these read as disabled (aria-disabled) and ignore activation instead.
import type { ChangeEvent, ComponentPropsWithoutRef, MouseEvent } from "react";

type ButtonProps = Omit<ComponentPropsWithoutRef<"button">, "disabled"> & { unavailable?: boolean };

export function SteadyButton({ unavailable = false, onClick, type = "button", ...rest }: ButtonProps) {
  return (
    <button
      {...rest}
      type={type}
      aria-disabled={unavailable || undefined}
      onClick={(event: MouseEvent<HTMLButtonElement>) => {
        if (unavailable) {
          event.preventDefault();
          return;
        }
        onClick?.(event);
      }}
    />
  );
}

type SelectProps = Omit<ComponentPropsWithoutRef<"select">, "disabled"> & { unavailable?: boolean };

/** A controlled drop-down: while unavailable a change is ignored, so the shown value stays. */
export function SteadySelect({ unavailable = false, onChange, ...rest }: SelectProps) {
  return (
    <select
      {...rest}
      aria-disabled={unavailable || undefined}
      onChange={(event: ChangeEvent<HTMLSelectElement>) => {
        if (!unavailable) onChange?.(event);
      }}
    />
  );
}
