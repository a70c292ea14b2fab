import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { check_link, type LinkCheck } from "../../lib/commands";
import { listingFacts, siteName, tidyLink } from "../../lib/link";
import type { LinkListing } from "../../lib/types";
import { LINK_FAILURES } from "../../lib/link_failures";
import { answering, fails } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { LinkField, PASTED_WAIT_MS, TYPED_WAIT_MS } from "./link_field";

const listing = (extra: Partial<LinkListing> = {}): LinkListing => ({
  title: "Big talk",
  duration_ms: 60_000,
  source: "generic",
  url: "http://videos.example.test/watch/talk",
  categories: [],
  tags: [],
  filesize_approx: null,
  frame_rate: 25,
  chapters: [],
  ...extra,
});

describe("tidying a link", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    ["youtube.com/watch?v=abc", "https://youtube.com/watch?v=abc"],
    ["  https://vimeo.com/123  ", "https://vimeo.com/123"],
    ["http://videos.example.test/watch/talk", "http://videos.example.test/watch/talk"],
    ["https://www.youtube.com/", null],
    ["https://www.youtube.com", null],
    ["youtube.com", null],
    ["https://example.com/?v=1", "https://example.com/?v=1"],
    ["http://127.0.0.1:8080/video.mp4", null],
    ["http://localhost/video.mp4", null],
    ["http://[::1]/video.mp4", null],
    ["https://example.c0m/video", null],
    ["ftp://example.com/video.mp4", null],
    ["javascript:alert(1)", null],
    ["https://exa mple.com/video", null],
  ])("%j gives %j", (text, link) => {
    expect(tidyLink(text)).toBe(link);
  });

  it.each([
    ["youtube", "YouTube"],
    ["Generic", "Direct link"],
    ["google_drive", "Google Drive"],
    ["Twit:ter", "X"],
    ["twitter:broadcast", "twitter:broadcast"],
    ["Tik-Tok", "TikTok"],
    ["Bandcamp", "Bandcamp"],
  ])("the site of source %j is %j", (source, name) => {
    expect(siteName(source)).toBe(name);
  });

  const chapter = (i: number) => ({ title: `Part ${i}`, start_ms: i * 1000, end_ms: (i + 1) * 1000 });
  it.each<[Partial<LinkListing>, string]>([
    [{}, "Direct link · 1:00"],
    [{ chapters: [chapter(0)] }, "Direct link · 1:00"],
    [{ chapters: Array.from({ length: 12 }, (_, i) => chapter(i)), source: "youtube" }, "YouTube · 1:00 · 12 chapters"],
    [{ duration_ms: 3_725_000 }, "Direct link · 1:02:05"],
    [{ duration_ms: null }, "Direct link"],
  ])("facts of %j: %j", (extra, facts) => {
    expect(listingFacts(listing(extra))).toBe(facts);
  });
});

describe("the field", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    cleanup();
    removeHost();
    vi.useRealTimers();
  });

  function field(check: (url: string) => Promise<LinkCheck>, start = "", checkOnOpen = false) {
    const seen = { found: [] as LinkListing[], cleared: 0 };
    function Harness() {
      const [text, setText] = useState(start);
      return (
        <LinkField
          text={text}
          onTextChange={setText}
          check={check}
          onFound={(l) => seen.found.push(l)}
          onCleared={() => (seen.cleared += 1)}
          note="The recording is fetched to this machine and processed here."
          checkOnOpen={checkOnOpen}
        />
      );
    }
    render(<Harness />);
    return seen;
  }
  const input = () => screen.getByRole("textbox", { name: "Video link" }) as HTMLInputElement;
  const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
  const paste = (text: string) => {
    fireEvent.paste(input());
    type(text);
  };
  const wait = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
  const stage = () => screen.getByTestId("link-frame").getAttribute("data-stage");
  const found = (l = listing()) => vi.fn(async (): Promise<LinkCheck> => ({ outcome: "found", listing: l }));

  it.each<[string, (text: string) => void, number]>([
    ["typed", type, TYPED_WAIT_MS],
    ["pasted", paste, PASTED_WAIT_MS],
  ])("a %s link is checked after its pause", async (_, enter, pause) => {
    const check = found();
    const seen = field(check);
    enter("http://videos.example.test/watch/talk");
    expect(stage()).toBe("typing");
    await wait(pause - 1);
    expect(check).not.toHaveBeenCalled();
    await wait(1);
    expect(check.mock.calls).toEqual([["http://videos.example.test/watch/talk"]]);
    expect(screen.getByTestId("link-found").textContent).toBe(" Video found · Direct link · 1:00");
    expect(screen.getByTestId("link-help").textContent).toBe("Big talk");
    expect(screen.getByRole("status").textContent).toBe("Video found. Direct link · 1:00. Big talk");
    expect(seen.found).toHaveLength(1);
  });

  it("waits 600 ms after the last keystroke", async () => {
    const check = found();
    field(check);
    type("videos.example.test/wat");
    await wait(500);
    type("videos.example.test/watch/talk");
    await wait(500);
    expect(check).not.toHaveBeenCalled();
    await wait(100);
    expect(check.mock.calls).toEqual([["https://videos.example.test/watch/talk"]]);
    expect(input().value).toBe("https://videos.example.test/watch/talk");
  });

  it("refuses a home page without asking the back end", async () => {
    const check = found();
    field(check);
    type("https://www.youtube.com/");
    await wait(TYPED_WAIT_MS);
    expect(check).not.toHaveBeenCalled();
    expect(stage()).toBe("invalid");
    expect(screen.getByTestId("link-reason").textContent).toBe("This link couldn't be recognised");
    expect(screen.getByRole("status").textContent).toBe(
      "This link couldn't be recognised. Make sure the link is correct and publicly accessible.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Try a different link" }));
    expect(input().value).toBe("");
    expect(stage()).toBe("idle");
    expect(document.activeElement).toBe(input());
  });

  it("does not check a found link again on Enter", async () => {
    const check = found();
    field(check);
    paste("https://vimeo.com/42");
    await wait(PASTED_WAIT_MS);
    fireEvent.keyDown(input(), { key: "Enter" });
    await wait(0);
    expect(check).toHaveBeenCalledOnce();
    expect(stage()).toBe("valid");
  });

  it("checks at once on Enter", async () => {
    const check = found();
    field(check);
    type("https://vimeo.com/42");
    fireEvent.keyDown(input(), { key: "Enter" });
    await wait(0);
    expect(check).toHaveBeenCalledOnce();
    await wait(TYPED_WAIT_MS);
    expect(check).toHaveBeenCalledOnce();
  });

  it("drops the answer of a check that typing made stale", async () => {
    let answer_first!: (check: LinkCheck) => void;
    const check = vi
      .fn<(url: string) => Promise<LinkCheck>>()
      .mockImplementationOnce(() => new Promise((resolve) => (answer_first = resolve)))
      .mockImplementationOnce(async () => ({ outcome: "unusable", because: "Unsupported URL: https://b.example.com/v" }));
    const seen = field(check);
    type("https://a.example.com/v");
    await wait(TYPED_WAIT_MS);
    expect(stage()).toBe("checking");
    type("https://b.example.com/v");
    await act(async () => answer_first({ outcome: "found", listing: listing() }));
    expect(seen.found).toHaveLength(0);
    expect(stage()).toBe("typing");
    await wait(TYPED_WAIT_MS);
    expect(stage()).toBe("invalid");
    expect(seen.cleared).toBe(2);
  });

  it.each<[string, string, string, string, string]>([
    ["unsupported url: https://x.example.com/v", LINK_FAILURES.unusable, "invalid", "Unsupported url: https://x.example.com/v", "Try a different link"],
    ["The downloader could not be started. Reinstalling TolvoClip should bring it back.", LINK_FAILURES.notStarted, "unreachable", "Couldn't check this link right now.", "Retry"],
    ["The site could not be reached just now. Try again later.", LINK_FAILURES.unreachable, "unreachable", "The site could not be reached just now. Try again later.", "Retry"],
    [
      "The site could not be reached. This computer seems to be offline; check its connection and try again.",
      LINK_FAILURES.unreachable,
      "unreachable",
      "The site could not be reached. This computer seems to be offline; check its connection and try again.",
      "Retry",
    ],
    ["This page can't be found (404). Check the link and try again.", LINK_FAILURES.unusable, "invalid", "This page can't be found (404). Check the link and try again.", "Try a different link"],
  ])("a failure %j (%s) shows the %s look", async (failure, kind, look, reason, button) => {
    fakeHost(answering({ inspect_link: fails(failure, kind) }));
    field((url) => check_link(url, "form"));
    paste("https://x.example.com/v");
    await wait(PASTED_WAIT_MS);
    await wait(0);
    expect(stage()).toBe(look);
    expect(screen.getByTestId("link-reason").textContent).toBe(reason);
    expect(screen.getByRole("button", { name: button })).toBeTruthy();
  });

  it("retries an unreachable link, and a thrown check counts as unreachable", async () => {
    const check = vi
      .fn<(url: string) => Promise<LinkCheck>>()
      .mockRejectedValueOnce(new Error("bridge gone"))
      .mockResolvedValueOnce({ outcome: "found", listing: listing() });
    field(check);
    paste("https://x.example.com/v");
    await wait(PASTED_WAIT_MS);
    expect(stage()).toBe("unreachable");
    expect(screen.getByTestId("link-help").textContent).toBe("Check your connection and try again.");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Retry" })));
    expect(stage()).toBe("valid");
  });

  it("checks once on opening with text, and clearing forgets the listing", async () => {
    const check = found(listing({ chapters: [] }));
    const seen = field(check, "vimeo.com/42", true);
    await wait(0);
    expect(check.mock.calls).toEqual([["https://vimeo.com/42"]]);
    expect(stage()).toBe("valid");
    fireEvent.click(screen.getByRole("button", { name: "Clear video link" }));
    expect(input().value).toBe("");
    expect(stage()).toBe("idle");
    expect(seen.cleared).toBe(1);
    expect(screen.getByTestId("link-help").textContent).toBe(
      "YouTube, Facebook, Instagram, Twitch, Dailymotion, Vimeo and most other video sites are supported. The recording is fetched to this machine and processed here.",
    );
  });
});
