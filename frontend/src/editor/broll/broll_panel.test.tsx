import { fireEvent, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { draw } from "../preview/test_editor";
import { BrollPanel, SUGGESTED_NOTE } from "./broll_panel";

describe("the B-roll panel", () => {
  it("lists only the pictures and videos on the clip and opens the chosen one's controls", () => {
    const { store } = draw(<BrollPanel />);
    expect(screen.getByText(SUGGESTED_NOTE)).toBeTruthy();
    const items = screen.getAllByRole("button").map((b) => b.textContent);
    expect(items).toEqual(["logo.png"]);
    fireEvent.click(screen.getByRole("button", { name: "logo.png" }));
    expect(store.snapshot().selection).toEqual({ kind: "overlay", id: "overlay-1" });
    expect(screen.getByRole("group", { name: "Overlay" })).toBeTruthy();
    store.dispose();
  });
});
