import type { ReactNode } from "react";
import type { Translate } from "../../i18n";
import type { AdvancedSettings, PresetChoice } from "./settings";
import { Switch } from "./Switch";

export interface AdvancedPanelProps {
  t: Translate;
  settings: AdvancedSettings;
  preset: PresetChoice;
  globalPassword: string;
  preserveEncryption: boolean;
  preserveStructure: boolean;
  // The structure switch shows only once a folder has been added.
  showStructure: boolean;
  onPreset: (choice: PresetChoice) => void;
  // Replaces the settings object by a copy in which only one member changed.
  onSetting: <K extends "targetDpi" | "jpegQuality" | "autoGrayscale" | "autoBlackWhite">(
    key: K,
    value: AdvancedSettings[K],
  ) => void;
  onGlobalPassword: (password: string) => void;
  onPreserveEncryption: (on: boolean) => void;
  onPreserveStructure: (on: boolean) => void;
  // The target-size field and its button, placed after the password field.
  targetSizeSlot?: ReactNode;
}

export function AdvancedPanel(props: AdvancedPanelProps) {
  const { t, settings } = props;
  return (
    <section className="advanced-panel" aria-label={t("advanced")}>
      <label className="advanced-field">
        <span className="field-label">{t("preset")}</span>
        <select value={props.preset} onChange={(event) => props.onPreset(event.target.value as PresetChoice)}>
          <option value="custom">{t("custom")}</option>
          <option value="email">{t("emailPreset")}</option>
          <option value="scan">{t("scanPreset")}</option>
          <option value="archive">{t("archivePreset")}</option>
        </select>
      </label>
      <label className="advanced-field">
        <span className="field-label">
          {t("targetDpi")} <b>{t("dpiValue", settings.targetDpi)}</b>
        </span>
        <input
          type="range"
          min={72}
          max={300}
          step={4}
          value={settings.targetDpi}
          onChange={(event) => props.onSetting("targetDpi", Number(event.target.value))}
        />
      </label>
      <label className="advanced-field">
        <span className="field-label">
          {t("jpegQuality")} <b>{settings.jpegQuality}</b>
        </span>
        <input
          type="range"
          min={35}
          max={100}
          step={1}
          value={settings.jpegQuality}
          onChange={(event) => props.onSetting("jpegQuality", Number(event.target.value))}
        />
      </label>
      <Switch
        label={t("autoGrayscale")}
        checked={Boolean(settings.autoGrayscale)}
        onChange={(on) => props.onSetting("autoGrayscale", on)}
      />
      <Switch
        label={t("autoBlackWhite")}
        checked={Boolean(settings.autoBlackWhite)}
        onChange={(on) => props.onSetting("autoBlackWhite", on)}
      />
      <label className="advanced-field password-field">
        <span className="field-label">{t("pdfPassword")}</span>
        <input
          type="password"
          autoComplete="off"
          placeholder={t("passwordOptional")}
          value={props.globalPassword}
          onChange={(event) => props.onGlobalPassword(event.target.value)}
        />
      </label>
      {props.targetSizeSlot}
      <Switch
        label={t("preserveEncryption")}
        checked={props.preserveEncryption}
        onChange={props.onPreserveEncryption}
      />
      {props.showStructure && (
        <Switch
          label={t("preserveStructure")}
          checked={props.preserveStructure}
          onChange={props.onPreserveStructure}
        />
      )}
    </section>
  );
}
