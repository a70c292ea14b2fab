// The shell every palette shares: a modal dialog with its heading, and a search field with its icon.
import type { InputHTMLAttributes, ReactNode } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { Search } from "lucide-react";

interface PaletteDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  title: string;
  description: string;
  /** The heading is for assistive technology only. */
  quietHeading?: boolean;
  className?: string;
  testId: string;
  /** Mounted with each opening, so whatever it holds starts afresh. */
  children: ReactNode;
}

export function PaletteDialog({ open, onOpenChange, title, description, quietHeading = false, className, testId, children }: PaletteDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className={className ? `palette ${className}` : "palette"} data-testid={testId}>
          <Dialog.Title className={quietHeading ? "sr-only" : "palette-heading"}>{title}</Dialog.Title>
          <Dialog.Description className={quietHeading ? "sr-only" : "palette-line muted"}>{description}</Dialog.Description>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

/** The palette's search field: a focused combobox after a search icon, with anything shown after it. */
export function PaletteField({ after, ...input }: InputHTMLAttributes<HTMLInputElement> & { after?: ReactNode }) {
  return (
    <div className="palette-field">
      <Search size={16} aria-hidden />
      <input autoFocus role="combobox" {...input} />
      {after}
    </div>
  );
}
