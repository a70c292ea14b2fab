// The shared edit cases follow the back end: making them again through the headless host and the
// engine gives exactly the committed files.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, relative, resolve } from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { patience } from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const committed = join(root, "testdata/editor_view/edits");
const run = promisify(execFile);

async function files(dir) {
  const out = [];
  for (const entry of await readdir(dir, { withFileTypes: true, recursive: true }))
    if (entry.isFile()) out.push(relative(dir, join(entry.parentPath, entry.name)));
  return out.sort();
}

test("the shared edit cases are what the back end makes", { timeout: patience(600_000) }, async () => {
  const out = await mkdtemp(join(tmpdir(), "tolvo-edit-cases-"));
  try {
    await run(join(root, "scripts/editor-fixtures"), [out], {
      env: { ...process.env, TOLVO_BIN_DIR: process.env.TOLVO_BIN_DIR ?? join(root, "build/bin") },
      maxBuffer: 16 << 20,
    });
    const made = await files(out);
    assert.deepEqual(made, await files(committed), "the cases made differ from the committed ones");
    for (const file of made)
      assert.equal(await readFile(join(out, file), "utf8"), await readFile(join(committed, file), "utf8"), file);
  } finally {
    await rm(out, { recursive: true, force: true });
  }
});
