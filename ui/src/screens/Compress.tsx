// The compression screen: its heading block, and under the other screens' cards the queue (or the
// drop zone), the Advanced panel and the dock. The main stage hides them on the other screens,
// so they keep their state there.
import { Sparkles } from "lucide-react";
import type { ReactNode } from "react";
import type { Locale, Messages } from "../i18n";
import type { QueueItem } from "../logic/queue";
import { presetSettings, type PresetChoice } from "../logic/settings";
import { ActionDock } from "../components/compress/ActionDock";
import { AdvancedPanel } from "../components/compress/AdvancedPanel";
import { DropZone } from "../components/compress/DropZone";
import { QueueCard } from "../components/compress/QueueCard";
import type { BatchState } from "../state/batch";
import type { CompressOptions } from "../state/compress";
import type { PasswordState } from "../state/passwords";
import type { QueueState } from "../state/queue";
import type { SettingsState } from "../state/settings";
import "../styles/compress.css";
import "../styles/queue.css";

export function CompressHero({ t }: { t: Messages }) {
  return (
    <div className="hero">
      <span className="eyebrow">
        <Sparkles size={13} aria-hidden="true" />
        {t.eyebrow}
      </span>
      <h2>{t.compressPdfs}</h2>
      <p>{t.subtitle}</p>
    </div>
  );
}

export interface CompressWorkspaceProps {
  t: Messages;
  locale: Locale;
  queue: QueueState;
  settings: SettingsState;
  batch: BatchState;
  options: CompressOptions;
  passwords: PasswordState;
  draggingOver: boolean;
  onOpenResult: (path: string, reveal: boolean) => void;
  // The comparison of a done row and the target-size controls, given by their own feature.
  onCompare?: (item: QueueItem) => void;
  targetSizeSlot?: ReactNode;
}

export function CompressWorkspace(props: CompressWorkspaceProps) {
  const { t, locale, queue, settings, batch, options, passwords } = props;
  const rows = queue.queue;

  const applyPreset = (choice: PresetChoice) => {
    options.setPreset(choice);
    const values = presetSettings(choice);
    if (values === null) return;
    settings.setAdvancedEnabled(true);
    settings.setAdvanced({ ...values });
  };

  const toggleAdvanced = () => {
    // The Preset list shows Custom each time the panel opens.
    if (!settings.advancedEnabled) options.setPreset("custom");
    settings.setAdvancedEnabled((on) => !on);
  };

  return (
    <>
      {rows.length === 0 ? (
        <DropZone t={t} draggingOver={props.draggingOver} onOpen={() => void queue.openPdfDialog(t.pdfDocuments)} />
      ) : (
        <QueueCard
          t={t}
          locale={locale}
          queue={rows}
          totals={queue.totals}
          draggingOver={props.draggingOver}
          running={batch.running}
          cancelPending={batch.cancelPending}
          lastRunMs={batch.lastRunMs}
          outputDir={settings.outputDir}
          onAddMore={() => void queue.openPdfDialog(t.pdfDocuments)}
          onAddFolder={() => void queue.queueFolder()}
          onRetryFailed={() => void batch.runBatch(true)}
          onClear={() => queue.dispatch({ type: "clear" })}
          onRemove={queue.removePath}
          onOpenResult={props.onOpenResult}
          onCompare={props.onCompare}
        />
      )}
      {settings.advancedEnabled && (
        <AdvancedPanel
          t={t}
          settings={settings.advanced}
          preset={options.preset}
          globalPassword={passwords.globalPassword}
          preserveEncryption={options.preserveEncryption}
          preserveStructure={options.preserveStructure}
          showStructure={queue.inputRoot !== ""}
          onPreset={applyPreset}
          onSetting={(key, value) => settings.setAdvanced((current) => ({ ...current, [key]: value }))}
          onGlobalPassword={passwords.setGlobalPassword}
          onPreserveEncryption={options.setPreserveEncryption}
          onPreserveStructure={options.setPreserveStructure}
          targetSizeSlot={props.targetSizeSlot}
        />
      )}
      <ActionDock
        t={t}
        quality={settings.quality}
        advancedEnabled={settings.advancedEnabled}
        outputDir={settings.outputDir}
        queueLength={rows.length}
        running={batch.running}
        cancelPending={batch.cancelPending}
        onQuality={settings.setQuality}
        onToggleAdvanced={toggleAdvanced}
        onPickOutput={() => void settings.pickOutputFolder(t.chooseOutput)}
        onCompress={() => void batch.runBatch(false)}
        onCancel={() => void batch.cancelBatch()}
      />
    </>
  );
}
