// @vitest-environment node
import { stepOf } from "./actions";
import { rows } from "./test_actions";

describe("edit actions", () => {
  it.each(rows)("%s: %#", (_kind, view, action, describing, forward, backward) => {
    const step = stepOf(view, action);
    if (describing === null) {
      expect(step).toBeNull();
      return;
    }
    expect(step).toEqual({ describing, forward, backward });
  });

});
