// Choices of the compression screen that are not stored: the Preset list's shown option and the
// two switches of the Advanced panel that go with every batch.
import { useState } from "react";
import type { PresetChoice } from "../logic/settings";

export interface CompressOptions {
  preset: PresetChoice;
  setPreset: (choice: PresetChoice) => void;
  preserveEncryption: boolean;
  setPreserveEncryption: (on: boolean) => void;
  preserveStructure: boolean;
  setPreserveStructure: (on: boolean) => void;
}

export function useCompressOptions(): CompressOptions {
  const [preset, setPreset] = useState<PresetChoice>("custom");
  const [preserveEncryption, setPreserveEncryption] = useState(true);
  const [preserveStructure, setPreserveStructure] = useState(true);
  return { preset, setPreset, preserveEncryption, setPreserveEncryption, preserveStructure, setPreserveStructure };
}
