// The one toast layer of the window and the functions that raise toasts on it.
import { Fragment, type ReactNode } from "react";
import { Toaster, toast } from "sonner";
import { error_text } from "./errors";
import type { Appearance } from "./theme";

export type ToastType = "success" | "error" | "info" | "warning";

export interface ToastOptions {
  description?: ReactNode;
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

/** A path or an address that a narrow toast wraps after its slashes rather than inside its names. */
export function breakable_path(path: string): ReactNode {
  // Never between the two slashes of an address's scheme.
  const parts = path.split(/(?<=\/)(?!\/)/);
  return (
    <span className="breakable-path">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {part}
          {i < parts.length - 1 && <wbr />}
        </Fragment>
      ))}
    </span>
  );
}

export const notify = (type: ToastType, message: string) => raise_toast(type, message);
