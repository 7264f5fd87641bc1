import { describe, expect, it } from "vitest";
import { parsePageList, splitGroups, type SplitMode } from "../pageList";

describe("parsePageList", () => {
  it.each<[string, number, number[]]>([
    ["3,1,2,5-8", 10, [3, 1, 2, 5, 6, 7, 8]],
    ["5-3", 10, []],
    ["0-2", 10, [1, 2]],
    ["2-99", 5, [2, 3, 4, 5]],
    ["0", 5, []],
    ["6", 5, []],
    ["7-9", 5, []],
    ["  2 ,\t4-5  ", 5, [2, 4, 5]],
    ["1,,3", 5, [1, 3]],
    [",", 5, []],
    ["", 5, []],
    ["1,1", 5, [1, 1]],
    ["007", 9, [7]],
    ["2-2", 5, [2]],
    ["99999999999999999999", 3, []],
  ])("%j on %i pages reads %j", (text, count, pages) => {
    expect(parsePageList(text, count)).toEqual(pages);
  });

  it.each(["1 - 3", "1-3,x", "-3", "3-", "+2", "1-2-3", "1.5", "1;2", "٣", "１"])(
    "%j cannot be read",
    (text) => {
      expect(parsePageList(text, 10)).toBeNull();
    },
  );
});

describe("splitGroups", () => {
  it.each<[SplitMode, number, number, string, number[][] | null]>([
    ["each", 3, 2, "", [[1], [2], [3]]],
    ["each", 1, 2, "1-3", [[1]]],
    ["fixed", 7, 3, "", [[1, 2, 3], [4, 5, 6], [7]]],
    [
      "fixed",
      6,
      3,
      "",
      [
        [1, 2, 3],
        [4, 5, 6],
      ],
    ],
    ["fixed", 2, 5, "", [[1, 2]]],
    ["fixed", 3, 1, "", [[1], [2], [3]]],
    // Out-of-range and fractional field values still give whole groups.
    ["fixed", 3, 0, "", [[1], [2], [3]]],
    ["fixed", 5, 2.5, "", [[1, 2], [3, 4], [5]]],
    ["fixed", 4, 1000, "", [[1, 2, 3, 4]]],
    [
      "ranges",
      5,
      2,
      "1-3;4-6",
      [
        [1, 2, 3],
        [4, 5],
      ],
    ],
    [
      "ranges",
      5,
      2,
      "5,1; 2-3",
      [
        [5, 1],
        [2, 3],
      ],
    ],
    ["ranges", 3, 2, "", [[1], [2], [3]]],
    ["ranges", 3, 2, "  ", [[1], [2], [3]]],
    ["ranges", 5, 2, "1-2;;3;", [[1, 2], [3]]],
    // A part naming no page of the document is an empty group: the backend refuses it.
    ["ranges", 5, 2, "1;8-9", [[1], []]],
    ["ranges", 5, 2, "1-3,x", null],
    ["ranges", 5, 2, "1-3;4 - 5", null],
  ])("%s on %i pages (N %s, ranges %j) gives %j", (mode, count, perFile, ranges, groups) => {
    expect(splitGroups(mode, count, perFile, ranges)).toEqual(groups);
  });
});
