// How a failed command is shown: by its text, unchanged.
import { failure_text } from "./bridge/transport";

/** The text to show for a rejected command or any other failure. */
export const error_text = (failure: unknown): string => failure_text(failure);

/** An editor change refused because the clip changed elsewhere. */
export const is_edit_conflict = (failure: unknown): boolean => error_text(failure).includes("edit conflict:");
