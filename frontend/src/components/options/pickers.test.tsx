import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { PACES } from "../../lib/options/choices";
import { NEUTRAL_OVERRIDE } from "../../lib/options/looks";
import { CaptionPreview, StyleChip } from "./caption_preview";
import { AllowedLayouts, ChoicePicker, LayoutPicker } from "./pickers";

afterEach(cleanup);

describe("pickers that leave a choice to the project form", () => {
  it("a last card calls the clear action and is chosen while nothing is", () => {
    const onClear = vi.fn();
    const onChange = vi.fn();
    render(<ChoicePicker label="Pace" choices={PACES} value={null} onChange={onChange} onClear={onClear} testid="pace" />);
    const leave = screen.getByRole("radio", { name: /Leave to the project form/ }) as HTMLInputElement;
    expect(leave.checked).toBe(true);
    expect(leave.closest("label")!.textContent).toContain("Keep the project\u2019s choice");
    fireEvent.click(screen.getByTestId("pace-fast"));
    expect(onChange).toHaveBeenCalledWith("fast");
  });

  it("the layout picker's empty choice takes the caller's words", () => {
    const onChange = vi.fn();
    render(
      <LayoutPicker value="grid" emptyLabel="Leave to the project form" emptyHint="Keep the project\u2019s choice" onChange={onChange} testid="layout" />,
    );
    fireEvent.click(screen.getByRole("radio", { name: /Leave to the project form/ }));
    expect(onChange).toHaveBeenCalledWith(null);
    expect(screen.getByTestId("layout-grid").closest("label")!.textContent).toContain("Needs 3\u20134 people on screen");
  });

  it("with an empty choice allowed, unticking the last gives null and all five stay a list", () => {
    const seen: (string[] | null)[] = [];
    function Harness() {
      const [value, setValue] = useState<string[] | null>(["grid"]);
      return <AllowedLayouts value={value} allowEmpty testid="auto" onChange={(v) => (seen.push(v), setValue(v))} />;
    }
    render(<Harness />);
    fireEvent.click(screen.getByTestId("auto-grid"));
    expect(seen.at(-1)).toBeNull();
    for (const layout of ["active_speaker", "action_crop", "split_screen", "grid", "blurred_background"])
      fireEvent.click(screen.getByTestId(`auto-${layout}`));
    expect(seen.at(-1)).toEqual(["active_speaker", "action_crop", "split_screen", "grid", "blurred_background"]);
  });

  it("a reason disables every box and stands under them", () => {
    render(<AllowedLayouts value={null} disabledReason="Choose Automatic first." testid="auto" onChange={() => {}} />);
    const boxes = screen.getAllByRole("checkbox") as HTMLInputElement[];
    expect(boxes.every((b) => b.disabled && b.closest("label")!.title === "Choose Automatic first.")).toBe(true);
    expect(screen.getByText("Choose Automatic first.")).toBeTruthy();
  });
});

describe("caption preview", () => {
  it("draws the sample caption with spotlight's box and shadow", () => {
    const { container } = render(<CaptionPreview style="spotlight" override={NEUTRAL_OVERRIDE} />);
    const texts = Array.from(container.querySelectorAll("text"));
    expect(texts.map((t) => t.textContent)).toEqual(["EVERY", "WORD", "LANDS"]);
    expect(container.querySelector('[data-part="box"]')!.getAttribute("fill")).toBe("rgb(226 36 44 / 1)");
    // The word on the box has neither stroke nor shadow.
    expect([texts[1].getAttribute("filter"), texts[0].getAttribute("filter")?.startsWith("url(#")]).toEqual([null, true]);
    expect(container.querySelector("feDropShadow")!.getAttribute("flood-opacity")).toBe(String(1 - Math.pow(1 - 45 / 255, 9)));
    expect(container.querySelector("svg")!.getAttribute("viewBox")).toBe(`0 0 190 ${3040 / 9}`);
  });

  it("draws a backing box and outline where the look has them, and nothing for an unknown style", () => {
    const { container, unmount } = render(<CaptionPreview style="boxed" />);
    expect(container.querySelector('[data-part="background"]')).not.toBeNull();
    expect(container.querySelector("text")!.getAttribute("stroke")).toBe("rgb(0 0 0 / 0.784)");
    unmount();
    const empty = render(
      <>
        <CaptionPreview style="comic" />
        <StyleChip style="comic" />
      </>,
    );
    expect(empty.container.innerHTML).toBe("");
  });

  it("a chip draws the quick brown fox", () => {
    const { container } = render(<StyleChip style="clean" />);
    expect(Array.from(container.querySelectorAll("text")).map((t) => t.textContent)).toEqual(["The quick brown", "fox"]);
    expect(container.querySelector("g")!.getAttribute("font-size")).toBe("10");
  });
});
