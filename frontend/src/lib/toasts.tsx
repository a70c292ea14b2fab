// The one toast layer of the window and the functions that raise toasts on it.
import { Fragment, type ReactNode } from "react";
import { Toaster, toast } from "sonner";
import { errorText } from "./errors";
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

export function raiseToast(type: ToastType, message: string, options: ToastOptions = {}): void {
  const { description, action } = options;
  toast[type](message, {
    description,
    action: action && { label: action.label, onClick: () => action.onClick() },
    testId: `toast-${type}`,
  });
}

export const toastSuccess = (message: string, options?: ToastOptions) => raiseToast("success", message, options);
export const toastError = (message: string, options?: ToastOptions) => raiseToast("error", message, options);

/** Shows a failed command's text in an error toast. */
export const toastFailure = (failure: unknown) => raiseToast("error", errorText(failure));

/** A path or an address that a narrow toast wraps after its slashes rather than inside its names. */
export function breakablePath(path: string): ReactNode {
  // Never between the two slashes of an address's scheme.
  const parts = path.split(/(?<=\/)(?!\/)/);
  return (
    <span className="breakable-path">
      {parts.map((part, i) => (
        <Fragment key={i}>
          {unbrokenHyphens(part)}
          {i < parts.length - 1 && <wbr />}
        </Fragment>
      ))}
    </span>
  );
}

const NOWRAP = { whiteSpace: "nowrap" } as const;

/** A part of a path whose hyphened words (an id, "board-meeting") are kept whole on one line. */
function unbrokenHyphens(part: string): ReactNode {
  if (!part.includes("-")) return part;
  return part.split(/(\s+)/).map((word, i) => (word.includes("-") ? <span key={i} style={NOWRAP}>{word}</span> : word));
}

export const notify = (type: ToastType, message: string) => raiseToast(type, message);
