// What the model step of the setup screen shows, from the status, the running action and the last
// download payload.
import { format_size } from "../../lib/format";
import type { ModelDownloadEvent, SetupStatus } from "../../lib/types";

export type SetupCommand = "offline_setup_status" | "offline_install_models" | "offline_update";

export interface StepState {
  status: SetupStatus | null;
  unreadable: boolean;
  running: SetupCommand | null;
  progress: ModelDownloadEvent | null;
}

export interface StepButton {
  text: string;
  enabled: boolean;
  look: "spinner" | "check" | "plain";
}

export const installing = (s: StepState) => s.running === "offline_install_models";
export const checking = (s: StepState) =>
  s.running === "offline_setup_status" || (s.status === null && !s.unreadable);

export function stepButton(s: StepState): StepButton {
  if (installing(s)) return { text: "Downloading components…", enabled: false, look: "spinner" };
  if (s.unreadable && s.running === null) return { text: "Check components again", enabled: true, look: "plain" };
  if (s.status?.ready) return { text: "Components verified", enabled: false, look: "check" };
  if (s.status) return { text: "Install components", enabled: s.running === null, look: "plain" };
  return { text: "Checking components…", enabled: false, look: "spinner" };
}

const knownTotal = (p: ModelDownloadEvent) => (typeof p.total === "number" && p.total > 0 ? p.total : null);

export interface StepBar {
  label: string;
  /** The fraction shown, or null for an indeterminate bar. */
  fraction: number | null;
}

/** The bar under the button while installing or checking, or null when there is none. */
export function stepBar(s: StepState): StepBar | null {
  if (!installing(s) && !checking(s)) return null;
  const label = installing(s) ? "Downloading components" : "Checking components";
  const total = s.progress ? knownTotal(s.progress) : null;
  const determinate = installing(s) && s.progress !== null && total !== null && s.progress.bytes < total;
  if (!determinate) return { label, fraction: null };
  return { label, fraction: s.progress!.bytes / total! };
}

/** "Downloading 2 of 4 · 12.5 MB of 140.0 MB", while installing with a payload and a known status. */
export function stepLine(s: StepState): string | null {
  if (!installing(s) || s.progress === null || s.status === null) return null;
  const p = s.progress;
  const total = knownTotal(p);
  const verb = total !== null && p.bytes >= total ? "Verifying" : "Downloading";
  const position = s.status.models.indexOf(p.model) + 1;
  const size = format_size(p.bytes) + (total !== null ? ` of ${format_size(total)}` : "");
  return `${verb} ${position} of ${s.status.models.length} · ${size}`;
}
