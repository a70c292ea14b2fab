// How a failed command is shown: by its text, unchanged.
import { failureText } from "./bridge/transport";

/**
 * Marks the engine opens a refusal with, as the back end names them in src/engine/edit_conflict.hpp;
 * events.test.ts keeps the two alike.
 */
export const ENGINE_MARKS = {
  // A change made on an earlier revision of the clip.
  editConflict: "edit conflict:",
} as const;

/** The text to show for a rejected command or any other failure. */
export const errorText = (failure: unknown): string => failureText(failure);

/** An editor change refused because the clip changed elsewhere. */
export const isEditConflict = (failure: unknown): boolean => errorText(failure).includes(ENGINE_MARKS.editConflict);
