// axe-core in the real window: injected once per page load, run on the whole document, and every
// critical or serious violation named with the elements it found.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const AXE = await readFile(require.resolve("axe-core/axe.min.js"), "utf8");
const GRAVE = new Set(["critical", "serious"]);

/** Runs axe-core on the page as it is and fails on any critical or serious violation. */
export async function noGraveViolations(app, where) {
  if (!(await app.browser.execute(() => typeof window.axe === "object"))) await app.browser.execute(AXE);
  const found = await app.browser.executeAsync((done) => {
    window.axe
      .run(document, { resultTypes: ["violations"] })
      .then(
        (results) =>
          done(
            results.violations.map((v) => ({
              rule: v.id,
              impact: v.impact,
              nodes: v.nodes.slice(0, 3).map((n) => `${n.target.join(" ")}: ${n.failureSummary.replace(/\s+/g, " ")}`),
            })),
          ),
        (error) => done([{ rule: "axe-run", impact: "critical", nodes: [String(error)] }]),
      );
  });
  const grave = found.filter((v) => GRAVE.has(v.impact));
  assert.deepEqual(grave, [], `${where}: ${JSON.stringify(grave, null, 1)}`);
}
