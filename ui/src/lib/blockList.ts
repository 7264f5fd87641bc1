// A list kept in blocks of at most BLOCK_SIZE elements and treated as immutable, like a frozen
// array. Changing elements copies only the blocks they fall in and the short list of blocks: a
// progress event on a queue of ten thousand rows copies a few hundred references instead of ten
// thousand, whose garbage cost the real window about 0.7 ms per event.
export const BLOCK_SIZE = 256;

export interface BlockList<T> {
  readonly blocks: readonly (readonly T[])[];
  readonly length: number;
}

export function blockListOf<T>(items: readonly T[]): BlockList<T> {
  const blocks: T[][] = [];
  for (let start = 0; start < items.length; start += BLOCK_SIZE) {
    blocks.push(items.slice(start, start + BLOCK_SIZE));
  }
  return { blocks, length: items.length };
}

// The element at `index`, which must be below the list's length.
export function elementAt<T>(list: BlockList<T>, index: number): T {
  return list.blocks[Math.floor(index / BLOCK_SIZE)][index % BLOCK_SIZE];
}

export function toArray<T>(list: BlockList<T>): T[] {
  return list.blocks.flat() as T[];
}

export interface ListEditor<T> {
  // The element at `index` with the changes made so far.
  get: (index: number) => T;
  set: (index: number, value: T) => void;
}

// A copy of the list with the changes that `change` makes through its editor; the list itself
// stays as it was. Blocks without a change are shared with it, and a change that sets nothing
// gives back the list itself.
export function withChanges<T>(list: BlockList<T>, change: (editor: ListEditor<T>) => void): BlockList<T> {
  let blocks: (readonly T[])[] | null = null;
  const copied = new Set<number>();
  const current = () => blocks ?? list.blocks;
  change({
    get: (index) => current()[Math.floor(index / BLOCK_SIZE)][index % BLOCK_SIZE],
    set: (index, value) => {
      const block = Math.floor(index / BLOCK_SIZE);
      blocks ??= [...list.blocks];
      if (!copied.has(block)) {
        blocks[block] = [...blocks[block]];
        copied.add(block);
      }
      (blocks[block] as T[])[index % BLOCK_SIZE] = value;
    },
  });
  return blocks === null ? list : { blocks, length: list.length };
}

// A copy of the list with `items` after its elements; only its last block is copied, when
// the new elements fill it up.
export function withAppended<T>(list: BlockList<T>, items: readonly T[]): BlockList<T> {
  if (items.length === 0) return list;
  let kept = list.blocks;
  let taken = 0;
  const last = kept.at(-1);
  if (last !== undefined && last.length < BLOCK_SIZE) {
    taken = Math.min(BLOCK_SIZE - last.length, items.length);
    kept = [...kept.slice(0, -1), [...last, ...items.slice(0, taken)]];
  }
  return {
    blocks: kept.concat(blockListOf(items.slice(taken)).blocks),
    length: list.length + items.length,
  };
}
