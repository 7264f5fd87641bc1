import { vi } from "vitest";

// A stand-in for the desktop program's side of the command channel: answers the shell's event
// commands like the real shell, hands every other call to `answer`, and delivers events the way
// the shell does (in groups through the page's receiver, only while the event has a
// subscription).
export function installFakeShell(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const subscriptions = new Map<number, string>();
  let nextSubscription = 100;
  const postMessage = vi.fn(async (message: string) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    if (cmd === "event:listen") {
      subscriptions.set(nextSubscription, args.event as string);
      return JSON.stringify(nextSubscription++);
    }
    if (cmd === "event:unlisten") {
      subscriptions.delete(args.id as number);
      return "null";
    }
    return JSON.stringify(await answer(cmd, args));
  });
  window.webkit = { messageHandlers: { tarnwick: { postMessage } } };
  return {
    postMessage,
    calls: () => postMessage.mock.calls.map(([message]) => JSON.parse(message)),
    subscribed: (event: string) => [...subscriptions.values()].filter((e) => e === event).length,
    emit(event: string, payload: unknown) {
      this.emitGroup([[event, payload]]);
    },
    // Events that waited together, handed over in one call as the shell does at a frame.
    emitGroup(events: [string, unknown][]) {
      const heard = events.filter(([event]) => [...subscriptions.values()].includes(event));
      if (heard.length > 0) void window.__TARNWICK_IPC__!.deliverAll(heard);
    },
  };
}
