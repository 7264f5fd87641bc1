// The page organiser: the arrangement of the subject file's pages (the queue's first row), the
// thumbnails, the watermark text, the page-count refresh that restarts the arrangement, and the
// organise, watermark and page-number actions.
import { useCallback, useEffect, useReducer, useRef, useState, type Dispatch } from "react";
import { numberPdfPages, organizePdf, pdfPageCount, pdfPagePreviews, watermarkPdf } from "../api/client";
import {
  emptyArrangement,
  naturalOrder,
  organizerReducer,
  type Arrangement,
  type OrganizerAction,
} from "../logic/organizer";
import type { FilePasswords } from "../logic/passwords";
import type { ToolContext } from "./toolScreens";
import type { ToolState } from "./tools";

// Thumbnails are asked for the first pages only, so a long document opens quickly.
export const THUMBNAIL_LIMIT = 80;

// What the refresh follows: it runs again whenever one of these changes.
export interface RefreshInputs {
  screen: string;
  subjectPath: string | null;
  globalPassword: string;
  filePasswords: FilePasswords;
  passwordFor: (path: string) => string | null;
}

export interface OrganizerState {
  arrangement: Arrangement;
  dispatch: Dispatch<OrganizerAction>;
  // Page number to the PNG data URL of its preview, for pages that have one.
  thumbnails: Readonly<Record<number, string>>;
  watermarkText: string;
  setWatermarkText: (text: string) => void;
  runOrganize: (context: ToolContext) => Promise<void>;
  addWatermark: (context: ToolContext) => Promise<void>;
  addPageNumbers: (context: ToolContext) => Promise<void>;
}

export function useOrganizer(inputs: RefreshInputs, tools: ToolState): OrganizerState {
  const [arrangement, dispatch] = useReducer(organizerReducer, emptyArrangement);
  const [thumbnails, setThumbnails] = useState<Readonly<Record<number, string>>>({});
  const [watermarkText, setWatermarkText] = useState("CONFIDENTIAL");
  const { runAction } = tools;

  // The arrangement as it stands when an action's calls come back.
  const latest = useRef(arrangement);
  latest.current = arrangement;

  const { screen, subjectPath, globalPassword, filePasswords } = inputs;
  const passwordFor = useRef(inputs.passwordFor);
  passwordFor.current = inputs.passwordFor;
  // Only the newest refresh may change the arrangement; an older answer that arrives later
  // (after a screen change, say) is dropped.
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    if ((screen !== "split" && screen !== "organize") || subjectPath === null) {
      dispatch({ type: "uncounted" });
      setThumbnails({});
      return;
    }
    const password = passwordFor.current(subjectPath);
    pdfPageCount(subjectPath, password).then(
      (count) => current() && dispatch({ type: "counted", count }),
      () => current() && dispatch({ type: "uncounted" }),
    );
    if (screen !== "organize") return;
    pdfPagePreviews(subjectPath, password, THUMBNAIL_LIMIT).then(
      (previews) => {
        if (!current()) return;
        const pictures: Record<number, string> = {};
        for (const preview of previews) {
          if (preview.imageDataUrl !== null) pictures[preview.page] = preview.imageDataUrl;
        }
        setThumbnails(pictures);
      },
      () => current() && setThumbnails({}),
    );
  }, [screen, subjectPath, globalPassword, filePasswords]);

  const runOrganize = useCallback(
    (context: ToolContext) => {
      const subject = context.queue[0];
      if (!subject || context.outputDir === "") return Promise.resolve();
      const password = context.passwordFor(subject.path);
      return runAction(async () => {
        const count = await pdfPageCount(subject.path, password);
        const { order, rotations } = latest.current;
        return organizePdf({
          path: subject.path,
          outputDir: context.outputDir,
          // Without an arrangement (no count when the screen opened) the document is kept whole.
          pages: order.length > 0 ? [...order] : naturalOrder(count),
          rotations: { ...rotations },
          password,
        });
      });
    },
    [runAction],
  );

  const addWatermark = useCallback(
    (context: ToolContext) => {
      const subject = context.queue[0];
      if (!subject || context.outputDir === "" || watermarkText.trim() === "") return Promise.resolve();
      return runAction(() =>
        watermarkPdf({
          path: subject.path,
          outputDir: context.outputDir,
          text: watermarkText,
          password: context.passwordFor(subject.path),
        }),
      );
    },
    [runAction, watermarkText],
  );

  const addPageNumbers = useCallback(
    (context: ToolContext) => {
      const subject = context.queue[0];
      if (!subject || context.outputDir === "") return Promise.resolve();
      return runAction(() =>
        numberPdfPages({ path: subject.path, outputDir: context.outputDir, password: context.passwordFor(subject.path) }),
      );
    },
    [runAction],
  );

  return { arrangement, dispatch, thumbnails, watermarkText, setWatermarkText, runOrganize, addWatermark, addPageNumbers };
}
