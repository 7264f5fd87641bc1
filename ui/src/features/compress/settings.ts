// The compression settings kept in the web view's local storage, read once when the page starts
// and written whenever they change. Numbers are taken as stored, also outside the sliders' ranges (the
// backend clamps what it receives); a value the page cannot show (text where a number belongs,
// an object, null, a number too large for JSON's doubles) keeps its default, and text that
// cannot be read at all gives the defaults.
import type { AdvancedCompressionSettings } from "../../api/types";
import { isFiniteNumber } from "../../lib/stored";
import { readStored, STORAGE_KEYS } from "../../state/storage";

// The custom settings with any extra members that a stored object brought along.
export type AdvancedSettings = AdvancedCompressionSettings & Record<string, unknown>;

export const DEFAULT_ADVANCED: AdvancedCompressionSettings = {
  targetDpi: 160,
  jpegQuality: 76,
  autoGrayscale: true,
  autoBlackWhite: true,
};

export interface StoredSettings {
  // "high", "balanced" or "smallest", or whatever word was stored.
  quality: string;
  advancedEnabled: boolean;
  advanced: AdvancedSettings;
}

type Reader = Pick<Storage, "getItem">;

// Whether a stored value may stand for a known member: the panel renders the numbers as text
// and the switches as their state.
const KNOWN_MEMBERS: Record<keyof AdvancedCompressionSettings, (value: unknown) => boolean> = {
  targetDpi: isFiniteNumber,
  jpegQuality: isFiniteNumber,
  autoGrayscale: (value) => typeof value === "boolean",
  autoBlackWhite: (value) => typeof value === "boolean",
};

function isKnownMember(key: string): key is keyof AdvancedCompressionSettings {
  return Object.hasOwn(KNOWN_MEMBERS, key);
}

// The stored object's members laid over the defaults, the four known members first; extra
// members stay, as they are never shown. Anything that is not a JSON object gives the defaults.
export function parseAdvanced(text: string | null): AdvancedSettings {
  let stored: unknown = null;
  if (text !== null) {
    try {
      stored = JSON.parse(text);
    } catch {
      stored = null;
    }
  }
  const settings: AdvancedSettings = { ...DEFAULT_ADVANCED };
  if (stored === null || typeof stored !== "object" || Array.isArray(stored)) return settings;
  for (const [key, value] of Object.entries(stored)) {
    if (isKnownMember(key) && !KNOWN_MEMBERS[key](value)) continue;
    // A member named "__proto__" is an own member of the parsed object; defining it keeps it one
    // here too instead of changing the settings object's prototype.
    Object.defineProperty(settings, key, { value, enumerable: true, writable: true, configurable: true });
  }
  return settings;
}

export function readSettings(storage: Reader): StoredSettings {
  return {
    quality: readStored(storage, STORAGE_KEYS.quality) ?? "balanced",
    advancedEnabled: readStored(storage, STORAGE_KEYS.advancedEnabled) === "true",
    advanced: parseAdvanced(readStored(storage, STORAGE_KEYS.advanced)),
  };
}

// Compact JSON with the four known members first, then the extra ones in their stored order.
export function advancedText(settings: AdvancedSettings): string {
  const { targetDpi, jpegQuality, autoGrayscale, autoBlackWhite, ...extra } = settings;
  return JSON.stringify({ targetDpi, jpegQuality, autoGrayscale, autoBlackWhite, ...extra });
}

export interface Preset {
  value: "email" | "scan" | "archive";
  settings: AdvancedCompressionSettings;
}

// Each preset replaces the whole settings object, so extra stored members go.
export const PRESETS: readonly Preset[] = [
  {
    value: "email",
    settings: { targetDpi: 120, jpegQuality: 62, autoGrayscale: true, autoBlackWhite: true },
  },
  { value: "scan", settings: { targetDpi: 160, jpegQuality: 74, autoGrayscale: true, autoBlackWhite: true } },
  {
    value: "archive",
    settings: { targetDpi: 220, jpegQuality: 88, autoGrayscale: false, autoBlackWhite: false },
  },
];

export type PresetChoice = "custom" | Preset["value"];

export function presetSettings(choice: PresetChoice): AdvancedCompressionSettings | null {
  return PRESETS.find((preset) => preset.value === choice)?.settings ?? null;
}
