// Calls answered by the desktop host's own facilities: native dialogs, the browser, the version.
import { call_command } from "./bridge";

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

/** The native open dialog: a path, a list of paths, or null when the user cancelled. */
export function open_dialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return call_command("framework:open_dialog", { options: Object.freeze({ ...options }) });
}

/** The native open dialog for a single file or folder: its path, or null when none was chosen. */
export async function pickOne(options: Omit<OpenDialogOptions, "multiple">): Promise<string | null> {
  const picked = await open_dialog({ ...options, multiple: false });
  const path = Array.isArray(picked) ? picked[0] : picked;
  return typeof path === "string" && path !== "" ? path : null;
}

export type DialogKind = "info" | "warning" | "error";

/** A named preset ("Ok", "OkCancel", "YesNo", "YesNoCancel") or custom labels. */
export type DialogButtons =
  | string
  | { yes: string; no: string; cancel: string }
  | { ok: string; cancel: string }
  | { ok: string };

export type WireButtons =
  | string
  | { YesNoCancelCustom: [string, string, string] }
  | { OkCancelCustom: [string, string] }
  | { OkCustom: string };

export function wireButtons(buttons: DialogButtons): WireButtons {
  if (typeof buttons === "string") return buttons;
  if ("yes" in buttons) return { YesNoCancelCustom: [buttons.yes, buttons.no, buttons.cancel] };
  if ("cancel" in buttons) return { OkCancelCustom: [buttons.ok, buttons.cancel] };
  return { OkCustom: buttons.ok };
}

export interface MessageOptions {
  title?: string;
  kind?: DialogKind;
  buttons?: DialogButtons;
}

/** The native message dialog; answers the label of the pressed button. */
export function message_dialog(message: string, options: MessageOptions = {}): Promise<string> {
  return call_command("framework:message_dialog", {
    message,
    title: options.title,
    kind: options.kind,
    buttons: wireButtons(options.buttons ?? "Ok"),
  });
}

export interface ConfirmOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

const PRESET_OK_LABEL = "Ok";

/** Asks a yes-or-no question; true when the OK button was pressed. */
export async function confirm_dialog(message: string, options: string | ConfirmOptions = {}): Promise<boolean> {
  const o: ConfirmOptions = typeof options === "string" ? { title: options } : options;
  const custom = o.okLabel !== undefined || o.cancelLabel !== undefined;
  const ok = custom ? (o.okLabel ?? PRESET_OK_LABEL) : PRESET_OK_LABEL;
  const buttons: DialogButtons = custom ? { ok, cancel: o.cancelLabel ?? "Cancel" } : "OkCancel";
  const pressed = await message_dialog(message, { title: o.title, kind: o.kind, buttons });
  return pressed === ok;
}

/** Opens a web address in the default browser (or in the named one). */
export async function open_url(url: string, browser?: string): Promise<void> {
  await call_command("framework:open_url", browser === undefined ? { url } : { url, with: browser });
}

export function app_version(): Promise<string> {
  return call_command("framework:app_version");
}
