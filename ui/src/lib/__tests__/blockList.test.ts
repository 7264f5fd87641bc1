import { describe, expect, it } from "vitest";
import { BLOCK_SIZE, blockListOf, elementAt, toArray, withAppended, withChanges } from "../blockList";

const numbers = (length: number) => Array.from({ length }, (_, n) => n);

describe("a block list", () => {
  it.each([0, 1, BLOCK_SIZE - 1, BLOCK_SIZE, BLOCK_SIZE + 1, 3 * BLOCK_SIZE + 7])(
    "of %i elements reads back as the array it was made of",
    (length) => {
      const list = blockListOf(numbers(length));
      expect(list.length).toBe(length);
      expect(list.blocks).toHaveLength(Math.ceil(length / BLOCK_SIZE));
      expect(toArray(list)).toEqual(numbers(length));
      for (let n = 0; n < length; n++) expect(elementAt(list, n)).toBe(n);
    },
  );

  it("changes a copy, sees its own changes and shares the blocks it did not change", () => {
    const list = blockListOf(numbers(3 * BLOCK_SIZE));
    const changed = withChanges(list, ({ get, set }) => {
      set(1, 100);
      set(1, get(1) + 1); // reads what it set
      set(2 * BLOCK_SIZE, get(2 * BLOCK_SIZE + 1));
    });
    const expected = numbers(3 * BLOCK_SIZE);
    expected[1] = 101;
    expected[2 * BLOCK_SIZE] = 2 * BLOCK_SIZE + 1;
    expect(toArray(changed)).toEqual(expected);
    expect(toArray(list)).toEqual(numbers(3 * BLOCK_SIZE));
    expect(changed.blocks[1]).toBe(list.blocks[1]);
    expect(changed.blocks[0]).not.toBe(list.blocks[0]);
    expect(changed.blocks[2]).not.toBe(list.blocks[2]);
  });

  it("that a change leaves alone is the same list", () => {
    const list = blockListOf(numbers(10));
    expect(withChanges(list, ({ get }) => void get(3))).toBe(list);
  });

  it.each([
    [0, 5],
    [BLOCK_SIZE - 2, 5],
    [BLOCK_SIZE, 1],
    [2 * BLOCK_SIZE + 3, 3 * BLOCK_SIZE],
    [7, 0],
  ])("of %i elements with %i appended holds both, in blocks as if made at once", (length, added) => {
    const list = blockListOf(numbers(length));
    const more = numbers(added).map((n) => length + n);
    const appended = withAppended(list, more);
    expect(appended).toEqual(blockListOf(numbers(length + added)));
    expect(toArray(list)).toEqual(numbers(length));
    // Full blocks are shared, not copied.
    list.blocks.forEach((block, n) => {
      if (block.length === BLOCK_SIZE) expect(appended.blocks[n]).toBe(block);
    });
  });
});
