// The value of the latest render, for handlers and answers that run later: they read it when
// they run instead of the copy their closure was made with, so a callback can keep its
// identity (no re-subscription, no memoised child re-rendered) and still see the present.
import { useInsertionEffect, useRef, type RefObject } from "react";

export function useLatest<T>(value: T): Readonly<RefObject<T>> {
  const ref = useRef(value);
  // Before any layout effect or handler of this commit can read it; never during render, which
  // may be thrown away.
  useInsertionEffect(() => {
    ref.current = value;
  });
  return ref;
}
