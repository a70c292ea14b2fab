// A test reporter for bench/test-run: appends each top-level result of the end-to-end run, with its
// file and the time it came, to the file TOLVO_E2E_TIMES names (one JSON object a line).
import { appendFileSync } from "node:fs";

export default async function* reporter(source) {
  const out = process.env.TOLVO_E2E_TIMES;
  for await (const event of source) {
    if (!out || (event.type !== "test:pass" && event.type !== "test:fail") || event.data.nesting !== 0) continue;
    const { file, name, details } = event.data;
    appendFileSync(out, `${JSON.stringify({ at: Date.now(), file, name, ms: details?.duration_ms ?? 0, passed: event.type === "test:pass" })}\n`);
  }
}
