import { FileText, Plus } from "lucide-react";
import { InfoCard } from "../../components/tools/InfoCard";
import { OutputFolderButton } from "../../components/tools/OutputFolderButton";
import { ToolResultLine } from "../../components/tools/ToolResultLine";
import { useT } from "../../i18n";
import { baseName } from "../../lib/format";
import type { ScreenViewProps } from "../../lib/screen";
import { useOutputFolder, useQueueFiles, useTools } from "../../state/PageState";
import { useConvert } from "./useConvert";

// Images to PDF, and the export of the main picture of each scanned page of the queue's first
// file as PNG.
export function ConvertScreen({ screen }: ScreenViewProps) {
  const t = useT();
  const convert = useConvert();
  const { files, openPdfDialog } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { busy } = useTools();
  if (screen !== "convert") return null;
  return (
    <InfoCard icon={<FileText size={26} />} title={t("conversionTitle")} intro={t("conversionHelp")}>
      <div className="tool-buttons centred">
        <button type="button" className="tool-button" onClick={() => void convert.chooseImages()}>
          <Plus size={16} aria-hidden="true" />
          {t("chooseImages")}
        </button>
        <button type="button" className="tool-button" onClick={() => void openPdfDialog()}>
          <Plus size={16} aria-hidden="true" />
          {t("chooseScannedPdf")}
        </button>
        <OutputFolderButton />
      </div>
      <div className="tool-buttons centred">
        <button
          type="button"
          className="tool-button primary"
          disabled={convert.images.length === 0 || outputDir === "" || busy}
          onClick={() => void convert.imagesToPdf()}
        >
          {t("imagesToPdf")}
        </button>
        <button
          type="button"
          className="tool-button primary"
          disabled={files.length === 0 || outputDir === "" || busy}
          onClick={() => void convert.exportScans()}
        >
          {t("exportScannedPages")}
        </button>
      </div>
      {convert.images.length > 0 && (
        <ol className="image-file-list">
          {convert.images.map((path, index) => (
            <li key={`${index}:${path}`} title={path}>
              {index + 1}. {baseName(path)}
            </li>
          ))}
        </ol>
      )}
      <ToolResultLine form="raw" />
    </InfoCard>
  );
}
