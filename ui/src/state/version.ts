// What the frame takes from the shell when the page starts: the application version, the files
// named on the launch command line, and files dragged over the window from other programs.
import { useEffect, useState, type Dispatch, type SetStateAction } from "react";
import { startupFiles } from "../api/client";
import { getVersion, onDragDropEvent } from "../api/shell";

export interface FrameInputs {
  // Empty until the shell has answered; an update check sets it again.
  version: string;
  setVersion: Dispatch<SetStateAction<string>>;
  // Files are being dragged over the window.
  draggingOver: boolean;
}

// `addToQueue` receives the launch files and every drop; it must be a stable function.
export function useFrameInputs(addToQueue: (paths: readonly string[]) => Promise<void>): FrameInputs {
  const [version, setVersion] = useState("");
  const [draggingOver, setDraggingOver] = useState(false);

  useEffect(() => {
    getVersion()
      .then(setVersion)
      .catch((error: unknown) => console.error("could not read the application version", error));
    startupFiles()
      .then((paths) => addToQueue(Array.isArray(paths) ? paths : []))
      .catch((error: unknown) => console.error("could not read the launch files", error));
    let stop: (() => Promise<void>) | null = null;
    let gone = false;
    onDragDropEvent((event) => {
      if (event.type === "over") setDraggingOver(true);
      else if (event.type === "leave") setDraggingOver(false);
      else if (event.type === "drop") {
        setDraggingOver(false);
        void addToQueue(event.paths);
      }
    })
      .then((unlisten) => {
        if (gone) void unlisten();
        else stop = unlisten;
      })
      .catch((error: unknown) => console.error("could not follow dragged files", error));
    return () => {
      gone = true;
      if (stop) void stop();
    };
  }, [addToQueue]);

  return { version, setVersion, draggingOver };
}
