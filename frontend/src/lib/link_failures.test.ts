import { differences, headerNames } from "../testing/declared_names";
import { LINK_FAILURES } from "./link_failures";

// The back end's kinds of link failure, as its header declares them.
const header = Object.values(
  import.meta.glob("../../../src/download/failure_kinds.hpp", { query: "?raw", import: "default", eager: true }),
)[0] as string;

describe("link failure kinds", () => {
  it("are the same on both sides", () => {
    const back = headerNames(header);
    expect(back.size).toBeGreaterThan(0);
    expect(differences(back, LINK_FAILURES)).toEqual([]);
  });
});
