import { describe, expect, it } from "vitest";
import { filePassword, nonEmptyPasswords } from "../passwords";

describe("filePassword", () => {
  it.each([
    ["own password first", { "/a.pdf": "own" }, "global", "own"],
    ["global when the path has none", {}, "global", "global"],
    ["global when the field was emptied again", { "/a.pdf": "" }, "global", "global"],
    ["null when neither is set", { "/a.pdf": "" }, "", null],
    ["another path's password does not apply", { "/b.pdf": "b" }, "", null],
  ])("%s", (_, perFile, global, expected) => {
    expect(filePassword("/a.pdf", perFile, global)).toBe(expected);
  });
});

describe("nonEmptyPasswords", () => {
  it("leaves out emptied fields", () => {
    expect(nonEmptyPasswords({ "/a.pdf": "", "/b.pdf": "pw" })).toEqual({ "/b.pdf": "pw" });
  });
});
