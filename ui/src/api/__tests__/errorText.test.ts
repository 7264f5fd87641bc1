import { describe, expect, it } from "vitest";
import { afterLastBar, reasonText } from "../errorText";

describe("the text shown for a failure", () => {
  it.each<[unknown, string]>([
    ["invalid_pdf|Input is not a PDF file", "Input is not a PDF file"],
    ["A compression job is already running", "A compression job is already running"],
    ["a|b|last words", "last words"],
    ["trailing|", ""],
    // The shell rejects with a string; anything else is shown by its message or its text form.
    [new Error("wrong_password|Incorrect password"), "Incorrect password"],
    [404, "404"],
    [null, "null"],
  ])("of %j after its last bar is %j", (reason, text) => {
    expect(afterLastBar(reasonText(reason))).toBe(text);
  });
});
