import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import type { TimeRow } from "../../lib/options/times";
import { ClipTimesEditor, CombinedSummary } from "./clip_times_editor";

afterEach(cleanup);

const row = (start: string, end: string): TimeRow => ({ start, end });

function Harness(props: { rows: TimeRow[]; duration?: number | null; combined?: boolean; limit?: number | null }) {
  const [rows, setRows] = useState(props.rows);
  return (
    <>
      <ClipTimesEditor
        rows={rows}
        onRowsChange={setRows}
        limit={props.limit ?? null}
        durationMs={props.duration === undefined ? 60_000 : props.duration}
        combined={props.combined ?? false}
        width={600}
      />
      <output data-testid="rows">{JSON.stringify(rows)}</output>
    </>
  );
}

const rowsNow = () => JSON.parse(screen.getByTestId("rows").textContent!) as TimeRow[];

describe("rows", () => {
  it("typing checks each row; leaving a field writes it as HH:MM:SS", () => {
    render(<Harness rows={[row("", "")]} />);
    const start = screen.getByTestId("clip-time-start-1");
    fireEvent.change(start, { target: { value: "1:75" } });
    expect(screen.getByTestId("clip-time-message-1").textContent).toBe("Not a time");
    fireEvent.change(start, { target: { value: "50" } });
    fireEvent.blur(start);
    expect(rowsNow()[0].start).toBe("00:00:50");
    expect(screen.getByTestId("clip-time-message-1").textContent).toBe("Needs a start and an end");
    fireEvent.change(screen.getByTestId("clip-time-end-1"), { target: { value: "1:10" } });
    expect(screen.getByTestId("clip-time-message-1").textContent).toBe(
      "Runs past the end (00:01:00), so it will stop there",
    );
    expect(screen.getByTestId("clip-time-length-1").textContent).toBe("10s");
    expect(screen.getByTestId("clip-times-footer").textContent).toBe(
      "Video duration 0:01:00 \u00b7 1 clip selected \u00b7 00:00:10 selected",
    );
  });

  it("overlapping rows name the earlier one; combined, the summary shows them joined", () => {
    const rows = [row("0", "20"), row("10", "30")];
    const { unmount } = render(<Harness rows={rows} />);
    expect(screen.getByTestId("clip-time-message-2").textContent).toBe("Overlaps clip 1");
    expect(screen.getByTestId("clip-times-badge").textContent).toBe("2 clips");
    unmount();
    render(
      <>
        <Harness rows={rows} combined />
        <CombinedSummary ranges={[{ start_ms: 0, end_ms: 20_000 }, { start_ms: 10_000, end_ms: 30_000 }]} durationMs={60_000} />
      </>,
    );
    expect(screen.getByTestId("clip-time-message-2").textContent).toBe("Overlaps segment 1, so they're joined");
    expect(screen.getByTestId("clip-times-badge").textContent).toBe("1 combined clip");
    expect(screen.getByTestId("clip-times-count").textContent).toBe("2 segments \u00b7 1 combined clip \u00b7 30s");
    const summary = screen.getByTestId("combined-summary");
    expect(within(summary).getAllByRole("listitem").map((li) => li.textContent)).toEqual(["100:00:00 → 00:00:3030s"]);
    expect(summary.textContent).toContain("1 combined clip · 00:00:30");
  });

  it.each<[string, TimeRow[], number | null, TimeRow]>([
    ["after the latest end", [row("0", "20")], 60_000, row("00:00:20", "00:00:50")],
    ["empty with half a second left", [row("10", "59.5")], 60_000, row("", "")],
    ["empty while the duration is unknown", [row("0", "20")], null, row("", "")],
  ])("adding a row %s", (_, rows, duration, added) => {
    render(<Harness rows={rows} duration={duration} />);
    fireEvent.click(screen.getByRole("button", { name: /Add a clip/ }));
    expect(rowsNow()[rows.length]).toEqual(added);
  });

  it("stops adding at the clip limit and says so", () => {
    render(<Harness rows={[row("0", "20"), row("", "")]} limit={2} />);
    expect(screen.getByTestId("clip-times-add")).toHaveProperty("disabled", true);
    expect(screen.getByText("This edition allows up to 2 clips per project.")).toBeTruthy();
  });

  it("says so when there are no rows and while the duration is unknown", () => {
    render(<Harness rows={[]} duration={null} combined />);
    expect(screen.getByText(/No segments yet\. Add one/)).toBeTruthy();
    expect(screen.getByTestId("clip-times-count").textContent).toBe("No segments named yet");
    expect(screen.getByTestId("clip-times-footer").textContent).toBe("Reading how long the recording runs");
    expect(screen.getByTestId("timeline-zoom-in")).toHaveProperty("disabled", true);
  });

  it("removes a row and reorders with the handle's arrow keys", () => {
    render(<Harness rows={[row("0", "10"), row("20", "30"), row("40", "50")]} />);
    fireEvent.keyDown(screen.getByRole("button", { name: "Reorder clip 1" }), { key: "ArrowDown" });
    expect(rowsNow().map((r) => r.start)).toEqual(["20", "0", "40"]);
    fireEvent.keyDown(screen.getByRole("button", { name: "Reorder clip 3" }), { key: "ArrowUp" });
    expect(rowsNow().map((r) => r.start)).toEqual(["20", "40", "0"]);
    fireEvent.click(screen.getByRole("button", { name: "Remove clip 2" }));
    expect(rowsNow().map((r) => r.start)).toEqual(["20", "0"]);
  });

  it("dragging a handle drops the row at the place the pointer points to", () => {
    render(<Harness rows={[row("0", "10"), row("20", "30"), row("40", "50")]} />);
    const items = screen.getAllByRole("listitem");
    items.forEach((item, i) => {
      item.getBoundingClientRect = () => ({ top: i * 50, height: 40, bottom: i * 50 + 40 }) as DOMRect;
    });
    fireEvent.pointerDown(screen.getByRole("button", { name: "Reorder clip 1" }), { button: 0, clientY: 10 });
    fireEvent.pointerMove(window, { clientY: 100 });
    expect(screen.getByTestId("clip-time-row-3").className).toContain("drop-before");
    fireEvent.pointerUp(window, { clientY: 100 });
    expect(rowsNow().map((r) => r.start)).toEqual(["20", "0", "40"]);
  });
});

describe("grips", () => {
  it.each<[string, string, Record<string, unknown>, TimeRow]>([
    ["start moves back a second", "Clip 1 start", { key: "ArrowLeft" }, row("00:00:09", "00:00:20")],
    ["start moves on five with Shift", "Clip 1 start", { key: "ArrowRight", shiftKey: true }, row("00:00:15", "00:00:20")],
    ["end moves on a second", "Clip 1 end", { key: "ArrowRight" }, row("00:00:10", "00:00:21")],
    ["end moves back five with Shift", "Clip 1 end", { key: "ArrowLeft", shiftKey: true }, row("00:00:10", "00:00:15")],
  ])("the %s", (_, name, key, expected) => {
    render(<Harness rows={[row("00:00:10", "00:00:20")]} />);
    const grip = screen.getAllByRole("slider", { name })[0];
    expect(grip.getAttribute("aria-valuetext")).toBe(name.endsWith("start") ? "00:00:10" : "00:00:20");
    fireEvent.keyDown(grip, key);
    expect(rowsNow()[0]).toEqual(expected);
  });

  it("keys stop at the clamps", () => {
    render(<Harness rows={[row("00:00:01", "00:00:03")]} />);
    const start = () => screen.getAllByRole("slider", { name: "Clip 1 start" })[0];
    fireEvent.keyDown(start(), { key: "ArrowLeft", shiftKey: true });
    expect(rowsNow()[0]).toEqual(row("00:00:00", "00:00:03"));
    fireEvent.keyDown(start(), { key: "ArrowRight", shiftKey: true });
    expect(rowsNow()[0]).toEqual(row("00:00:02", "00:00:03"));
    const end = screen.getAllByRole("slider", { name: "Clip 1 end" })[1];
    for (let i = 0; i < 20; i++) fireEvent.keyDown(end, { key: "ArrowRight", shiftKey: true });
    expect(rowsNow()[0]).toEqual(row("00:00:02", "00:01:00"));
  });

  it("a dragged start grip stops a second before the end, with the times shown while held", () => {
    render(<Harness rows={[row("00:00:10", "00:00:20")]} />);
    // 600 points for 60 s: 100 ms a point.
    fireEvent.pointerDown(screen.getByTestId("timeline-grip-start-1"), { button: 0, clientX: 100 });
    fireEvent.pointerMove(window, { clientX: 150 });
    expect(rowsNow()[0]).toEqual(row("00:00:15", "00:00:20"));
    expect(screen.getByTestId("timeline-held-1").textContent).toBe("00:00:15 → 00:00:20");
    fireEvent.pointerMove(window, { clientX: 900 });
    expect(rowsNow()[0]).toEqual(row("00:00:19", "00:00:20"));
    fireEvent.pointerUp(window);
    expect(screen.queryByTestId("timeline-held-1")).toBeNull();
    fireEvent.pointerMove(window, { clientX: 0 });
    expect(rowsNow()[0]).toEqual(row("00:00:19", "00:00:20"));
  });

  it("a dragged block keeps its length inside the recording", () => {
    render(<Harness rows={[row("00:00:10", "00:00:20")]} />);
    fireEvent.pointerDown(screen.getByTestId("timeline-block-1"), { button: 0, clientX: 200 });
    fireEvent.pointerMove(window, { clientX: 0 });
    expect(rowsNow()[0]).toEqual(row("00:00:00", "00:00:10"));
    fireEvent.pointerMove(window, { clientX: 2000 });
    act(() => {
      window.dispatchEvent(new Event("pointercancel"));
    });
    expect(rowsNow()[0]).toEqual(row("00:00:50", "00:01:00"));
  });

  it("zooms in up to 64 and back to fit", () => {
    render(<Harness rows={[row("0", "10")]} />);
    const track = screen.getByTestId("timeline-track");
    fireEvent.click(screen.getByTestId("timeline-zoom-in"));
    expect(track.style.width).toBe("960px");
    for (let i = 0; i < 12; i++) fireEvent.click(screen.getByTestId("timeline-zoom-in"));
    expect(track.style.width).toBe(`${600 * 64}px`);
    expect(screen.getByTestId("timeline-zoom-in")).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByTestId("timeline-fit"));
    expect(track.style.width).toBe("600px");
    expect(screen.getByTestId("timeline-zoom-out")).toHaveProperty("disabled", true);
  });
});
