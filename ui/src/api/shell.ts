// The page's one channel to the desktop program. Every exchange goes through here: backend
// commands by name with one JSON object, the shell's own commands ("facility:action" names that
// the shell checks against the window's permissions), and events that the program pushes.
//
// Transport: the shell registers the script message handler "tarnwick". A message is the JSON
// text {"cmd": name, "args": {...}}; the handler's promise resolves with the JSON text of the
// answer, or rejects with the error text. Events arrive in groups, oldest first: the shell calls
// `window.__TARNWICK_IPC__.deliverAll([[event, payload], ...])` with every event that waited for
// delivery, and sends the next group only once the promise it returns has settled.

import { reasonText } from "./errorText";

export type UnlistenFn = () => Promise<void>;

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type EventHandler<T> = (event: ShellEvent<T>) => void;

// Receives the payloads of one event that arrived together, oldest first: a listener that
// applies them as one change costs the page one render per group instead of one per event.
export type GroupHandler<T> = (payloads: T[]) => void;

interface MessageHandler {
  postMessage(message: string): Promise<unknown>;
}

interface Receiver {
  deliver(event: string, payload: unknown): void;
  deliverAll(events: [string, unknown][]): Promise<void>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, MessageHandler | undefined> };
    __TARNWICK_IPC__?: Receiver;
  }
}

const HANDLER_NAME = "tarnwick";

// Runs a command and resolves with its answer. A failed command rejects with its error text
// (a string, exactly as the program wrote it).
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.[HANDLER_NAME];
  if (!handler) throw "The desktop program's command channel is not available";
  let answer: unknown;
  try {
    answer = await handler.postMessage(JSON.stringify({ cmd, args }));
  } catch (reason) {
    throw reasonText(reason);
  }
  return (typeof answer === "string" ? JSON.parse(answer) : answer) as T;
}

// Listeners of each event, keyed by the page's own listener number. The shell only needs to
// know that an event has listeners; fanning out to each of them happens here.
const listeners = new Map<string, Map<number, GroupHandler<unknown>>>();
let nextListener = 1;

function handOver(event: string, payloads: unknown[]): void {
  const handlers = [...(listeners.get(event)?.values() ?? [])];
  for (const handler of handlers) {
    try {
      handler(payloads);
    } catch (error) {
      console.error(`listener of ${event} failed`, error);
    }
  }
}

// Settles once the page has drawn what a group changed (at its next animation frame), or after a
// quarter of a second when no frame comes (a hidden window draws none).
function drawn(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 250);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

// Hands each run of consecutive events of one name to that event's listeners as one group, so
// the order of all events stays as the shell sent it. The shell waits for the promise before it
// sends the next group: however fast events come, the page renders at most one group per frame
// and falls behind by no more than one group.
function deliverAll(events: [string, unknown][]): Promise<void> {
  let start = 0;
  while (start < events.length) {
    const event = events[start][0];
    let end = start + 1;
    while (end < events.length && events[end][0] === event) end++;
    handOver(
      event,
      events.slice(start, end).map(([, payload]) => payload),
    );
    start = end;
  }
  return drawn();
}

function deliver(event: string, payload: unknown): void {
  void deliverAll([[event, payload]]);
}

function installReceiver(): void {
  if (window.__TARNWICK_IPC__) return;
  Object.defineProperty(window, "__TARNWICK_IPC__", {
    value: { deliver, deliverAll },
    writable: false,
    configurable: false,
  });
}
installReceiver();

function removeListener(event: string, id: number): void {
  const handlers = listeners.get(event);
  handlers?.delete(id);
  if (handlers && handlers.size === 0) listeners.delete(event);
}

// Subscribes to an event with a handler for its groups. Resolves once the shell delivers the
// event, with the function that ends this subscription; every listener of an event receives
// every emission.
export async function listenGroups<T>(event: string, handler: GroupHandler<T>): Promise<UnlistenFn> {
  const id = nextListener++;
  let handlers = listeners.get(event);
  if (!handlers) listeners.set(event, (handlers = new Map()));
  handlers.set(id, handler as GroupHandler<unknown>);
  let subscription: number;
  try {
    subscription = await invoke<number>("event:listen", { event });
  } catch (error) {
    removeListener(event, id);
    throw error;
  }
  let active = true;
  return async () => {
    if (!active) return;
    active = false;
    removeListener(event, id);
    await invoke<null>("event:unlisten", { event, id: subscription });
  };
}

// Subscribes to an event with a handler for each emission, in order; one that fails does not
// keep the emissions after it from the handler.
export function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  return listenGroups<T>(event, (payloads) => {
    for (const payload of payloads) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(`listener of ${event} failed`, error);
      }
    }
  });
}

export interface Position {
  x: number;
  y: number;
}

// Files dragged from the system over the window. Positions are in the page's CSS pixels.
export type DragDropEvent =
  | { type: "enter"; paths: string[]; position: Position }
  | { type: "over"; position: Position }
  | { type: "drop"; paths: string[]; position: Position }
  | { type: "leave" };

const DRAG_EVENTS = {
  enter: "shell:drag-enter",
  over: "shell:drag-over",
  drop: "shell:drag-drop",
  leave: "shell:drag-leave",
} as const;

// Subscribes to the four drag-and-drop events of this window's web view at once.
export async function onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn> {
  const subscriptions = await Promise.all(
    (Object.keys(DRAG_EVENTS) as (keyof typeof DRAG_EVENTS)[]).map((type) =>
      listen<Omit<DragDropEvent, "type"> | null>(DRAG_EVENTS[type], ({ payload }) =>
        handler({ type, ...(payload ?? {}) } as DragDropEvent),
      ),
    ),
  );
  return async () => {
    await Promise.all(subscriptions.map((unlisten) => unlisten()));
  };
}

// The application's version text.
export function getVersion(): Promise<string> {
  return invoke<string>("app:version");
}

export function setWindowTitle(title: string): Promise<void> {
  return invoke<null>("window:set_title", { title }).then(() => undefined);
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
}

// The system's open dialog: the chosen paths (one path when `multiple` is off), or null when
// the user cancels.
export function openDialog(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function openDialog(options?: OpenDialogOptions & { multiple?: false }): Promise<string | null>;
export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke<string | string[] | null>("dialog:open", { ...options });
}
