// A value that renders follow and that handlers and answers read as it is at the moment they
// run: one store holds it, so a second click in the same moment sees what the first one set,
// without a copy in a ref to keep in step with a state.
import { useMemo, useState, useSyncExternalStore } from "react";

export interface Cell<T> {
  // The value this render shows.
  value: T;
  // The value of this moment.
  get: () => T;
  set: (next: T) => void;
}

function store<T>(initial: T) {
  let current = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => current,
    set: (next: T) => {
      if (Object.is(next, current)) return;
      current = next;
      for (const listener of listeners) listener();
    },
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export function useCell<T>(initial: T): Cell<T> {
  const [cell] = useState(() => store(initial));
  const value = useSyncExternalStore(cell.subscribe, cell.get);
  return useMemo(() => ({ value, get: cell.get, set: cell.set }), [value, cell]);
}
