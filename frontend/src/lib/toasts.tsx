// The one toast layer of the window and the functions that raise toasts on it.
import { Toaster, toast } from "sonner";
import { error_text } from "./errors";
import type { Appearance } from "./theme";

export type ToastType = "success" | "error" | "info" | "warning";

export interface ToastOptions {
  description?: string;
  action?: { label: string; onClick: () => void };
}

/** Mounted once with the root, so it also serves the full-window editor. */
export function ToastLayer({ theme = "system" }: { theme?: Appearance }) {
  return <Toaster position="bottom-right" theme={theme} />;
}

export function raise_toast(type: ToastType, message: string, options: ToastOptions = {}): void {
  const { description, action } = options;
  toast[type](message, {
    description,
    action: action && { label: action.label, onClick: () => action.onClick() },
    testId: `toast-${type}`,
  });
}

export const toast_success = (message: string, options?: ToastOptions) => raise_toast("success", message, options);
export const toast_error = (message: string, options?: ToastOptions) => raise_toast("error", message, options);

/** Shows a failed command's text in an error toast. */
export const toast_failure = (failure: unknown) => raise_toast("error", error_text(failure));

export const notify = (type: ToastType, message: string) => raise_toast(type, message);
