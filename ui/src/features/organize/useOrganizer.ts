// The page organiser: the arrangement of the subject file's pages (the queue's first row), the
// thumbnails, the watermark text, the page-count refresh that restarts the arrangement, and the
// organise, watermark and page-number actions.
import { useCallback, useEffect, useReducer, useRef, useState, type Dispatch } from "react";
import { numberPdfPages, organizePdf, pdfPageCount, pdfPagePreviews, watermarkPdf } from "../../api/client";
import { useLatest } from "../../hooks/useLatest";
import type { ScreenId } from "../../lib/screen";
import { useOutputFolder, usePasswords, useQueueFiles, useTools } from "../../state/PageState";
import {
  emptyArrangement,
  naturalOrder,
  organizerReducer,
  type Arrangement,
  type OrganizerAction,
} from "./organizer";

// Thumbnails are asked for the first pages only, so a long document opens quickly.
export const THUMBNAIL_LIMIT = 80;

const NONE: Readonly<Record<number, string>> = {};

interface Previews {
  of: string;
  pictures: Readonly<Record<number, string>>;
}

export interface OrganizerState {
  arrangement: Arrangement;
  dispatch: Dispatch<OrganizerAction>;
  // Page number to the PNG data URL of its preview, for pages that have one.
  thumbnails: Readonly<Record<number, string>>;
  watermarkText: string;
  setWatermarkText: (text: string) => void;
  runOrganize: () => Promise<void>;
  addWatermark: () => Promise<void>;
  addPageNumbers: () => Promise<void>;
}

// `screen` is the key of the screen shown: the pages are counted on the split and organise
// screens, and the thumbnails made on the organise screen only.
export function useOrganizer(screen: ScreenId): OrganizerState {
  const [arrangement, dispatch] = useReducer(organizerReducer, emptyArrangement);
  const [previews, setPreviews] = useState<Previews | null>(null);
  const [watermarkText, setWatermarkText] = useState("CONFIDENTIAL");
  const { files } = useQueueFiles();
  const { outputDir } = useOutputFolder();
  const { globalPassword, filePasswords, passwordFor } = usePasswords();
  const { runAction } = useTools();
  const subject = files[0];
  const subjectPath = subject?.path ?? null;
  // Pictures belong to the file they were made of: after a change of subject the last file's
  // stay hidden until the new one's arrive, and leaving the page tools hides them.
  const counting = screen === "split" || screen === "organize";
  const thumbnails = counting && previews !== null && previews.of === subjectPath ? previews.pictures : NONE;

  // The arrangement as it stands when an action's calls come back, and the password rule of the
  // moment without making the refresh follow the function's identity.
  const latest = useLatest({ arrangement, passwordFor });
  // Only the newest refresh may change the arrangement; an older answer that arrives later
  // (after a screen change, say) is dropped.
  const generation = useRef(0);

  // It runs again whenever the screen, the subject file or any password changes.
  useEffect(() => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    if (!counting || subjectPath === null) {
      dispatch({ type: "uncounted" });
      return;
    }
    const password = latest.current.passwordFor(subjectPath);
    pdfPageCount(subjectPath, password).then(
      (count) => current() && dispatch({ type: "counted", count }),
      () => current() && dispatch({ type: "uncounted" }),
    );
    if (screen !== "organize") return;
    pdfPagePreviews(subjectPath, password, THUMBNAIL_LIMIT).then(
      (answer) => {
        if (!current()) return;
        const pictures: Record<number, string> = {};
        for (const preview of answer) {
          if (preview.imageDataUrl !== null) pictures[preview.page] = preview.imageDataUrl;
        }
        setPreviews({ of: subjectPath, pictures });
      },
      () => current() && setPreviews({ of: subjectPath, pictures: NONE }),
    );
  }, [screen, counting, subjectPath, globalPassword, filePasswords, latest]);

  const runOrganize = useCallback(() => {
    if (!subject || outputDir === "") return Promise.resolve();
    const password = passwordFor(subject.path);
    return runAction(async () => {
      const count = await pdfPageCount(subject.path, password);
      const { order, rotations } = latest.current.arrangement;
      return organizePdf({
        path: subject.path,
        outputDir,
        // Without an arrangement (no count when the screen opened) the document is kept whole.
        pages: order.length > 0 ? [...order] : naturalOrder(count),
        rotations: { ...rotations },
        password,
      });
    });
  }, [subject, outputDir, passwordFor, runAction, latest]);

  const addWatermark = useCallback(() => {
    if (!subject || outputDir === "" || watermarkText.trim() === "") return Promise.resolve();
    return runAction(() =>
      watermarkPdf({
        path: subject.path,
        outputDir,
        text: watermarkText,
        password: passwordFor(subject.path),
      }),
    );
  }, [subject, outputDir, watermarkText, passwordFor, runAction]);

  const addPageNumbers = useCallback(() => {
    if (!subject || outputDir === "") return Promise.resolve();
    return runAction(() =>
      numberPdfPages({ path: subject.path, outputDir, password: passwordFor(subject.path) }),
    );
  }, [subject, outputDir, passwordFor, runAction]);

  return {
    arrangement,
    dispatch,
    thumbnails,
    watermarkText,
    setWatermarkText,
    runOrganize,
    addWatermark,
    addPageNumbers,
  };
}
