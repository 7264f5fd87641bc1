import { describe, expect, it } from "vitest";
import {
  emptyArrangement,
  organizerReducer,
  UNDO_DEPTH,
  type Arrangement,
  type OrganizerAction,
} from "../organizer";

function run(actions: OrganizerAction[], from: Arrangement = emptyArrangement): Arrangement {
  return actions.reduce(organizerReducer, from);
}

const five: OrganizerAction = { type: "counted", count: 5 };

describe("chip operations on a five-page document", () => {
  it.each<[string, OrganizerAction[], number[], number]>([
    ["nothing", [], [1, 2, 3, 4, 5], 0],
    ["delete page 3", [{ type: "delete", page: 3 }], [1, 2, 4, 5], 1],
    ["move the first right", [{ type: "move", index: 0, direction: 1 }], [2, 1, 3, 4, 5], 1],
    ["move the last left", [{ type: "move", index: 4, direction: -1 }], [1, 2, 3, 5, 4], 1],
    ["move the first left", [{ type: "move", index: 0, direction: -1 }], [1, 2, 3, 4, 5], 0],
    ["move the last right", [{ type: "move", index: 4, direction: 1 }], [1, 2, 3, 4, 5], 0],
    ["delete a page not in the order", [{ type: "delete", page: 9 }], [1, 2, 3, 4, 5], 0],
    ["move then undo", [{ type: "move", index: 0, direction: 1 }, { type: "undo" }], [1, 2, 3, 4, 5], 0],
    [
      "delete twice, undo once",
      [{ type: "delete", page: 2 }, { type: "delete", page: 4 }, { type: "undo" }],
      [1, 3, 4, 5],
      1,
    ],
    ["undo with an empty stack", [{ type: "undo" }], [1, 2, 3, 4, 5], 0],
    ["rotate is not recorded", [{ type: "rotate", page: 2 }], [1, 2, 3, 4, 5], 0],
    [
      "delete down to one page, then once more",
      [1, 2, 3, 4, 5].map((page): OrganizerAction => ({ type: "delete", page })),
      [5],
      4,
    ],
  ])("%s gives %j with %i undo steps", (_, actions, order, undoDepth) => {
    const state = run([five, ...actions]);
    expect(state.order).toEqual(order);
    expect(state.undo).toHaveLength(undoDepth);
    expect(state.count).toBe(5);
  });
});

describe("rotations", () => {
  it("turn by 90 degrees a click and wrap to 0", () => {
    const turns = (n: number) =>
      run([five, ...Array.from({ length: n }, (): OrganizerAction => ({ type: "rotate", page: 2 }))]);
    expect([1, 2, 3, 4].map((n) => turns(n).rotations[2])).toEqual([90, 180, 270, 0]);
  });

  it("survive undo and the deletion of their page, and go on reset", () => {
    const rotated = run([five, { type: "rotate", page: 3 }, { type: "delete", page: 3 }]);
    expect(rotated.rotations).toEqual({ 3: 90 });
    expect(organizerReducer(rotated, { type: "undo" }).rotations).toEqual({ 3: 90 });

    const reset = organizerReducer(rotated, { type: "reset" });
    expect(reset.order).toEqual([1, 2, 3, 4, 5]);
    expect(reset.rotations).toEqual({});
    // Undo after reset brings the order back, not the rotations.
    const undone = organizerReducer(reset, { type: "undo" });
    expect(undone.order).toEqual([1, 2, 4, 5]);
    expect(undone.rotations).toEqual({});
  });
});

describe("the undo stack", () => {
  it(`keeps only the last ${UNDO_DEPTH} orders`, () => {
    // 21 recorded moves of the first chip back and forth, each order distinguishable by step.
    let state = run([{ type: "counted", count: 30 }]);
    const orders: (readonly number[])[] = [];
    for (let step = 0; step < 21; step++) {
      orders.push(state.order);
      state = organizerReducer(state, { type: "move", index: step, direction: 1 });
    }
    expect(state.undo).toHaveLength(UNDO_DEPTH);
    for (let step = 20; step >= 1; step--) {
      state = organizerReducer(state, { type: "undo" });
      expect(state.order).toEqual(orders[step]);
    }
    // The oldest order (before the first move) is gone.
    expect(organizerReducer(state, { type: "undo" })).toBe(state);
    expect(state.order).not.toEqual(orders[0]);
  });

  it("records a reset also when the order is the document's own", () => {
    const state = run([five, { type: "reset" }]);
    expect(state.undo).toEqual([[1, 2, 3, 4, 5]]);
  });
});

describe("page-count refresh", () => {
  const edited = run([five, { type: "delete", page: 1 }, { type: "rotate", page: 2 }]);

  it("a successful count starts over from the document's own order", () => {
    expect(organizerReducer(edited, { type: "counted", count: 3 })).toEqual({
      count: 3,
      order: [1, 2, 3],
      undo: [],
      rotations: {},
    });
  });

  it("a failed count (or no document) hides the pages but keeps undo and rotations", () => {
    const state = organizerReducer(edited, { type: "uncounted" });
    expect(state.count).toBe(0);
    expect(state.order).toEqual([]);
    expect(state.undo).toEqual(edited.undo);
    expect(state.rotations).toEqual({ 2: 90 });
  });

  it("reset after a failed count gives an empty order", () => {
    const state = run([{ type: "uncounted" }, { type: "reset" }], edited);
    expect(state.order).toEqual([]);
  });
});
