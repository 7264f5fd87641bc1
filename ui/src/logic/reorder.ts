// Drag reorder of a list: the dragged element leaves its place and is inserted at the drop
// target's index in the shortened list. A drop on itself, or with an index outside the list,
// changes nothing (and answers the same list).
export function moveItem<T>(list: readonly T[], from: number, to: number): readonly T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return list;
  const rest = list.filter((_, i) => i !== from);
  rest.splice(to, 0, list[from]);
  return rest;
}
