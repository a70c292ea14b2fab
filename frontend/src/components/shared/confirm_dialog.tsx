// An in-page confirmation: the action runs with both buttons held, and the dialog closes only when
// it succeeds.
import { useState, type ReactElement, type ReactNode } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { errorText } from "../../lib/errors";
import "./shared.css";

export function ConfirmDialog(props: {
  trigger: ReactElement;
  title: ReactNode;
  description?: ReactNode;
  confirmLabel?: string;
  cancelLabel?: string;
  destructive?: boolean;
  /** Rejecting keeps the dialog open with the failure's text. */
  onConfirm: () => unknown | Promise<unknown>;
}) {
  const { confirmLabel = "Delete", cancelLabel = "Cancel", destructive = true } = props;
  const [open, setOpen] = useState(false);
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const change = (next: boolean) => {
    if (running) return;
    setOpen(next);
    if (next) setFailure(null);
  };
  const confirm = async () => {
    setRunning(true);
    setFailure(null);
    try {
      await props.onConfirm();
      setOpen(false);
    } catch (thrown) {
      setFailure(errorText(thrown));
    } finally {
      setRunning(false);
    }
  };

  return (
    <Dialog.Root open={open} onOpenChange={change}>
      <Dialog.Trigger asChild>{props.trigger}</Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content
          className="confirm-dialog card"
          role="alertdialog"
          onEscapeKeyDown={(event) => running && event.preventDefault()}
          onPointerDownOutside={(event) => running && event.preventDefault()}
          onInteractOutside={(event) => running && event.preventDefault()}
        >
          <Dialog.Title>{props.title}</Dialog.Title>
          {props.description ? (
            <Dialog.Description className="muted">{props.description}</Dialog.Description>
          ) : (
            <Dialog.Description className="sr-only">{props.title}</Dialog.Description>
          )}
          {failure && (
            <p className="error-text" role="alert">
              {failure}
            </p>
          )}
          <div className="actions">
            <button type="button" className="button" disabled={running} onClick={() => change(false)}>
              {cancelLabel}
            </button>
            <button
              type="button"
              className={destructive ? "button destructive" : "button primary"}
              disabled={running}
              onClick={confirm}
            >
              {confirmLabel}
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
