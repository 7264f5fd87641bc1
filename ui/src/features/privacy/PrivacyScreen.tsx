import { Plus, ShieldCheck } from "lucide-react";
import { pick } from "../i18n";
import { InfoCard } from "../components/tools/InfoCard";
import { OutputFolderButton } from "../components/tools/OutputFolderButton";
import { ToolResultLine } from "../components/tools/ToolResultLine";
import type { ToolScreensState } from "../state/toolScreens";
import type { ToolScreenProps } from "./toolScreenProps";
import "../styles/tools.css";

interface Props extends ToolScreenProps {
  screens: ToolScreensState;
}

// The privacy inspection of the queue's first file and its private copy.
export function PrivacyScreen(props: Props) {
  const { t, locale, screens, busy, outputDir } = props;
  const analysis = screens.analysis;
  const empty = props.queue.length === 0;
  return (
    <InfoCard
      busy={busy}
      icon={<ShieldCheck size={26} />}
      title={pick(locale, "PDF privacy inspection", "PDF 隐私检查与清理")}
      intro={pick(
        locale,
        "Inspect and remove metadata, scripts, open actions and attachment entries. The original stays untouched.",
        "检查并移除元数据、脚本、打开动作和附件入口，原文件保持不变。",
      )}
    >
      <div className="tool-buttons centred">
        <button type="button" className="tool-button" onClick={props.openPdfDialog}>
          <Plus size={16} aria-hidden="true" />
          {t.addPdf}
        </button>
        <OutputFolderButton t={t} outputDir={outputDir} onPick={props.pickOutputFolder} />
        <button
          type="button"
          className="tool-button"
          disabled={empty || busy}
          onClick={() => void screens.inspect(props.context)}
        >
          {pick(locale, "Inspect", "检查")}
        </button>
        <button
          type="button"
          className="tool-button primary"
          disabled={empty || outputDir === "" || busy}
          onClick={() => void screens.privateCopy(props.context)}
        >
          {pick(locale, "Create private copy", "生成隐私副本")}
        </button>
      </div>
      {analysis && (
        <ul className="privacy-analysis">
          <li>
            <b>{pick(locale, `${analysis.pages} pages`, `${analysis.pages} 页`)}</b>
          </li>
          <li>{pick(locale, `${analysis.images} images`, `${analysis.images} 张图片`)}</li>
          <li>
            {pick(locale, `${analysis.metadataFields} metadata fields`, `${analysis.metadataFields} 项元数据`)}
          </li>
          <li>{pick(locale, `${analysis.attachments} attachments`, `${analysis.attachments} 个附件入口`)}</li>
          <li className={analysis.hasJavascript ? "warning" : undefined}>
            {analysis.hasJavascript
              ? pick(locale, "JavaScript found", "包含脚本")
              : pick(locale, "No JavaScript", "无脚本")}
          </li>
        </ul>
      )}
      <ToolResultLine result={props.result} form="raw" failedLabel={t.toolError} onReveal={props.reveal} />
    </InfoCard>
  );
}
