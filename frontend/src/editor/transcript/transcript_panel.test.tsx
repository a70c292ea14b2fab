import { act, fireEvent, screen, within } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { drawEditor } from "./test_editor";
import { wordsView } from "./test_words";
import { TranscriptPanel, type TranscriptHandle } from "./transcript_panel";
import { WHOLE_CLIP } from "./words";

const texts = (store: { snapshot(): { view: { captions: { phrases: { words: { text: string }[] }[] } } } }) =>
  store.snapshot().view.captions.phrases.flatMap((p) => p.words.map((w) => w.text));

const word = (text: string, n = 0) => screen.getAllByRole("button", { name: text })[n];

afterEach(() => localStorage.clear());

describe("transcript panel", () => {
  it("corrects a word, then, once it is painted, offers the other times it is said with their punctuation kept", async () => {
    const view = wordsView([[["teh", 0, 100], ["cat", 100, 200], ["Teh,", 200, 300]], [["teh.", 400, 500], ["(teh)", 600, 700]]]);
    const { store, host } = drawEditor(view, <TranscriptPanel />);
    fireEvent.doubleClick(word("teh"));
    const field = screen.getByRole("textbox", { name: "What the word should say" });
    fireEvent.change(field, { target: { value: " the " } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(word("the")).toBeTruthy();
    expect(screen.queryByText(/more times/)).toBeNull();
    expect(await screen.findByText("“teh” is said 3 more times. Correct them to “the” too?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Correct all 4" }));
    expect(texts(store)).toEqual(["the", "cat", "the,", "the.", "(the)"]);
    expect(store.snapshot().history).toEqual(["correcting a word", "correcting a word everywhere"]);
    expect(host.vocabulary.remember).not.toHaveBeenCalled();
    expect(screen.queryByText(/more times/)).toBeNull();
  });

  it.each([
    { typed: "cat", history: [] },
    { typed: "   ", history: [] },
  ])("drops a correction to $typed", ({ typed, history }) => {
    const { store } = drawEditor(wordsView([[["cat", 0, 100]]]), <TranscriptPanel />);
    fireEvent.doubleClick(word("cat"));
    const field = screen.getByRole("textbox", { name: "What the word should say" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.blur(field);
    expect(store.snapshot().history).toEqual(history);
  });

  it("replaces every word found, keeping its punctuation, and remembers when asked", () => {
    const view = wordsView([[["Hello,", 0, 100], ["world", 100, 200]], [["hello", 300, 400], ["Hellos", 400, 500]]]);
    const { store, host } = drawEditor(view, <TranscriptPanel />);
    fireEvent.change(screen.getByRole("textbox", { name: "Search the transcript" }), { target: { value: "Hello " } });
    fireEvent.click(screen.getByRole("button", { name: "Replace words" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Replace with" }), { target: { value: "hi" } });
    fireEvent.click(screen.getByRole("checkbox", { name: "Put it right in every transcript from now on" }));
    fireEvent.click(screen.getByRole("button", { name: "Replace all (2)" }));
    expect(texts(store)).toEqual(["hi,", "world", "hi", "Hellos"]);
    expect(store.snapshot().history).toEqual(["replacing “Hello”"]);
    expect(host.vocabulary.remember).toHaveBeenCalledWith("hello", "hi");
  });

  it("cuts the ticked words, and refuses to cut them all", () => {
    const view = wordsView([[["so", 0, 500], ["um", 500, 900], ["yes", 900, 1500]]], { span: { start: 0, end: 1500 } });
    const { store } = drawEditor(view, <TranscriptPanel />);
    fireEvent.click(screen.getByRole("button", { name: "Select to cut" }));
    for (const text of ["so", "um", "yes"]) fireEvent.click(word(text));
    const cut = screen.getByRole("button", { name: "Cut 3 selected" }) as HTMLButtonElement;
    expect([cut.disabled, cut.title]).toEqual([true, WHOLE_CLIP]);
    fireEvent.click(word("so"));
    fireEvent.click(word("yes"));
    fireEvent.click(screen.getByRole("button", { name: "Cut 1 selected" }));
    expect(store.snapshot().view.edit.removals.map((r) => r.range)).toEqual([{ start: 500, end: 900 }]);
    expect(screen.getByRole("button", { name: "Cut selected" })).toHaveProperty("disabled", true);
    // The cut word stays listed, marked as taken out.
    expect(["so", "um", "yes"].map((text) => word(text).classList.contains("removed"))).toEqual([false, true, false]);
  });

  it("cuts the long silences together with what was cut before", () => {
    const view = wordsView([[["a", 0, 100]]], {
      removals: [{ start: 100, end: 200 }],
      silence: [{ start: 1000, end: 3000 }, { start: 4000, end: 5999 }, { start: 7000, end: 9500 }],
    });
    const { store } = drawEditor(view, <TranscriptPanel />);
    fireEvent.click(screen.getByRole("button", { name: "2 silent stretches over two seconds. Cut them all." }));
    expect(store.snapshot().view.edit.removals.map((r) => r.range)).toEqual([
      { start: 100, end: 200 },
      { start: 1000, end: 3000 },
      { start: 7000, end: 9500 },
    ]);
  });

  it("selects by dragging over words, and clicking a word seeks to it", () => {
    const view = wordsView([[["one", 0, 100], ["two", 200, 300]], [["three", 400, 500]]]);
    const { player } = drawEditor(view, <TranscriptPanel />);
    fireEvent.pointerDown(word("one"), { button: 0 });
    fireEvent.pointerEnter(word("three"));
    fireEvent.pointerUp(window);
    const bar = screen.getByRole("toolbar", { name: "What to do with the selected words" });
    expect(within(bar).getByText("3 words")).toBeTruthy();
    fireEvent.click(word("two"));
    expect(player.seek).toHaveBeenLastCalledWith(200);
    fireEvent.keyDown(word("two"), { key: "Escape" });
    expect(screen.getByText("Select words to caption, highlight, mark or cut them.")).toBeTruthy();
  });

  it("dims the phrases that do not hold the search", async () => {
    const view = wordsView([[["Apples", 0, 100]], [["pears", 200, 300]]]);
    drawEditor(view, <TranscriptPanel />);
    await act(async () => {
      fireEvent.change(screen.getByRole("textbox", { name: "Search the transcript" }), { target: { value: "PPL" } });
    });
    expect(word("Apples").parentElement?.className).toBe("transcript-phrase");
    expect(word("pears").parentElement?.className).toBe("transcript-phrase dimmed");
  });

  it("moves one word's start by a frame and merges the steps", () => {
    const view = wordsView([[["a", 0, 400], ["b", 500, 900]]]);
    const { store } = drawEditor(view, <TranscriptPanel />);
    fireEvent.pointerDown(word("b"), { button: 0 });
    fireEvent.click(screen.getByRole("button", { name: "Starts a frame earlier" }));
    fireEvent.click(screen.getByRole("button", { name: "Starts a frame earlier" }));
    expect(store.snapshot().history).toEqual(["retiming a word"]);
    expect(store.snapshot().view.captions.phrases[0].words[1].shift).toEqual({ startMs: -80, endMs: 0 });
  });

  it("draws a long transcript's first blocks only, and draws a far word when it is corrected", () => {
    // 200 phrases of two words each: "w0a w0b", "w1a w1b", ...
    const said = Array.from({ length: 200 }, (_, p): [string, number, number][] => [
      [`w${p}a`, p * 1000, p * 1000 + 400],
      [`w${p}b`, p * 1000 + 500, p * 1000 + 900],
    ]);
    const handle = createRef<TranscriptHandle>();
    const { store, container } = drawEditor(wordsView(said, { span: { start: 0, end: 200_000 } }), <TranscriptPanel handle={handle} />);
    const drawnWords = () => container.querySelectorAll(".transcript-word").length;
    expect(word("w0a")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "w150a" })).toBeNull();
    expect(drawnWords()).toBeLessThan(400);
    const before = store.snapshot().view.captions.phrases;
    act(() => handle.current!.editWord(150, 1));
    const field = screen.getByRole("textbox", { name: "What the word should say" }) as HTMLInputElement;
    expect(field.value).toBe("w150b");
    fireEvent.change(field, { target: { value: "fixed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    const after = store.snapshot().view.captions.phrases;
    expect(after[150].words.map((w) => w.text)).toEqual(["w150a", "fixed"]);
    expect(after.filter((p, n) => p !== before[n])).toEqual([after[150]]);
  });

  it("shows a correction in its block with the selection across blocks kept, and leaves the other blocks' words as they were", () => {
    const said = Array.from({ length: 60 }, (_, p): [string, number, number][] => [
      [`w${p}a`, p * 1000, p * 1000 + 400],
      [`w${p}b`, p * 1000 + 500, p * 1000 + 900],
    ]);
    const handle = createRef<TranscriptHandle>();
    const { container } = drawEditor(wordsView(said, { span: { start: 0, end: 60_000 } }), <TranscriptPanel handle={handle} />);
    // From the last phrase of the first block of twenty into the second.
    fireEvent.pointerDown(word("w19b"), { button: 0 });
    fireEvent.pointerEnter(word("w21a"));
    fireEvent.pointerUp(window);
    const pressed = () => [...container.querySelectorAll('.transcript-word[aria-pressed="true"]')].map((w) => w.textContent);
    expect(pressed()).toEqual(["w19b", "w20a", "w20b", "w21a"]);
    const untouched = [word("w0a"), word("w45b")];
    act(() => handle.current!.editWord(20, 1));
    const field = screen.getByRole("textbox", { name: "What the word should say" });
    fireEvent.change(field, { target: { value: "fixed" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(word("fixed").getAttribute("data-word")).toBe("20:1");
    expect(screen.queryByRole("button", { name: "w20b" })).toBeNull();
    expect(pressed()).toEqual(["w19b", "w20a", "fixed", "w21a"]);
    expect([word("w0a"), word("w45b")]).toEqual(untouched);
    expect(word("w0a")).toBe(untouched[0]);
  });
});
