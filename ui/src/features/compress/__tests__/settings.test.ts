import { describe, expect, it } from "vitest";
import { STORAGE_KEYS } from "../../../state/storage";
import { advancedText, parseAdvanced, presetSettings, readSettings } from "../settings";

function storage(values: Record<string, string>): Pick<Storage, "getItem"> {
  return { getItem: (key) => (key in values ? values[key] : null) };
}

const defaults = { targetDpi: 160, jpegQuality: 76, autoGrayscale: true, autoBlackWhite: true };

describe("readSettings", () => {
  it("gives the defaults when nothing is stored", () => {
    expect(readSettings(storage({}))).toEqual({
      quality: "balanced",
      advancedEnabled: false,
      advanced: defaults,
    });
  });

  it("takes stored words unchanged and the switch only for exactly true", () => {
    const read = (enabled: string) =>
      readSettings(
        storage({
          [STORAGE_KEYS.quality]: "fast",
          [STORAGE_KEYS.advancedEnabled]: enabled,
        }),
      );
    expect(read("true")).toMatchObject({ quality: "fast", advancedEnabled: true });
    for (const other of ["True", "1", "yes", "", "false"]) expect(read(other).advancedEnabled).toBe(false);
  });

  it("treats storage that throws as empty", () => {
    const throwing = {
      getItem: () => {
        throw new Error("denied");
      },
    };
    expect(readSettings(throwing).quality).toBe("balanced");
  });
});

describe("parseAdvanced", () => {
  it.each([
    ["absent", null, defaults],
    ["not JSON", "{targetDpi: 90", defaults],
    ["a JSON array", "[1,2]", defaults],
    ["a JSON number", "42", defaults],
    ["JSON null", "null", defaults],
    ["one member", '{"jpegQuality":50}', { ...defaults, jpegQuality: 50 }],
    // Numbers outside the sliders' ranges are kept: the label shows them and the backend clamps.
    [
      "out-of-range numbers",
      '{"targetDpi":9000,"jpegQuality":-3}',
      { ...defaults, targetDpi: 9000, jpegQuality: -3 },
    ],
    ["a fractional number", '{"targetDpi":150.5}', { ...defaults, targetDpi: 150.5 }],
    [
      "an extra member",
      '{"autoBlackWhite":false,"note":"x"}',
      { ...defaults, autoBlackWhite: false, note: "x" },
    ],
    // Extra members are never shown, so any JSON value may stay.
    ["an extra member holding an object", '{"note":{"a":[1]}}', { ...defaults, note: { a: [1] } }],
  ])("%s", (_, text, expected) => {
    expect(parseAdvanced(text)).toEqual(expected);
  });

  // A known member that the panel cannot show keeps its default; the other members stay.
  it.each([
    ["an object as a number", '{"targetDpi":{},"jpegQuality":60}', { ...defaults, jpegQuality: 60 }],
    ["an array as a number", '{"jpegQuality":[76]}', defaults],
    ["text as a number", '{"targetDpi":"160"}', defaults],
    ["a boolean as a number", '{"jpegQuality":true}', defaults],
    ["null as a number", '{"targetDpi":null}', defaults],
    ["an overflowing number", '{"targetDpi":1e999,"jpegQuality":-1e999}', defaults],
    [
      "text as a switch",
      '{"autoGrayscale":"no","autoBlackWhite":false}',
      { ...defaults, autoBlackWhite: false },
    ],
    ["a number as a switch", '{"autoBlackWhite":0}', defaults],
    ["null as a switch", '{"autoGrayscale":null}', defaults],
    ["an object as a switch", '{"autoGrayscale":{"on":false}}', defaults],
  ])("drops %s", (_, text, expected) => {
    expect(parseAdvanced(text)).toEqual(expected);
  });

  it("does not let a stored __proto__ member change the object's prototype", () => {
    const parsed = parseAdvanced('{"__proto__":{"polluted":true}}');
    expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    expect((parsed as Record<string, unknown>).polluted).toBeUndefined();
  });
});

describe("advancedText", () => {
  it("writes the four members first and extra members after them, compactly", () => {
    const parsed = parseAdvanced('{"note":"x","autoBlackWhite":false,"targetDpi":200}');
    expect(advancedText(parsed)).toBe(
      '{"targetDpi":200,"jpegQuality":76,"autoGrayscale":true,"autoBlackWhite":false,"note":"x"}',
    );
  });
});

describe("presetSettings", () => {
  it.each([
    ["email", { targetDpi: 120, jpegQuality: 62, autoGrayscale: true, autoBlackWhite: true }],
    ["scan", { targetDpi: 160, jpegQuality: 74, autoGrayscale: true, autoBlackWhite: true }],
    ["archive", { targetDpi: 220, jpegQuality: 88, autoGrayscale: false, autoBlackWhite: false }],
    ["custom", null],
  ] as const)("%s", (choice, settings) => {
    expect(presetSettings(choice)).toEqual(settings);
  });
});
