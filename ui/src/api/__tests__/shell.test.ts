import { afterEach, describe, expect, it, vi } from "vitest";
import {
  getVersion,
  invoke,
  listen,
  listenGroups,
  onDragDropEvent,
  openDialog,
  type DragDropEvent,
} from "../shell";
import { installFakeShell } from "./fakeShell";

afterEach(() => {
  delete window.webkit;
});

describe("invoke", () => {
  it.each([
    ["a list", ["/a.pdf", "/b c.pdf"]],
    ["null", null],
    ["a record with its key order", { inputPath: "/a.pdf", outputPath: null, success: true }],
    ["a text", "1.0.0-rc.15"],
  ])("sends the name and one JSON object and resolves with %s", async (_, value) => {
    const shell = installFakeShell(() => value);
    await expect(invoke("startup_files", { recursive: true, path: "/x" })).resolves.toEqual(value);
    expect(shell.calls()).toEqual([{ cmd: "startup_files", args: { recursive: true, path: "/x" } }]);
  });

  it("sends an empty object when the command takes no arguments", async () => {
    const shell = installFakeShell(() => "1.0.0-rc.15");
    await expect(getVersion()).resolves.toBe("1.0.0-rc.15");
    expect(shell.calls()).toEqual([{ cmd: "app:version", args: {} }]);
  });

  it.each([
    ["an Error", new Error("invalid_pdf|Input is not a PDF file")],
    ["a string", "invalid_pdf|Input is not a PDF file"],
  ])("rejects with the error text when the shell rejects with %s", async (_, reason) => {
    const shell = installFakeShell(() => null);
    shell.postMessage.mockRejectedValueOnce(reason);
    await expect(invoke("analyze_pdf", { path: "/a.pdf" })).rejects.toBe(
      "invalid_pdf|Input is not a PDF file",
    );
  });

  it("rejects with a text when the page runs outside the desktop program", async () => {
    await expect(invoke("startup_files")).rejects.toMatch(/not available/);
  });
});

describe("listen", () => {
  it("delivers every emission to every listener until it unlistens", async () => {
    const shell = installFakeShell(() => null);
    const first = vi.fn();
    const second = vi.fn();
    const other = vi.fn();
    const unlistenFirst = await listen("compression-progress", first);
    await listen("compression-progress", second);
    await listen("update-download-progress", other);

    shell.emit("compression-progress", { index: 0, total: 2 });
    shell.emit("compression-progress", { index: 1, total: 2 });
    await unlistenFirst();
    shell.emit("compression-progress", { index: 1, total: 2, result: null });

    expect(first.mock.calls.map(([e]) => e.payload)).toEqual([
      { index: 0, total: 2 },
      { index: 1, total: 2 },
    ]);
    expect(second).toHaveBeenCalledTimes(3);
    expect(second).toHaveBeenLastCalledWith({
      event: "compression-progress",
      payload: { index: 1, total: 2, result: null },
    });
    expect(other).not.toHaveBeenCalled();
    expect(shell.subscribed("compression-progress")).toBe(1);
  });

  it("keeps delivering to the other listeners when one throws", async () => {
    const shell = installFakeShell(() => null);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const after = vi.fn();
    await listen("update-download-progress", () => {
      throw new Error("broken listener");
    });
    await listen("update-download-progress", after);
    shell.emit("update-download-progress", { downloaded: 1, total: 2, percent: 50 });
    expect(after).toHaveBeenCalledOnce();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("tells the shell once per unlisten, also when called twice", async () => {
    const shell = installFakeShell(() => null);
    const unlisten = await listen("compression-progress", () => {});
    await unlisten();
    await unlisten();
    expect(shell.calls().filter((c) => c.cmd === "event:unlisten")).toEqual([
      { cmd: "event:unlisten", args: { event: "compression-progress", id: 100 } },
    ]);
  });

  it("registers nothing when the shell refuses the subscription", async () => {
    const shell = installFakeShell(() => null);
    shell.postMessage.mockRejectedValueOnce("event:listen not allowed");
    const handler = vi.fn();
    await expect(listen("compression-progress", handler)).rejects.toBe("event:listen not allowed");
    window.__TARNWICK_IPC__!.deliver("compression-progress", {});
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("a group of events", () => {
  it("reaches each listener in the shell's order, consecutive emissions of one event together", async () => {
    const shell = installFakeShell(() => null);
    // Listeners of earlier tests are still subscribed; one of them fails on purpose.
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: string[] = [];
    await listenGroups<number>("compression-progress", (payloads) =>
      seen.push(`progress ${payloads.join(",")}`),
    );
    await listen<number>("compression-progress", ({ payload }) => seen.push(`one ${payload}`));
    await listenGroups<number>("update-download-progress", (payloads) =>
      seen.push(`download ${payloads.join(",")}`),
    );

    shell.emitGroup([
      ["compression-progress", 1],
      ["compression-progress", 2],
      ["update-download-progress", 50],
      ["compression-progress", 3],
      ["nobody-listens", 0],
    ]);

    expect(seen).toEqual(["progress 1,2", "one 1", "one 2", "download 50", "progress 3", "one 3"]);
    error.mockRestore();
  });

  it("still reaches a listener of single emissions after one of them failed", async () => {
    const shell = installFakeShell(() => null);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    await listen<number>("compression-progress", ({ payload }) => {
      if (payload === 1) throw new Error("broken on the first");
      seen.push(payload);
    });
    shell.emitGroup([
      ["compression-progress", 1],
      ["compression-progress", 2],
    ]);
    expect(seen).toEqual([2]);
    error.mockRestore();
  });
});

describe("onDragDropEvent", () => {
  it("turns the shell's four drag events into typed events", async () => {
    const shell = installFakeShell(() => null);
    const events: DragDropEvent[] = [];
    const unlisten = await onDragDropEvent((event) => events.push(event));

    shell.emit("shell:drag-enter", { paths: ["/a.pdf"], position: { x: 1, y: 2 } });
    shell.emit("shell:drag-over", { position: { x: 3, y: 4 } });
    shell.emit("shell:drag-leave", null);
    shell.emit("shell:drag-drop", { paths: ["/a.pdf", "/b.png"], position: { x: 5, y: 6 } });
    await unlisten();
    shell.emit("shell:drag-over", { position: { x: 7, y: 8 } });

    expect(events).toEqual([
      { type: "enter", paths: ["/a.pdf"], position: { x: 1, y: 2 } },
      { type: "over", position: { x: 3, y: 4 } },
      { type: "leave" },
      { type: "drop", paths: ["/a.pdf", "/b.png"], position: { x: 5, y: 6 } },
    ]);
  });
});

describe("openDialog", () => {
  it("passes the options and answers the chosen paths or null", async () => {
    const answers: unknown[] = [["/a.pdf", "/b.pdf"], null];
    const shell = installFakeShell(() => answers.shift());
    const options = {
      multiple: true as const,
      title: "Choose PDFs",
      filters: [{ name: "PDF documents", extensions: ["pdf"] }],
    };
    await expect(openDialog(options)).resolves.toEqual(["/a.pdf", "/b.pdf"]);
    await expect(openDialog({ directory: true })).resolves.toBeNull();
    expect(shell.calls()).toEqual([
      { cmd: "dialog:open", args: options },
      { cmd: "dialog:open", args: { directory: true } },
    ]);
  });
});
