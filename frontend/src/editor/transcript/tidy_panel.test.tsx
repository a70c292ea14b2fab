import { fireEvent, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { PREFIX } from "../storage/settings";
import { drawEditor } from "./test_editor";
import { wordsView } from "./test_words";
import { ARRANGED, TidyPanel } from "./tidy_panel";
import { WHOLE_CLIP } from "./words";

afterEach(() => localStorage.clear());

const said: [string, number, number][][] = [
  [["Um,", 0, 300], ["so", 300, 600]],
  [["basically", 2000, 2500], ["yes", 2500, 3000]],
];
const removals = (store: { snapshot(): { view: { edit: { removals: { range: unknown }[] } } } }) =>
  store.snapshot().view.edit.removals.map((r) => r.range);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

describe("tidy panel", () => {
  it("lists the fillers and pauses, and removes the ticked ones", () => {
    const { store } = drawEditor(wordsView(said, { span: { start: 0, end: 4000 } }), <TidyPanel />);
    expect(screen.getByRole("heading", { name: "Filler words (2)" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Pauses (1)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("checkbox", { name: "Take out 1.4s" }));
    fireEvent.click(screen.getByRole("checkbox", { name: "Take out Um," }));
    fireEvent.click(button("Remove 2"));
    expect(removals(store)).toEqual([{ start: 0, end: 300 }, { start: 850, end: 2000 }]);
    expect(button("Remove ticked").disabled).toBe(true);
    expect(button("Put back (2)").disabled).toBe(false);
  });

  it("counts entries already cut under Put back, not under Remove, and puts them back", () => {
    const view = wordsView(said, { span: { start: 0, end: 4000 }, removals: [{ start: 0, end: 2600 }] });
    const { store } = drawEditor(view, <TidyPanel />);
    expect(screen.getByRole("heading", { name: "Filler words (0)" })).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Pauses (0)" })).toBeTruthy();
    expect(button("Remove all (0)").disabled).toBe(true);
    fireEvent.click(button("Put back (3)"));
    expect(removals(store)).toEqual([{ start: 300, end: 850 }, { start: 2500, end: 2600 }]);
  });

  it("reads and keeps the user's words, and refuses to take out the whole clip", () => {
    localStorage.setItem(`${PREFIX}fillers`, "so, yes");
    const view = wordsView([[["so", 0, 500], ["yes", 500, 1000]]], { span: { start: 0, end: 1000 } });
    drawEditor(view, <TidyPanel />);
    expect(button("Remove all (2)").title).toBe(WHOLE_CLIP);
    expect(button("Remove all (2)").disabled).toBe(true);
    fireEvent.change(screen.getByRole("textbox", { name: /Words to look for/ }), { target: { value: "so" } });
    expect(localStorage.getItem(`${PREFIX}fillers`)).toBe("so");
    expect(button("Remove all (1)").disabled).toBe(false);
  });

  it("follows the sliders, and refuses a clip arranged on the timeline", () => {
    const view = wordsView(said, { span: { start: 0, end: 4000 } });
    const { store } = drawEditor({ ...view, sequence: [{ ...storePiece(), id: "clip-0" }] }, <TidyPanel />);
    expect(screen.getByText(ARRANGED)).toBeTruthy();
    fireEvent.change(screen.getByRole("slider", { name: /Pauses longer than/ }), { target: { value: "1500" } });
    expect(screen.getByRole("heading", { name: "Pauses (0)" })).toBeTruthy();
    expect(button("Remove all (2)").disabled).toBe(true);
    expect(store.snapshot().history).toEqual([]);
  });
});

function storePiece() {
  return {
    media: null,
    sourceStartMs: 0,
    sourceEndMs: 4000,
    timelineStartMs: 0,
    timelineEndMs: 4000,
    audio: { kind: "linked" as const },
    transition: null,
    framing: { kind: "auto" as const },
    speed: 1,
    colour: { exposure: 0, contrast: 1, saturation: 1, warmth: 0, look: null },
  };
}
