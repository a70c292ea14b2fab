import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, test } from "vitest";
import { useState } from "react";
import { moveBetweenTabs, tabStep } from "./tab_keys";

describe("moving between tabs", () => {
  test.each([
    // count, from, key, to
    [3, 0, "ArrowRight", 1],
    [3, 2, "ArrowRight", 0],
    [3, 0, "ArrowLeft", 2],
    [3, 1, "ArrowUp", 0],
    [3, 1, "ArrowDown", 2],
    [3, 1, "Home", 0],
    [3, 1, "End", 2],
    [3, 1, "Enter", null],
    [0, 0, "ArrowRight", null],
  ])("%i tabs: from %i, %s goes to %s", (count, from, key, to) => {
    expect(tabStep(count, from, key)).toBe(to);
  });

  function Row() {
    const [chosen, choose] = useState("a");
    return (
      <div role="tablist" aria-label="Letters" onKeyDown={moveBetweenTabs}>
        {["a", "b", "c"].map((letter) => (
          <button key={letter} type="button" role="tab" aria-selected={chosen === letter} disabled={letter === "b"} onClick={() => choose(letter)}>
            {letter}
          </button>
        ))}
      </div>
    );
  }

  test("an arrow key chooses the next tab that can be pressed and focuses it, wrapping round", () => {
    render(<Row />);
    const tab = (name: string) => screen.getByRole("tab", { name });
    tab("a").focus();
    fireEvent.keyDown(tab("a"), { key: "ArrowRight" });
    expect(document.activeElement).toBe(tab("c"));
    expect(tab("c").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(tab("c"), { key: "ArrowRight" });
    expect(document.activeElement).toBe(tab("a"));
    expect(tab("a").getAttribute("aria-selected")).toBe("true");
  });
});
