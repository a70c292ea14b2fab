import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { expect, it, vi } from "vitest";
import { SteadyButton, SteadySelect } from "./steady_button";

it("a button that works keeps the focus and ignores presses until it is available again", () => {
  let finish = () => {};
  const pressed = vi.fn();
  function Saver() {
    const [busy, setBusy] = useState(false);
    return (
      <SteadyButton
        unavailable={busy}
        onClick={() => {
          pressed();
          setBusy(true);
          finish = () => setBusy(false);
        }}
      >
        Save settings
      </SteadyButton>
    );
  }
  render(<Saver />);
  const button = screen.getByRole("button", { name: "Save settings" });
  button.focus();
  fireEvent.click(button);
  expect(button.getAttribute("aria-disabled")).toBe("true");
  expect(document.activeElement).toBe(button);
  fireEvent.click(button);
  expect(pressed).toHaveBeenCalledTimes(1);
  act(() => finish());
  expect(button.hasAttribute("aria-disabled")).toBe(false);
  fireEvent.click(button);
  expect(pressed).toHaveBeenCalledTimes(2);
  expect(document.activeElement).toBe(button);
});

it("a drop-down keeps its value while unavailable", () => {
  const changed = vi.fn();
  const { rerender } = render(
    <SteadySelect aria-label="Source" value="a" unavailable onChange={changed}>
      <option value="a">A</option>
      <option value="b">B</option>
    </SteadySelect>,
  );
  const select = screen.getByRole("combobox", { name: "Source" }) as HTMLSelectElement;
  fireEvent.change(select, { target: { value: "b" } });
  expect(changed).not.toHaveBeenCalled();
  rerender(
    <SteadySelect aria-label="Source" value="a" onChange={changed}>
      <option value="a">A</option>
      <option value="b">B</option>
    </SteadySelect>,
  );
  fireEvent.change(select, { target: { value: "b" } });
  expect(changed).toHaveBeenCalledTimes(1);
});
