// The page organiser's arrangement of one document: the new page order, the undo stack of
// earlier orders and the rotation of each page. A reducer, so every change applies to the
// arrangement of the moment it runs, also when a page count arrives mid-edit.

export type Angle = 0 | 90 | 180 | 270;

export interface Arrangement {
  // Pages of the document as last counted; 0 when there is no document or it cannot be counted.
  count: number;
  // Page numbers (from 1) in the order of the new document; each page at most once.
  order: readonly number[];
  // Earlier orders, newest last, at most UNDO_DEPTH.
  undo: readonly (readonly number[])[];
  // Page number to angle; a page without an entry is not turned. Deleted pages keep theirs.
  rotations: Readonly<Record<number, Angle>>;
}

export const UNDO_DEPTH = 20;

export type OrganizerAction =
  | { type: "counted"; count: number }
  | { type: "uncounted" }
  | { type: "move"; index: number; direction: -1 | 1 }
  | { type: "delete"; page: number }
  | { type: "rotate"; page: number }
  | { type: "undo" }
  | { type: "reset" };

export const emptyArrangement: Arrangement = { count: 0, order: [], undo: [], rotations: {} };

export function naturalOrder(count: number): number[] {
  return Array.from({ length: count }, (_, i) => i + 1);
}

function recorded(state: Arrangement): readonly (readonly number[])[] {
  return [...state.undo, state.order].slice(-UNDO_DEPTH);
}

export function organizerReducer(state: Arrangement, action: OrganizerAction): Arrangement {
  switch (action.type) {
    case "counted":
      // A fresh count starts over from the document's own order.
      return { count: action.count, order: naturalOrder(action.count), undo: [], rotations: {} };
    case "uncounted":
      // No document (or none that can be counted): nothing to show, but the history stays.
      return { ...state, count: 0, order: [] };
    case "move": {
      const i = action.index;
      const j = i + action.direction;
      if (i < 0 || i >= state.order.length || j < 0 || j >= state.order.length) return state;
      const order = [...state.order];
      [order[i], order[j]] = [order[j], order[i]];
      return { ...state, order, undo: recorded(state) };
    }
    case "delete":
      if (state.order.length <= 1 || !state.order.includes(action.page)) return state;
      return {
        ...state,
        order: state.order.filter((page) => page !== action.page),
        undo: recorded(state),
      };
    case "rotate": {
      const angle = (((state.rotations[action.page] ?? 0) + 90) % 360) as Angle;
      return { ...state, rotations: { ...state.rotations, [action.page]: angle } };
    }
    case "undo":
      if (state.undo.length === 0) return state;
      return { ...state, order: state.undo[state.undo.length - 1], undo: state.undo.slice(0, -1) };
    case "reset":
      return { ...state, order: naturalOrder(state.count), undo: recorded(state), rotations: {} };
  }
}

export function rotationOf(state: Arrangement, page: number): Angle {
  return state.rotations[page] ?? 0;
}
