// The compression screen's own settings: the quality word, the Advanced switch and the custom
// settings (stored: read once when the page starts, written at start with the values in force
// and then on every change), and the choices that are not stored: the Preset list's shown
// option and the two switches of the Advanced panel that go with every batch.
import { useCallback, useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { store, STORAGE_KEYS } from "../../state/storage";
import {
  advancedText,
  presetSettings,
  readSettings,
  type AdvancedSettings,
  type PresetChoice,
} from "./settings";

export interface CompressSettings {
  quality: string;
  setQuality: (word: string) => void;
  advancedEnabled: boolean;
  // The Preset list shows Custom each time the panel opens.
  toggleAdvanced: () => void;
  advanced: AdvancedSettings;
  setAdvanced: Dispatch<SetStateAction<AdvancedSettings>>;
  preset: PresetChoice;
  // A preset turns the Advanced switch on and replaces the whole settings object; Custom
  // changes nothing but the list.
  applyPreset: (choice: PresetChoice) => void;
  preserveEncryption: boolean;
  setPreserveEncryption: (on: boolean) => void;
  preserveStructure: boolean;
  setPreserveStructure: (on: boolean) => void;
}

export function useCompressSettings(): CompressSettings {
  const [initial] = useState(() => readSettings(window.localStorage));
  const [quality, setQuality] = useState(initial.quality);
  const [advancedEnabled, setAdvancedEnabled] = useState(initial.advancedEnabled);
  const [advanced, setAdvanced] = useState(initial.advanced);
  const [preset, setPreset] = useState<PresetChoice>("custom");
  const [preserveEncryption, setPreserveEncryption] = useState(true);
  const [preserveStructure, setPreserveStructure] = useState(true);

  useEffect(() => store(STORAGE_KEYS.quality, quality), [quality]);
  useEffect(() => store(STORAGE_KEYS.advancedEnabled, String(advancedEnabled)), [advancedEnabled]);
  useEffect(() => store(STORAGE_KEYS.advanced, advancedText(advanced)), [advanced]);

  const toggleAdvanced = useCallback(() => {
    if (!advancedEnabled) setPreset("custom");
    setAdvancedEnabled((on) => !on);
  }, [advancedEnabled]);

  const applyPreset = useCallback((choice: PresetChoice) => {
    setPreset(choice);
    const values = presetSettings(choice);
    if (values === null) return;
    setAdvancedEnabled(true);
    setAdvanced({ ...values });
  }, []);

  return {
    quality,
    setQuality,
    advancedEnabled,
    toggleAdvanced,
    advanced,
    setAdvanced,
    preset,
    applyPreset,
    preserveEncryption,
    setPreserveEncryption,
    preserveStructure,
    setPreserveStructure,
  };
}
