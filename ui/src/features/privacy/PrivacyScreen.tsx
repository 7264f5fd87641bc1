import { ShieldCheck } from "lucide-react";
import { AddPdfButton } from "../../components/tools/AddPdfButton";
import { InfoCard } from "../../components/tools/InfoCard";
import { OutputFolderButton } from "../../components/tools/OutputFolderButton";
import { ToolResultLine } from "../../components/tools/ToolResultLine";
import { useT } from "../../i18n";
import type { ScreenViewProps } from "../../lib/screen";
import { useOutputFolder, useQueueFiles, useTools } from "../../state/PageState";
import { usePrivacy } from "./usePrivacy";
import "./privacy.css";

// The privacy inspection of the queue's first file and its private copy.
export function PrivacyScreen({ screen }: ScreenViewProps) {
  const t = useT();
  const privacy = usePrivacy();
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { busy } = useTools();
  if (screen !== "privacy") return null;
  const { analysis } = privacy;
  const empty = files.length === 0;
  return (
    <InfoCard icon={<ShieldCheck size={26} />} title={t("privacyInspection")} intro={t("privacyHelp")}>
      <div className="tool-buttons centred">
        <AddPdfButton />
        <OutputFolderButton />
        <button
          type="button"
          className="tool-button"
          disabled={empty || busy}
          onClick={() => void privacy.inspect()}
        >
          {t("inspect")}
        </button>
        <button
          type="button"
          className="tool-button primary"
          disabled={empty || outputDir === "" || busy}
          onClick={() => void privacy.privateCopy()}
        >
          {t("createPrivateCopy")}
        </button>
      </div>
      {analysis && (
        <ul className="privacy-analysis">
          <li>
            <b>{t("analysisPages", analysis.pages)}</b>
          </li>
          <li>{t("analysisImages", analysis.images)}</li>
          <li>{t("analysisMetadata", analysis.metadataFields)}</li>
          <li>{t("analysisAttachments", analysis.attachments)}</li>
          <li className={analysis.hasJavascript ? "warning" : undefined}>
            {analysis.hasJavascript ? t("javascriptFound") : t("noJavascript")}
          </li>
        </ul>
      )}
      <ToolResultLine form="raw" />
    </InfoCard>
  );
}
