// The compression screen: its heading block, the queue (or the drop zone), the Advanced panel,
// the dock and the before/after comparison. They exist on every screen, so the queue and a
// running batch go on there; on the other screens this screen hides its parts itself (the
// comparison, a dialog over the whole page, stays where it was opened).
import { Sparkles } from "lucide-react";
import { memo, useMemo } from "react";
import { useT } from "../../i18n";
import { showResult } from "../../api/openResult";
import type { QueueItem } from "../../lib/queue";
import type { ScreenViewProps } from "../../lib/screen";
import { useLatest } from "../../hooks/useLatest";
import { useOutputFolder, usePasswords, useQueue } from "../../state/PageState";
import { ActionDock } from "./ActionDock";
import { AdvancedPanel } from "./AdvancedPanel";
import { ComparisonDialog } from "./ComparisonDialog";
import { DropZone } from "./DropZone";
import { QueueCard } from "./QueueCard";
import { TargetSizeControls } from "./TargetSizeControls";
import { useBatch } from "./useBatch";
import { useCompressSettings } from "./useCompressSettings";
import { useTargetCompare } from "./useTargetCompare";
import "./compress.css";
import "./queue.css";

const Hero = memo(function Hero() {
  const t = useT();
  return (
    <div className="hero">
      <span className="eyebrow">
        <Sparkles size={13} aria-hidden="true" />
        {t("eyebrow")}
      </span>
      <h2>{t("compressPdfs")}</h2>
      <p>{t("subtitle")}</p>
    </div>
  );
});

// The parts' container says what the layout depends on: rows in the queue, the Advanced panel.
function screenClass(withFiles: boolean, withAdvanced: boolean): string {
  return ["compress-screen", withFiles ? "with-files" : "", withAdvanced ? "with-advanced" : ""]
    .filter(Boolean)
    .join(" ");
}

export function CompressScreen({ screen }: ScreenViewProps) {
  const queue = useQueue();
  const { outputDir, pickOutputFolder } = useOutputFolder();
  const passwords = usePasswords();
  const settings = useCompressSettings();
  const batch = useBatch(settings);
  const target = useTargetCompare({
    preserveEncryption: settings.preserveEncryption,
    holdRunning: batch.holdRunning,
  });
  const rows = queue.queue;
  const t = useT();
  // Handlers that keep their identity, so that a batch's progress, which renders this screen
  // again, leaves the dock and the queue's head as they were drawn.
  const latest = useLatest({ queue, batch, target, settings, pickOutputFolder });
  const on = useMemo(
    () => ({
      addMore: () => void latest.current.queue.openPdfDialog(),
      addFolder: () => void latest.current.queue.queueFolder(),
      retryFailed: () => void latest.current.batch.runBatch(true),
      clear: () => latest.current.queue.dispatch({ type: "clear" }),
      compare: (item: QueueItem) => void latest.current.target.compare(item),
      quality: (word: string) => latest.current.settings.setQuality(word),
      toggleAdvanced: () => latest.current.settings.toggleAdvanced(),
      pickOutput: () => void latest.current.pickOutputFolder(),
      compress: () => void latest.current.batch.runBatch(false),
      cancel: () => void latest.current.batch.cancelBatch(),
    }),
    [latest],
  );

  return (
    <>
      <div className={screenClass(rows.length > 0, settings.advancedEnabled)} hidden={screen !== "compress"}>
        <Hero />
        {rows.length === 0 ? (
          <DropZone t={t} draggingOver={queue.draggingOver} onOpen={() => void queue.openPdfDialog()} />
        ) : (
          <QueueCard
            t={t}
            queue={rows}
            totals={queue.totals}
            draggingOver={queue.draggingOver}
            running={batch.running}
            cancelPending={batch.cancelPending}
            lastRunMs={batch.lastRunMs}
            outputDir={outputDir}
            onAddMore={on.addMore}
            onAddFolder={on.addFolder}
            onRetryFailed={on.retryFailed}
            onClear={on.clear}
            onRemove={queue.removePath}
            onOpenResult={showResult}
            onCompare={on.compare}
          />
        )}
        {settings.advancedEnabled && (
          <AdvancedPanel
            t={t}
            settings={settings.advanced}
            preset={settings.preset}
            globalPassword={passwords.globalPassword}
            preserveEncryption={settings.preserveEncryption}
            preserveStructure={settings.preserveStructure}
            showStructure={queue.inputRoot !== ""}
            onPreset={settings.applyPreset}
            onSetting={(key, value) => settings.setAdvanced((current) => ({ ...current, [key]: value }))}
            onGlobalPassword={passwords.setGlobalPassword}
            onPreserveEncryption={settings.setPreserveEncryption}
            onPreserveStructure={settings.setPreserveStructure}
            targetSizeSlot={
              <TargetSizeControls
                t={t}
                text={target.targetText}
                disabled={rows.length === 0 || outputDir === "" || !target.hasTarget || batch.running}
                onText={target.setTargetText}
                onCompress={() => void target.compressToTarget()}
              />
            }
          />
        )}
        <ActionDock
          t={t}
          quality={settings.quality}
          advancedEnabled={settings.advancedEnabled}
          outputDir={outputDir}
          queueLength={rows.length}
          running={batch.running}
          cancelPending={batch.cancelPending}
          onQuality={on.quality}
          onToggleAdvanced={on.toggleAdvanced}
          onPickOutput={on.pickOutput}
          onCompress={on.compress}
          onCancel={on.cancel}
        />
      </div>
      {target.comparison && (
        <ComparisonDialog t={t} comparison={target.comparison} onClose={target.closeComparison} />
      )}
    </>
  );
}
