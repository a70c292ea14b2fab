// The Exports screen's TikTok / Reels preset, "MP4 · 1080p · 10 Mbps", writes a file of about
// 10 Mb/s: one project made from a recording of moving grain (so the bitrate can be spent).
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { patience, startApp, stopDesktop } from "./harness.mjs";
import { editorOptions, makeEditorProject, prepareModels, WAIT } from "./editor.mjs";

const LONG = { timeout: patience(300_000), interval: 200 };
const SECONDS = 12;
const run = promisify(execFile);

/** A test picture under grain that changes every frame, and a tone. */
async function makeGrain(path) {
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc2=size=640x360:rate=30:duration=${SECONDS},noise=alls=20:allf=t+u`,
    "-f", "lavfi", "-i", `sine=frequency=330:sample_rate=44100:duration=${SECONDS}`,
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", String(SECONDS), path,
  ]);
  return path;
}

describe("exports", () => {
  let app, id;

  before(async () => {
    let recording;
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        recording = await makeGrain(join(data, "..", "grain.mp4"));
      },
    });
    const options = { ...(await editorOptions(SECONDS)), transcribe: false, captions: false };
    ({ id } = await makeEditorProject(app, recording, { name: "Grain", options }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the TikTok / Reels preset writes a 1080x1920 file at about 10 Mb/s", async () => {
    await app.byTestId("nav-exports").click();
    await app.byTestId("exports-screen").waitForDisplayed(WAIT);
    await app.byTestId("export-project-picker").waitUntil(async function () {
      return /Grain/.test(await this.getText());
    }, WAIT);
    await app.browser.$("label*=TikTok").click();
    await app.browser.$("button=Export as TikTok / Reels").click();
    await app.byTestId("export-result").waitForDisplayed(LONG);
    // The same settings again answer the file the screen made, drawn already.
    const settings = { container: "mp4", video_codec: "h264", height: 1080, frame_rate: 30, video_bitrate: 10_000, captions: true, watermark: false };
    const { clips } = await app.value("export_clips", { id, settings });
    assert.equal(clips[0].encoded, false, "the screen's export was not sent in kb/s");
    const { stdout } = await run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height,bit_rate", "-of", "json", clips[0].path]);
    const video = JSON.parse(stdout).streams[0];
    assert.deepEqual([video.width, video.height], [1080, 1920]);
    const rate = Number(video.bit_rate);
    assert.ok(Math.abs(rate - 10_000_000) <= 1_500_000, `the TikTok export runs at ${(rate / 1e6).toFixed(2)} Mb/s`);
  });
});
