import { FileText, Plus } from "lucide-react";
import { pick } from "../i18n";
import { InfoCard } from "../components/tools/InfoCard";
import { OutputFolderButton } from "../components/tools/OutputFolderButton";
import { ToolResultLine } from "../components/tools/ToolResultLine";
import { baseName } from "../logic/format";
import type { ToolScreensState } from "../state/toolScreens";
import type { ToolScreenProps } from "./toolScreenProps";
import "../styles/tools.css";

interface Props extends ToolScreenProps {
  screens: ToolScreensState;
}

// Images to PDF, and the export of the main picture of each scanned page of the queue's first
// file as PNG.
export function ConvertScreen(props: Props) {
  const { t, locale, screens, busy, outputDir } = props;
  return (
    <InfoCard
      busy={busy}
      icon={<FileText size={26} />}
      title={pick(locale, "Images and PDF conversion", "图片与 PDF 转换")}
      intro={pick(
        locale,
        "Combine JPG/PNG files into a PDF, or export main scanned-page images as PNG.",
        "将 JPG/PNG 图片合并为 PDF，或将扫描页的主图导出为 PNG。",
      )}
    >
      <div className="tool-buttons centred">
        <button
          type="button"
          className="tool-button"
          onClick={() => void screens.chooseImages(pick(locale, "Images", "图片"))}
        >
          <Plus size={16} aria-hidden="true" />
          {pick(locale, "Choose images", "选择图片")}
        </button>
        <button type="button" className="tool-button" onClick={props.openPdfDialog}>
          <Plus size={16} aria-hidden="true" />
          {pick(locale, "Choose scanned PDF", "选择扫描 PDF")}
        </button>
        <OutputFolderButton t={t} outputDir={outputDir} onPick={props.pickOutputFolder} />
      </div>
      <div className="tool-buttons centred">
        <button
          type="button"
          className="tool-button primary"
          disabled={screens.images.length === 0 || outputDir === "" || busy}
          onClick={() => void screens.imagesToPdf(props.context)}
        >
          {pick(locale, "Images to PDF", "图片生成 PDF")}
        </button>
        <button
          type="button"
          className="tool-button primary"
          disabled={props.queue.length === 0 || outputDir === "" || busy}
          onClick={() => void screens.exportScans(props.context)}
        >
          {pick(locale, "Export scanned pages", "扫描页导出 PNG")}
        </button>
      </div>
      {screens.images.length > 0 && (
        <ol className="image-file-list">
          {screens.images.map((path, index) => (
            <li key={`${index}:${path}`} title={path}>
              {index + 1}. {baseName(path)}
            </li>
          ))}
        </ol>
      )}
      <ToolResultLine result={props.result} form="raw" failedLabel={t.toolError} onReveal={props.reveal} />
    </InfoCard>
  );
}
