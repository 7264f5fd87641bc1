// Optimal Huffman tables for JPEG's entropy coding, built from the counts of the symbols a scan
// will code, so that a JPEG writer can pass them in ready-made instead of gathering the counts
// in a pass of its own.
//
// Pure functions; thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace tarnwick::engine::detail {

// A table as a JPEG file stores it: how many codes there are of each length from 1 to 16
// (`counts[0]` unused), and the symbols in order of increasing code length.
struct HuffmanTable {
  std::array<uint8_t, 17> counts{};
  std::vector<uint8_t> symbols;
};

// The table for symbols with these counts: a Huffman code limited to 16 bits, in which no code
// is all ones, as the JPEG standard (Annex K.2 and K.3) builds it. Symbols with a count of 0 get
// no code. Precondition: at least one count above 0.
HuffmanTable optimal_huffman_table(const std::array<uint64_t, 256>& symbol_counts);

}  // namespace tarnwick::engine::detail
