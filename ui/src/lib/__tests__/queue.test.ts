import { describe, expect, it } from "vitest";
import type { CompressionResult } from "../../api/types";
import type { CompressionProgress } from "../../api/types";
import {
  batchPaths,
  emptyQueue,
  finishedCount,
  pdfPaths,
  queueOf,
  queueReducer,
  type Queue,
  type QueueAction,
  type QueueItem,
} from "../queue";
import { BLOCK_SIZE, elementAt, toArray } from "../blockList";

const ready = (path: string, size = 100): QueueItem => ({
  path,
  name: path.slice(path.lastIndexOf("/") + 1),
  size,
  status: "ready",
});

function result(inputPath: string, fields: Partial<CompressionResult>): CompressionResult {
  return {
    inputPath,
    outputPath: null,
    inputBytes: 100,
    outputBytes: null,
    savedPercent: null,
    success: true,
    error: null,
    imagesProcessed: 0,
    targetDpi: null,
    strategy: null,
    errorCode: null,
    durationMs: 0,
    imagesSeen: 0,
    imagesDownsampled: 0,
    usedOriginal: false,
    ...fields,
  };
}

// The rows after the actions, applied one after the other to the queue of these rows.
const run = (items: QueueItem[], ...actions: QueueAction[]) =>
  toArray(actions.reduce(queueReducer, queueOf(items)).items);
// One event as a group of its own, as the shell hands over a lone event.
const progress = (event: CompressionProgress): QueueAction => ({ type: "progress", progress: [event] });

describe("pdfPaths", () => {
  it("keeps PDFs by their lower-cased ending, in order", () => {
    expect(pdfPaths(["/d/a.PDF", "/d/notes.txt", "/d/b.pdf", "/d/c.pdf.bak", "/d/pdf", "/d/x.Pdf"])).toEqual([
      "/d/a.PDF",
      "/d/b.pdf",
      "/d/x.Pdf",
    ]);
  });
});

describe("adding rows", () => {
  it.each([
    [
      "sizes from the map, 0 when it has none",
      [],
      ["/x/a.pdf", "/x/b.pdf"],
      { "/x/a.pdf": 7 },
      [
        ["/x/a.pdf", 7],
        ["/x/b.pdf", 0],
      ],
    ],
    ["the size map is read by the exact path text", [], ["/x/A.pdf"], { "/x/a.pdf": 7 }, [["/x/A.pdf", 0]]],
    [
      "a path queued in another letter case is not queued again",
      [ready("/x/a.pdf")],
      ["/x/A.pdf", "/x/b.pdf"],
      {},
      [
        ["/x/a.pdf", 100],
        ["/x/b.pdf", 0],
      ],
    ],
    [
      "a path named twice in one addition becomes one row",
      [],
      ["/x/a.pdf", "/x/a.pdf", "/X/A.PDF"],
      {},
      [["/x/a.pdf", 0]],
    ],
    [
      "new rows go to the end",
      [ready("/z/last.pdf")],
      ["/a/first.pdf"],
      {},
      [
        ["/z/last.pdf", 100],
        ["/a/first.pdf", 0],
      ],
    ],
  ] as const)("%s", (_, queue, paths, sizes, rows) => {
    const next = toArray(queueReducer(queueOf([...queue]), { type: "add", paths, sizes }).items);
    expect(next.map((item) => [item.path, item.size])).toEqual(rows);
    expect(next.every((item) => item.name === item.path.slice(item.path.lastIndexOf("/") + 1))).toBe(true);
  });

  it("two additions that overlap queue each path once", () => {
    // Both inspect_files calls were made on an empty queue; their answers arrive one after the other.
    const next = run(
      [],
      { type: "add", paths: ["/x/a.pdf", "/x/b.pdf"], sizes: {} },
      { type: "add", paths: ["/x/b.pdf", "/x/c.pdf"], sizes: {} },
    );
    expect(next.map((item) => item.path)).toEqual(["/x/a.pdf", "/x/b.pdf", "/x/c.pdf"]);
  });
});

describe("progress events", () => {
  const queue = [ready("/x/a.pdf"), ready("/x/b.pdf")];

  it("a start event marks the row processing and keeps its members", () => {
    const [a, b] = run(queue, progress({ index: 0, total: 2, inputPath: "/x/a.pdf", result: null }));
    expect(a).toEqual({ ...queue[0], status: "processing" });
    expect(b).toBe(queue[1]);
  });

  it("a success copies the result's members and leaves nulls absent", () => {
    const [a] = run(
      queue,
      progress({
        index: 0,
        total: 2,
        inputPath: "/x/a.pdf",
        result: result("/x/a.pdf", {
          outputPath: "/out/a-compressed.pdf",
          outputBytes: 40,
          imagesProcessed: 3,
          targetDpi: null,
          strategy: "grayscale",
          durationMs: 12,
          imagesSeen: 4,
          imagesDownsampled: 2,
          usedOriginal: false,
        }),
      }),
    );
    expect(a).toEqual({
      ...queue[0],
      status: "done",
      outputPath: "/out/a-compressed.pdf",
      outputBytes: 40,
      imagesProcessed: 3,
      strategy: "grayscale",
      durationMs: 12,
      imagesSeen: 4,
      imagesDownsampled: 2,
      usedOriginal: false,
    });
    expect("targetDpi" in a).toBe(false);
  });

  it.each([
    [
      "with its own text and code",
      { error: "encrypted_pdf|Password required", errorCode: "encrypted_pdf" },
      { error: "encrypted_pdf|Password required", errorCode: "encrypted_pdf" },
    ],
    [
      "without a text: the English failure text",
      { error: null, errorCode: null },
      { error: "Processing failed" },
    ],
  ])("a failure %s", (_, fields, expected) => {
    const [a] = run(
      queue,
      progress({
        index: 0,
        total: 2,
        inputPath: "/x/a.pdf",
        result: result("/x/a.pdf", { success: false, ...fields }),
      }),
    );
    expect(a).toEqual({ ...queue[0], status: "error", ...expected });
  });

  it("an event for a path in another letter case, or for no row, changes nothing", () => {
    const before = queueOf(queue);
    const next = queueReducer(before, {
      type: "progress",
      progress: ["/x/A.pdf", "/y/other.pdf"].map((inputPath) => ({
        index: 0,
        total: 1,
        inputPath,
        result: null,
      })),
    });
    expect(next).toBe(before);
  });

  it("rows follow the last event of each path, whatever order files finish in", () => {
    const start = (p: string) => progress({ index: 0, total: 2, inputPath: p, result: null });
    const end = (p: string, ok: boolean) =>
      progress({
        index: 0,
        total: 2,
        inputPath: p,
        result: result(p, { success: ok, outputBytes: ok ? 10 : null }),
      });
    const next = run(
      queue,
      start("/x/a.pdf"),
      start("/x/b.pdf"),
      end("/x/b.pdf", false),
      end("/x/a.pdf", true),
    );
    expect(next.map((item) => item.status)).toEqual(["done", "error"]);
  });
});

describe("a batch's start", () => {
  it("makes its rows ready again without earlier results and leaves other rows alone", () => {
    const done: QueueItem = {
      ...ready("/x/a.pdf"),
      status: "done",
      outputBytes: 10,
      outputPath: "/o/a.pdf",
      usedOriginal: true,
      imagesProcessed: 2,
      targetDpi: 160,
      strategy: "color",
      durationMs: 3,
      imagesSeen: 2,
      imagesDownsampled: 1,
    };
    const failed: QueueItem = { ...ready("/x/b.pdf"), status: "error", error: "x", errorCode: "disk_full" };
    const next = run([done, failed], { type: "reset", paths: ["/x/b.pdf"] });
    expect(next[0]).toBe(done);
    expect(next[1]).toEqual(ready("/x/b.pdf"));
    expect(run([done], { type: "reset", paths: ["/x/a.pdf"] })[0]).toEqual(ready("/x/a.pdf"));
  });
});

describe("removing and moving", () => {
  const queue = [ready("/a.pdf"), ready("/b.pdf"), ready("/c.pdf")];
  const order = (q: readonly QueueItem[]) => q.map((item) => item.path.slice(1, 2)).join("");

  it.each([
    [{ type: "remove", path: "/b.pdf" }, "ac"],
    [{ type: "remove", path: "/B.pdf" }, "abc"],
    [{ type: "clear" }, ""],
    [{ type: "move", from: 0, to: 2 }, "bca"],
    [{ type: "move", from: 2, to: 0 }, "cab"],
    [{ type: "move", from: 1, to: 1 }, "abc"],
    [{ type: "move", from: 5, to: 0 }, "abc"],
  ] as const)("%o gives %s", (action, expected) => {
    expect(order(toArray(queueReducer(queueOf(queue), action).items))).toBe(expected);
  });
});

describe("batch figures", () => {
  const queue: QueueItem[] = [
    { ...ready("/a.pdf", 1000), status: "done", outputBytes: 400 },
    { ...ready("/b.pdf", 500), status: "error", error: "x" },
    { ...ready("/c.pdf", 300), status: "ready" },
    { ...ready("/d.pdf", 0), status: "error", error: "y" },
    { ...ready("/e.pdf", 200), status: "processing" },
  ];

  it("a retry sends only the failed rows; a batch sends every row", () => {
    expect(batchPaths(queueOf(queue).items, true)).toEqual(["/b.pdf", "/d.pdf"]);
    expect(batchPaths(queueOf(queue).items, false)).toHaveLength(5);
  });

  it("counts finished rows and totals every row, a row without output at its own size", () => {
    const { totals } = queueOf(queue);
    expect(finishedCount(totals)).toBe(3);
    expect(totals).toEqual({
      counts: { ready: 1, processing: 1, done: 1, error: 2 },
      inputBytes: 2000,
      outputBytes: 1400,
    });
  });
});

describe("a group of events", () => {
  const queue = [ready("/x/a.pdf"), ready("/x/b.pdf"), ready("/x/c.pdf")];
  const events: CompressionProgress[] = [
    { index: 0, total: 3, inputPath: "/x/a.pdf", result: null },
    { index: 1, total: 3, inputPath: "/x/b.pdf", result: null },
    { index: 0, total: 3, inputPath: "/x/a.pdf", result: result("/x/a.pdf", { outputBytes: 10 }) },
    { index: 2, total: 3, inputPath: "/x/none.pdf", result: null },
    { index: 1, total: 3, inputPath: "/x/b.pdf", result: result("/x/b.pdf", { success: false, error: "x" }) },
  ];

  it("is applied in its order as one change, as the same events one at a time would be", () => {
    const grouped = queueReducer(queueOf(queue), { type: "progress", progress: events });
    const single = events.map(progress).reduce(queueReducer, queueOf(queue));
    expect(grouped.items).toEqual(single.items);
    expect(grouped.totals).toEqual(single.totals);
    expect(toArray(grouped.items).map((item) => item.status)).toEqual(["done", "error", "ready"]);
    expect(elementAt(grouped.items, 2)).toBe(queue[2]);
  });
});

describe("a long queue", () => {
  it("copies only the blocks of the rows that a group of events changes", () => {
    const rows = Array.from({ length: 4 * BLOCK_SIZE + 3 }, (_, n) => ready(`/x/${n}.pdf`));
    const before = queueOf(rows);
    const touched = [5, 3 * BLOCK_SIZE + 1, 4 * BLOCK_SIZE + 2];
    const after = queueReducer(before, {
      type: "progress",
      progress: touched.map((n) => ({
        index: n,
        total: rows.length,
        inputPath: `/x/${n}.pdf`,
        result: null,
      })),
    });
    const changedBlocks = new Set(touched.map((n) => Math.floor(n / BLOCK_SIZE)));
    after.items.blocks.forEach((block, n) => {
      if (changedBlocks.has(n)) expect(block).not.toBe(before.items.blocks[n]);
      else expect(block).toBe(before.items.blocks[n]);
    });
    expect(toArray(after.items).flatMap((item, n) => (item.status === "processing" ? [n] : []))).toEqual(
      touched,
    );
    // The queue before the events is left as it was.
    expect(toArray(before.items).every((item, n) => item === rows[n])).toBe(true);
    expect(after.totals.counts).toEqual({ ready: rows.length - 3, processing: 3, done: 0, error: 0 });
  });
});

describe("the kept positions and totals", () => {
  // What a walk over the rows would find; the queue keeps it without walking them.
  function expectConsistent(queue: Queue) {
    const fresh = queueOf(toArray(queue.items));
    expect(queue.totals).toEqual(fresh.totals);
    expect([...queue.positions]).toEqual([...fresh.positions]);
    expect([...queue.keys].sort()).toEqual([...fresh.keys].sort());
    const file = ({ path, name, size }: { path: string; name: string; size: number }) => [path, name, size];
    expect(queue.files.map(file)).toEqual(toArray(queue.items).map(file));
  }

  it("keep the files as they were through a batch's start and progress, and only then", () => {
    const before = queueOf([ready("/a.pdf"), ready("/b.pdf"), ready("/c.pdf")]);
    const kept: QueueAction[] = [
      { type: "reset", paths: ["/a.pdf"] },
      progress({ index: 0, total: 3, inputPath: "/a.pdf", result: null }),
      progress({ index: 0, total: 3, inputPath: "/b.pdf", result: result("/b.pdf", { outputBytes: 50 }) }),
    ];
    const changed: QueueAction[] = [
      { type: "add", paths: ["/d.pdf"], sizes: {} },
      { type: "remove", path: "/a.pdf" },
      { type: "move", from: 0, to: 2 },
      { type: "clear" },
    ];
    for (const action of kept) {
      const after = queueReducer(before, action);
      expect(after.items).not.toBe(before.items);
      expect(after.files).toBe(before.files);
    }
    for (const action of changed) expect(queueReducer(before, action).files).not.toBe(before.files);
  });

  it("stay right through every kind of change", () => {
    const paths = Array.from({ length: 12 }, (_, n) => `/x/file-${n}.pdf`);
    // A fixed pseudo-random sequence: the same steps on every run.
    let seed = 7;
    const next = (limit: number) => (
      (seed = (seed * 1103515245 + 12345) % 2147483648),
      Math.floor(seed / 65536) % limit
    );
    const step = (): QueueAction => {
      const path = paths[next(paths.length)];
      switch (next(8)) {
        case 0:
          return {
            type: "add",
            paths: [path, path.toUpperCase(), paths[next(paths.length)]],
            sizes: { [path]: next(1000) },
          };
        case 1:
          return { type: "remove", path };
        case 2:
          return { type: "move", from: next(6), to: next(6) };
        case 3:
          return { type: "reset", paths: [path] };
        case 4:
          return next(10) === 0 ? { type: "clear" } : { type: "progress", progress: [] };
        default: {
          const outcome = next(3);
          return progress({
            index: 0,
            total: 1,
            inputPath: path,
            result:
              outcome === 0
                ? null
                : result(path, {
                    success: outcome === 1,
                    outputBytes: outcome === 1 ? next(500) : null,
                    error: "x",
                  }),
          });
        }
      }
    };
    let queue: Queue = emptyQueue;
    let mostFinished = 0;
    for (let n = 0; n < 400; n++) {
      queue = queueReducer(queue, step());
      expectConsistent(queue);
      mostFinished = Math.max(mostFinished, finishedCount(queue.totals));
    }
    // The sequence did reach rows with results, not only additions and removals.
    expect(mostFinished).toBeGreaterThan(2);
  });
});
