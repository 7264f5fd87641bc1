// The convert screen: the images chosen for a PDF, kept between visits, the PDF made of them, and
// the export of the main picture of each scanned page of the queue's first file.
import { useCallback, useState } from "react";
import { convertImagesToPdf, exportScannedPdfPages } from "../../api/client";
import { openDialog } from "../../api/shell";
import { useLatestT } from "../../i18n";
import { afterLastBar } from "../../api/errorText";
import { useOutputFolder, usePasswords, useQueueFiles, useTools } from "../../state/PageState";

export interface ConvertState {
  images: readonly string[];
  // The images dialog; its choice replaces the list, a cancel keeps it.
  chooseImages: () => Promise<void>;
  imagesToPdf: () => Promise<void>;
  exportScans: () => Promise<void>;
}

export function useConvert(): ConvertState {
  const [images, setImages] = useState<readonly string[]>([]);
  const t = useLatestT();
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { passwordFor } = usePasswords();
  const { runAction } = useTools();

  const chooseImages = useCallback(async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({
        multiple: true,
        filters: [{ name: t("imageFiles"), extensions: ["jpg", "jpeg", "png"] }],
      });
    } catch (error) {
      console.error("the image dialog failed", error);
      return;
    }
    if (chosen === null) return;
    setImages(Array.isArray(chosen) ? chosen : [chosen]);
  }, [t]);

  const imagesToPdf = () => {
    if (images.length === 0 || outputDir === "") return Promise.resolve();
    return runAction(() => convertImagesToPdf({ paths: [...images], outputDir, filename: "images.pdf" }));
  };

  const exportScans = () => {
    const subject = files[0];
    if (!subject || outputDir === "") return Promise.resolve();
    return runAction(async () => {
      const written = await exportScannedPdfPages({
        path: subject.path,
        outputDir,
        password: passwordFor(subject.path),
      });
      return written[0] ?? outputDir;
    }, afterLastBar);
  };

  return { images, chooseImages, imagesToPdf, exportScans };
}
