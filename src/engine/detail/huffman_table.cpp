#include "detail/huffman_table.h"

#include <limits>

namespace tarnwick::engine::detail {
namespace {

// Symbol 256 is reserved with a count of 1, so that its code, the all-ones one, is never used.
constexpr int kSymbols = 257;
// The deepest a Huffman tree over 257 symbols can grow.
constexpr int kDeepest = kSymbols - 1;

// The index of the smallest non-zero count, the highest index among equals; -1 when none.
int smallest(const std::array<uint64_t, kSymbols>& frequency, int other_than) {
  int found = -1;
  uint64_t least = std::numeric_limits<uint64_t>::max();
  for (int i = 0; i < kSymbols; ++i) {
    if (frequency[i] != 0 && frequency[i] <= least && i != other_than) {
      least = frequency[i];
      found = i;
    }
  }
  return found;
}

// Code lengths by repeatedly merging the two rarest subtrees (Annex K.2, figure K.1).
std::array<int, kSymbols> code_lengths(std::array<uint64_t, kSymbols> frequency) {
  std::array<int, kSymbols> length{};
  std::array<int, kSymbols> next_in_tree;
  next_in_tree.fill(-1);
  for (;;) {
    int first = smallest(frequency, -1);
    int second = smallest(frequency, first);
    if (second < 0) break;
    frequency[first] += frequency[second];
    frequency[second] = 0;
    for (++length[first]; next_in_tree[first] >= 0; ++length[first]) first = next_in_tree[first];
    next_in_tree[first] = second;
    for (++length[second]; next_in_tree[second] >= 0; ++length[second]) {
      second = next_in_tree[second];
    }
  }
  return length;
}

}  // namespace

HuffmanTable optimal_huffman_table(const std::array<uint64_t, 256>& symbol_counts) {
  std::array<uint64_t, kSymbols> frequency{};
  for (int i = 0; i < 256; ++i) frequency[i] = symbol_counts[i];
  frequency[256] = 1;
  const std::array<int, kSymbols> length = code_lengths(frequency);

  std::array<int, kDeepest + 1> codes_of_length{};
  for (int i = 0; i < kSymbols; ++i) {
    if (length[i] > 0) ++codes_of_length[length[i]];
  }
  // Codes longer than 16 bits (Annex K.3): a pair of them becomes one code a bit shorter and
  // a code of a shorter length becomes two codes one bit longer.
  for (int i = kDeepest; i > 16; --i) {
    while (codes_of_length[i] > 0) {
      int j = i - 2;
      while (codes_of_length[j] == 0) --j;
      codes_of_length[i] -= 2;
      codes_of_length[i - 1] += 1;
      codes_of_length[j + 1] += 2;
      codes_of_length[j] -= 1;
    }
  }
  // The reserved symbol has the longest code; dropping it frees the all-ones code.
  int longest = 16;
  while (codes_of_length[longest] == 0) --longest;
  --codes_of_length[longest];

  HuffmanTable table;
  for (int i = 1; i <= 16; ++i) table.counts[i] = static_cast<uint8_t>(codes_of_length[i]);
  // The symbols in the order of their unadjusted lengths, which the adjustment keeps.
  for (int bits = 1; bits <= kDeepest; ++bits) {
    for (int symbol = 0; symbol < 256; ++symbol) {
      if (length[symbol] == bits) table.symbols.push_back(static_cast<uint8_t>(symbol));
    }
  }
  return table;
}

}  // namespace tarnwick::engine::detail
