// Restarting after an update: the window quits, the exit hook runs, and the program installed at
// the same path starts again in the same process, with the same arguments.
import assert from "node:assert/strict";
import { readFile, readlink } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { sleep, startApp, stopDesktop, patience } from "./harness.mjs";

/** The ids of the processes below `root` whose program is the window application. */
async function windowProcesses(root) {
  const found = [];
  const walk = async (pid) => {
    const children = await readFile(`/proc/${pid}/task/${pid}/children`, "utf8").catch(() => "");
    for (const child of children.split(" ").filter(Boolean).map(Number)) {
      const exe = await readlink(`/proc/${child}/exe`).catch(() => "");
      if (exe.endsWith("/tolvoclip")) found.push(child);
      await walk(child);
    }
  };
  await walk(root);
  return found;
}

function starts(log) {
  return log.split("\n").filter((line) => line.includes("desktop starting")).length;
}

describe("restart after an update", () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("starts the application again in the same process", async () => {
    const [pid] = await windowProcesses(app.driver.process.pid);
    assert.ok(pid, "the window application runs below the driver");
    assert.equal(starts(app.log()), 1);

    assert.deepEqual(await app.call("restart_after_update"), { ok: true, value: null });
    const until = Date.now() + patience(20_000);
    while (starts(app.log()) < 2 && Date.now() < until) await sleep(100);
    assert.equal(starts(app.log()), 2, app.log());
    assert.deepEqual(await windowProcesses(app.driver.process.pid), [pid]);
    const args = (await readFile(`/proc/${pid}/cmdline`, "utf8")).split("\0").filter(Boolean);
    assert.ok(args.includes("--automation"), args.join(" "));
  });
});
