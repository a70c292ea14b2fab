// The captions as a subtitle file: SRT or VTT, timed to the finished clip.
import type { CaptionPhrase } from "../model/view";

export type SubtitleFormat = "srt" | "vtt";

export interface SubtitleLine {
  startMs: number;
  endMs: number;
  text: string;
}

/** One line per phrase with shown words: their texts from the first one's start to the last one's end. */
export function subtitleLines(phrases: readonly CaptionPhrase[]): SubtitleLine[] {
  const lines: SubtitleLine[] = [];
  for (const phrase of phrases) {
    const shown = phrase.words.filter((w) => !w.hidden);
    if (!shown.length) continue;
    const text = shown
      .map((w) => w.text.trim())
      .filter(Boolean)
      .join(" ");
    if (!text) continue;
    // Words that were cut out are kept at the join with no length: nothing to show.
    if (shown[shown.length - 1].range.end <= shown[0].range.start) continue;
    lines.push({ startMs: Math.round(shown[0].range.start), endMs: Math.round(shown[shown.length - 1].range.end), text });
  }
  return lines;
}

/** "HH:MM:SS,mmm" (SRT) or "HH:MM:SS.mmm" (VTT). */
export function subtitleTime(ms: number, separator: "," | "."): string {
  const whole = Math.max(0, Math.round(ms));
  const two = (n: number) => String(n).padStart(2, "0");
  const hours = Math.floor(whole / 3_600_000);
  const minutes = Math.floor(whole / 60_000) % 60;
  const seconds = Math.floor(whole / 1_000) % 60;
  return `${two(hours)}:${two(minutes)}:${two(seconds)}${separator}${String(whole % 1_000).padStart(3, "0")}`;
}

const escapeVtt = (text: string) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

export function subtitleFile(lines: readonly SubtitleLine[], format: SubtitleFormat): string {
  if (format === "srt") {
    return lines.map((l, i) => `${i + 1}\n${subtitleTime(l.startMs, ",")} --> ${subtitleTime(l.endMs, ",")}\n${l.text}\n`).join("\n");
  }
  const cues = lines.map((l) => `${subtitleTime(l.startMs, ".")} --> ${subtitleTime(l.endMs, ".")}\n${escapeVtt(l.text)}\n`);
  return `WEBVTT\n\n${cues.join("\n")}`;
}

const MOST_NAME = 100;

/** The clip's title made safe for a file name, or "Clip {rank}", then the format's extension. */
export function subtitleName(title: string | null | undefined, rank: number, format: SubtitleFormat): string {
  const cleaned = (title ?? "")
    .replace(/[\\/:*?"<>|\p{Cc}]/gu, " ")
    .replace(/\s+/g, " ")
    .trim();
  const cut = [...cleaned].slice(0, MOST_NAME).join("").trimEnd();
  return `${cut || `Clip ${rank}`}.${format}`;
}
