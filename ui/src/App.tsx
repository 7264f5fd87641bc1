import { useCallback, useLayoutEffect, useState } from "react";
import { openResult } from "./api/client";
import { setWindowTitle } from "./api/shell";
import { ComparisonDialog } from "./components/ComparisonDialog";
import { TargetSizeControls } from "./components/compress/TargetSizeControls";
import { Footer } from "./components/Footer";
import { Notice } from "./components/Notice";
import { SideRail } from "./components/SideRail";
import { TopBar } from "./components/TopBar";
import { UpdatePanel } from "./components/UpdatePanel";
import { LOCALE_KEY, messagesFor, pick, storedLocale, windowTitle, type Locale } from "./i18n";
import { About } from "./screens/About";
import { CompressHero, CompressWorkspace } from "./screens/Compress";
import { ToolScreens } from "./screens/ToolScreens";
import { useDiagnosticsExport } from "./state/about";
import { useBatch } from "./state/batch";
import { useCompressOptions } from "./state/compress";
import { useFrameInputs } from "./state/frame";
import { usePasswords } from "./state/passwords";
import { useQueue } from "./state/queue";
import { useStoredSettings } from "./state/settings";
import { useOrganizer } from "./state/organizer";
import { useTargetCompare } from "./state/targetCompare";
import { useToolScreens, type ToolContext } from "./state/toolScreens";
import { useToolState } from "./state/tools";
import { useUpdates } from "./state/updates";
import "./styles/frame.css";

// The seven screens, in the order of the side rail.
export const SCREENS = ["compress", "merge", "split", "organize", "convert", "privacy", "about"] as const;
export type Screen = (typeof SCREENS)[number];

// The one top-level view; it owns all page state. Each area keeps its state in a hook under
// state/ that is called here, so the state still has one owner and flows down as props.
export function App() {
  const [locale, setLocale] = useState<Locale>(() => storedLocale(window.localStorage));
  const [screen, setScreen] = useState<Screen>("compress");
  const [notice, setNotice] = useState("");
  const t = messagesFor(locale);

  const tools = useToolState();
  const queue = useQueue();
  const frame = useFrameInputs(queue.addToQueue);
  const settings = useStoredSettings();
  const passwords = usePasswords();
  const options = useCompressOptions();
  const batch = useBatch(
    {
      queue: queue.queue,
      outputDir: settings.outputDir,
      quality: settings.quality,
      advancedEnabled: settings.advancedEnabled,
      advanced: settings.advanced,
      globalPassword: passwords.globalPassword,
      filePasswords: passwords.filePasswords,
      preserveEncryption: options.preserveEncryption,
      inputRoot: queue.inputRoot,
      preserveStructure: options.preserveStructure,
    },
    {
      dispatch: queue.dispatch,
      recordBatch: settings.recordBatch,
      setNotice,
      cancelFailedText: () => pick(locale, "Could not cancel. Try again.", "取消请求失败，请重试"),
    },
  );

  const updates = useUpdates({ locale, setVersion: frame.setVersion, setNotice });
  const exportDiagnostics = useDiagnosticsExport(settings.outputDir, tools.setResult);
  const toolScreens = useToolScreens(tools);
  const organizer = useOrganizer(
    {
      screen,
      subjectPath: queue.queue[0]?.path ?? null,
      globalPassword: passwords.globalPassword,
      filePasswords: passwords.filePasswords,
      passwordFor: passwords.passwordFor,
    },
    tools,
  );
  const targetCompare = useTargetCompare();
  const toolContext: ToolContext = {
    queue: queue.queue,
    outputDir: settings.outputDir,
    filePasswords: passwords.filePasswords,
    passwordFor: passwords.passwordFor,
  };

  // Before the first paint, and after every change of language.
  useLayoutEffect(() => {
    const title = windowTitle(locale);
    document.documentElement.lang = locale;
    document.title = title;
    setWindowTitle(title).catch((error: unknown) => {
      console.error("could not set the window title", error);
    });
  }, [locale]);

  const chooseLocale = (next: Locale) => {
    setLocale(next);
    try {
      window.localStorage.setItem(LOCALE_KEY, next);
    } catch (error) {
      console.error("could not store the language", error);
    }
  };

  const showResult = useCallback((path: string, reveal: boolean) => {
    openResult(path, reveal).catch((error: unknown) => console.error("could not open the result", error));
  }, []);

  const hasFiles = queue.queue.length > 0;
  const stageClass = ["main-stage", hasFiles ? "has-files" : "is-empty", screen === "compress" ? "" : "tool-mode"]
    .filter(Boolean)
    .join(" ");

  return (
    <div className="app-shell">
      <SideRail t={t} locale={locale} screen={screen} version={frame.version} onNavigate={setScreen} />
      <TopBar t={t} locale={locale} onLocale={chooseLocale} />
      <main className={stageClass}>
        <CompressHero t={t} />
        {screen === "about" && (
          <About
            locale={locale}
            version={frame.version}
            outputDir={settings.outputDir}
            toolResult={tools.result}
            history={settings.history}
            onChooseOutputFolder={() => void settings.pickOutputFolder(t.chooseOutput)}
            onExportDiagnostics={exportDiagnostics}
            onOpenResult={(path) => showResult(path, true)}
            onClearHistory={settings.clearHistory}
          />
        )}
        <ToolScreens
          screen={screen}
          screens={toolScreens}
          organizer={organizer}
          t={t}
          locale={locale}
          queue={queue.queue}
          dispatchQueue={queue.dispatch}
          outputDir={settings.outputDir}
          filePasswords={passwords.filePasswords}
          setFilePassword={passwords.setFilePassword}
          result={tools.result}
          busy={tools.busy}
          context={toolContext}
          openPdfDialog={() => void queue.openPdfDialog(t.pdfDocuments)}
          pickOutputFolder={() => void settings.pickOutputFolder(t.chooseOutput)}
          reveal={(path) => showResult(path, true)}
        />
        <CompressWorkspace
          t={t}
          locale={locale}
          queue={queue}
          settings={settings}
          batch={batch}
          options={options}
          passwords={passwords}
          draggingOver={frame.draggingOver}
          onOpenResult={showResult}
          onCompare={(item) =>
            void targetCompare.compare(item, {
              passwordFor: passwords.passwordFor,
              preserveEncryption: options.preserveEncryption,
              setNotice,
              generatingText: pick(locale, "Generating local comparison…", "正在生成本地对比预览…"),
            })
          }
          targetSizeSlot={
            <TargetSizeControls
              locale={locale}
              text={targetCompare.targetText}
              disabled={
                queue.queue.length === 0 || settings.outputDir === "" || !targetCompare.hasTarget || batch.running
              }
              onText={targetCompare.setTargetText}
              onCompress={() =>
                void targetCompare.compressToTarget({
                  queue: queue.queue,
                  outputDir: settings.outputDir,
                  passwordFor: passwords.passwordFor,
                  preserveEncryption: options.preserveEncryption,
                  holdRunning: batch.holdRunning,
                  setResult: tools.setResult,
                  setNotice,
                })
              }
            />
          }
        />
      </main>
      <Footer t={t} version={frame.version} />
      {screen === "about" && (
        <UpdatePanel
          locale={locale}
          version={frame.version}
          state={updates.state}
          onCheck={updates.check}
          onDownload={updates.download}
        />
      )}
      <Notice text={notice} onClear={() => setNotice("")} />
      {targetCompare.comparison && (
        <ComparisonDialog
          locale={locale}
          comparison={targetCompare.comparison}
          onClose={targetCompare.closeComparison}
          opener={targetCompare.comparisonOpener}
        />
      )}
    </div>
  );
}
