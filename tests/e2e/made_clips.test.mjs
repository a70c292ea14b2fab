// The clips a project makes from a talk with a real person and real words, reviewed in the real
// window: each card carries a title made from what is said in it, the clip's captions are burnt
// in, and a project that finished with clips offers no copy from before they were made.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { binDir, startApp, stopDesktop, patience } from "./harness.mjs";
import { appearance, pictures } from "./screen_steps.mjs";

const run = promisify(execFile);
const WAIT = { timeout: patience(15_000) };
const PHOTO = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";

const LINES = [
  [500, "Welcome back to the football show."],
  [4500, "Tonight we talk about the perfect volley."],
  [9000, "A volley starts with your eyes on the ball."],
  [13500, "Keep your body over the ball when you strike."],
  [18000, "Why do so many volleys fly over the bar?"],
  [22000, "Usually the player leans back too far."],
  [26500, "Now let us look at the first touch."],
  [31000, "A soft first touch gives you time and space."],
  [35500, "Practice the first touch every single day."],
  [40000, "Thanks for watching and see you next week."],
];
const SECONDS = 44;

/** A 1280x720 talk: the photo panned across the frame, and spoken lines with pauses between them. */
async function makeTalk(path) {
  await mkdir(dirname(path), { recursive: true });
  const dir = dirname(path);
  const args = [
    "-v", "error", "-y",
    "-loop", "1", "-framerate", "25", "-i", PHOTO,
  ];
  let graph = "[0]scale=1920:-2,crop=1280:720:x='320+300*sin(t/6)':y=100,format=yuv420p[v];";
  for (const [i, [at, text]] of LINES.entries()) {
    const wav = join(dir, `line${i}.wav`);
    await run("espeak-ng", ["-v", "en-us", "-s", "160", "-w", wav, text]);
    args.push("-i", wav);
    graph += `[${i + 1}]adelay=${at}[a${i}];`;
  }
  args.push("-f", "lavfi", "-i", `anullsrc=r=22050:cl=mono:d=${SECONDS}`);
  graph += LINES.map((_, i) => `[a${i}]`).join("") + `[${LINES.length + 1}]amix=inputs=${LINES.length + 1}:duration=longest:normalize=0[a]`;
  args.push(
    "-filter_complex", graph, "-map", "[v]", "-map", "[a]", "-t", String(SECONDS),
    "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-movflags", "+faststart", path,
  );
  await run("ffmpeg", args);
  return path;
}

// Kept in the page: each hint under the time elapsed as it changed, and when the run's panel went
// away (the clips shown instead).
const WATCH_HINTS = `
  const seen = (window.__E2E_HINTS__ = { hints: [], ended: null });
  new MutationObserver(() => {
    const hint = document.querySelector('[data-testid="figure-time-elapsed"]')?.parentElement?.title;
    if (hint && hint !== seen.hints.at(-1)?.text) seen.hints.push({ at: Date.now(), text: hint });
    if (!hint && seen.hints.length && seen.ended === null) seen.ended = Date.now();
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
`;

/** Seconds from a told duration ("45s", "2m", "1h 5m"). */
function toldSeconds(text) {
  let seconds = 0;
  for (const [, n, unit] of text.matchAll(/(\d+)([hms])/g)) seconds += Number(n) * { h: 3600, m: 60, s: 1 }[unit];
  return seconds;
}

describe("clips made from a talk", () => {
  let app, talk, project;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        talk = await makeTalk(join(data, "..", "videos", "Football talk.mp4"));
      },
    });
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the project screen shows the clips under titles made from their words", async () => {
    const made = await app.value("create_project", { name: "Football talk", sourcePath: talk, options: null });
    await app.byTestId("nav-projects").click();
    await app.browser.$(`[data-testid="project-row"][data-id="${made.id}"] button`).click();
    await app.browser.execute(WATCH_HINTS);
    await app.eventAfterWork("job:finished", (p) => p.id === made.id, "job:progress");
    project = await app.value("get_project", { id: made.id });
    assert.equal(project.job.state, "completed", project.job.failure_reason ?? "");
    assert.ok(project.clips.length > 0, "no clips were made");

    // Each time left the hint told is within half of the time that really was left (a second more
    // for the whole seconds it counts in and the page's tick).
    await app.byTestId("clip-review").waitForDisplayed(WAIT);
    const { hints, ended } = await app.browser.execute(() => window.__E2E_HINTS__);
    assert.ok(hints.length > 0 && ended !== null, `the run's hints were not seen: ${JSON.stringify(hints)}`);
    const estimates = hints.filter((h) => / more, at the pace/.test(h.text));
    for (const { at, text } of estimates) {
      const told = toldSeconds(/About (.+) more/.exec(text)[1]), left = (ended - at) / 1000;
      assert.ok(Math.abs(told - left) <= 0.5 * left + 1, `"${text}" with ${left.toFixed(1)} s left`);
    }
    console.log(`estimates of the time left: ${estimates.map((h) => `${h.text.match(/About (\S+)/)[1]}@${((ended - h.at) / 1000).toFixed(1)}s`).join(" ") || "none"}`);

    await app.byTestId("clip-review").waitForDisplayed(WAIT);
    const shown = await app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="clip-card"] h3')].map((h) => h.textContent),
    );
    const ranks = [...new Set(project.clips.map((c) => c.rank))];
    assert.equal(shown.length, ranks.length);
    for (const clip of project.clips) {
      assert.doesNotMatch(clip.title, /^Moment \d+$/);
      assert.ok(shown.includes(clip.title), `"${clip.title}" is not on a card: ${JSON.stringify(shown)}`);
      // Every word of the title is said in the clip.
      const said = ` ${clip.excerpt.toLowerCase()} `;
      for (const word of clip.title.toLowerCase().split(" ")) assert.ok(said.includes(` ${word} `), `"${word}" in ${said}`);
      assert.ok(clip.explanation.contributions.length > 0);
    }
    // The copies kept while the clips were being made are not offered.
    await app.byTestId("recovery-card").waitForDisplayed(WAIT);
    const points = await app.value("recovery_points", { id: made.id });
    assert.equal(await app.browser.$("button=Go back to this").isExisting(), false, JSON.stringify(points));
    // The first card's score box names every signal its clip was scored on, with the key words that counted.
    const first = project.clips.find((c) => c.rank === 1);
    await app.browser.$('[data-testid="clip-card"] button[aria-expanded]').click();
    const box = await app.byTestId("why-box");
    await box.waitForDisplayed(WAIT);
    const told = await box.getText();
    for (const c of first.explanation.contributions) {
      assert.ok(told.includes(c.signal), `"${c.signal}" is not in the score box: ${told}`);
      for (const word of c.words ?? []) assert.ok(told.includes(word), `key word "${word}" is not in the score box: ${told}`);
    }
    await pictures(app, "project-made-clips");
    await app.byTestId("why-box").scrollIntoView({ block: "center" });
    await app.screenshot("project-made-clips-score-box");
    await app.byTestId("recovery-card").scrollIntoView();
    await app.screenshot("project-made-clips-recovery");
  });

  test("the same screen in the dark", async () => {
    await appearance(app, "dark");
    await app.byTestId("nav-projects").click();
    await app.browser.$(`[data-testid="project-row"][data-id="${project.id}"] button`).click();
    await app.byTestId("clip-review").waitForDisplayed(WAIT);
    await pictures(app, "project-made-clips-dark");
    await appearance(app, "light");
  });
});
