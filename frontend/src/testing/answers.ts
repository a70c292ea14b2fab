// Builds a fake host's responder from a table of commands; a command not in the table is answered
// the way the real bridge answers an unknown name.
import type { Answer, Sent } from "./fake_host";

export type Handler = (args: Record<string, unknown>) => Answer | Promise<Answer>;

export const ok = (value: unknown): Handler => () => ({ value });
export const fails = (error: string, kind?: string): Handler => () => (kind === undefined ? { error } : { error, kind });

/** A promise-backed answer that the test settles when it wants. */
export function deferred() {
  let settle!: (answer: Answer) => void;
  const promise = new Promise<Answer>((resolve) => (settle = resolve));
  return {
    handler: (() => promise) as Handler,
    answer: (value: unknown) => settle({ value }),
    fail: (error: string) => settle({ error }),
  };
}

export function answering(table: Record<string, Handler>) {
  return (sent: Sent): Answer | Promise<Answer> => {
    const handler = table[sent.cmd];
    return handler ? handler(sent.args) : { error: `Command ${sent.cmd} not found` };
  };
}

export const CAPABILITIES = {
  edition: "offline",
  local_processing: true,
  max_clips_per_project: null,
  cloud_ai: false,
  account_sync: false,
  media_uploads: false,
  credits: false,
  browse_projects: true,
};

export const MODELS = ["ggml-large-v3.bin", "face-detector.onnx", "subject-detector.onnx", "word-aligner.onnx"];

export function setupStatus(ready: boolean, extra: Record<string, unknown> = {}) {
  return {
    ready,
    models: MODELS,
    logical_cpus: 8,
    cpu: "Ryzen 7",
    free_disk_bytes: 100 * 1024 ** 3,
    encoders: ["libx264"],
    acceleration: ["vaapi"],
    graphics: ["Radeon (8 GB)"],
    memory_bytes: 16 * 1024 ** 3,
    platform: "linux",
    architecture: "x86_64",
    ...extra,
  };
}
