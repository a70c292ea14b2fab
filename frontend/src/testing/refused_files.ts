// Files a run can't use, picked as users pick them, with what `inspect_source` answers for each:
// a reading that carries the engine's sentence, or a failure that is one.
import type { Handler } from "./answers";

const UNREADABLE = "This file can't be read as a video. It may be damaged, or not a video at all.";

export const REFUSED_FILES: { path: string; sentence: string; fails?: true }[] = [
  { path: "/v/empty.mp4", sentence: UNREADABLE },
  { path: "/v/notes.txt", sentence: UNREADABLE },
  { path: "/v/talk.srt", sentence: UNREADABLE },
  { path: "/v/list.m3u8", sentence: UNREADABLE },
  { path: "/v/cut.mp4", sentence: UNREADABLE },
  { path: "/v/eight.mp4", sentence: "This recording is shorter than 10 seconds, the least a run can work with." },
  { path: "/v/still.png", sentence: "This recording has no sound track, which a run needs." },
  { path: "/v/voice.mp3", sentence: "There is no picture in this file to cut clips from." },
  { path: "/v/gone.mp4", sentence: "That file is not on this machine.", fails: true },
];

/** `inspect_source` as the application answers the files above; any other file is a usable minute. */
export const inspectRefusing: Handler = (args) => {
  const file = REFUSED_FILES.find((f) => f.path === args.path);
  if (file?.fails) return { error: file.sentence };
  return { value: { duration_ms: file ? 8000 : 60_000, frame_rate: 30, refused: file?.sentence ?? null } };
};

/** The line a screen shows for a refused file. */
export const refusalOf = (file: { path: string; sentence: string }) =>
  `Couldn't add ${file.path.split("/").pop()!.replace(/\.[^.]*$/, "")}. ${file.sentence}`;
