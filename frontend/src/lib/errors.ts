// How a failed command is shown: by its text, unchanged.
import { failureText } from "./bridge/transport";

/** The text to show for a rejected command or any other failure. */
export const errorText = (failure: unknown): string => failureText(failure);

/** An editor change refused because the clip changed elsewhere. */
export const isEditConflict = (failure: unknown): boolean => errorText(failure).includes("edit conflict:");
