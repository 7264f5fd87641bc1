// The page state that several screens share, held for the life of the page: the queue, the
// output folder and the history, the passwords, the tool result and busy flag, the notice and
// the application version. Everything else lives with the screen that uses it (features/).
import { createContext, useContext, type Context, type ReactNode } from "react";
import { useNoticeState, type NoticeState } from "./notice";
import {
  useHistoryState,
  useOutputFolderState,
  type HistoryState,
  type OutputFolderState,
} from "./outputFolder";
import { usePasswordState, type PasswordState } from "./passwords";
import { useQueueFilesState, useQueueState, type QueueFilesState, type QueueState } from "./queue";
import { useToolState, type ToolState } from "./tools";
import { useVersionState, type VersionState } from "./version";

const NoticeContext = createContext<NoticeState | null>(null);
const VersionContext = createContext<VersionState | null>(null);
const QueueContext = createContext<QueueState | null>(null);
const QueueFilesContext = createContext<QueueFilesState | null>(null);
const OutputFolderContext = createContext<OutputFolderState | null>(null);
const HistoryContext = createContext<HistoryState | null>(null);
const PasswordContext = createContext<PasswordState | null>(null);
const ToolContext = createContext<ToolState | null>(null);

// Each part in a context of its own, so that a change re-renders only the parts that read it.
export function PageState({ children }: { children: ReactNode }) {
  const notice = useNoticeState();
  const version = useVersionState();
  const queue = useQueueState();
  const queueFiles = useQueueFilesState(queue);
  const outputFolder = useOutputFolderState();
  const history = useHistoryState();
  const passwords = usePasswordState();
  const tools = useToolState();
  return (
    <NoticeContext value={notice}>
      <VersionContext value={version}>
        <QueueContext value={queue}>
          <QueueFilesContext value={queueFiles}>
            <OutputFolderContext value={outputFolder}>
              <HistoryContext value={history}>
                <PasswordContext value={passwords}>
                  <ToolContext value={tools}>{children}</ToolContext>
                </PasswordContext>
              </HistoryContext>
            </OutputFolderContext>
          </QueueFilesContext>
        </QueueContext>
      </VersionContext>
    </NoticeContext>
  );
}

function useRequired<T>(context: Context<T | null>, name: string): T {
  const value = useContext(context);
  if (value === null) throw new Error(`${name} is read outside the page state`);
  return value;
}

export const useNotice = () => useRequired(NoticeContext, "the notice");
export const useVersion = () => useRequired(VersionContext, "the version");
export const useQueue = () => useRequired(QueueContext, "the queue");
export const useQueueFiles = () => useRequired(QueueFilesContext, "the queue's files");
export const useOutputFolder = () => useRequired(OutputFolderContext, "the output folder");
export const useHistory = () => useRequired(HistoryContext, "the history");
export const usePasswords = () => useRequired(PasswordContext, "the passwords");
export const useTools = () => useRequired(ToolContext, "the tool result");

export type { NoticeState, Say } from "./notice";
export type { HistoryState, OutputFolderState } from "./outputFolder";
export type { PasswordState } from "./passwords";
export type { QueueFilesState, QueueState } from "./queue";
export type { ToolState } from "./tools";
export type { VersionState } from "./version";
