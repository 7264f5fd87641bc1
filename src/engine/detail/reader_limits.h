// What an input file may make the object-model reader hold, measured before the reader is
// asked to parse it.
//
// The reader keeps every token of the objects it parses as an object of its own (a hundred
// bytes and more each, and a microsecond or two to make), decodes a cross-reference stream whole
// before it looks at its size, and decodes an object stream whole when one of its objects is
// first used. A small file can therefore ask for gigabytes: ten megabytes of "1 " are five
// million integers, a megabyte of zlib data inflates to a gigabyte. The checks here walk the
// file's own syntax with a tokenizer that builds nothing (object_syntax.h), at the offsets the
// reader will parse, and refuse a file before the reader spends that memory.
//
// Engine-internal. Functions keep no state; separate documents may be checked on separate
// threads at the same time. Refusals are thrown as std::length_error with the texts below (the
// load turns them into invalid_pdf errors).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include <qpdf/QPDF.hh>

#include "detail/object_syntax.h"

namespace tarnwick::engine::detail {

// Every file may make the reader parse this many tokens; a larger file one token per
// kBytesPerToken of its size, so that its cost grows with its size and no faster. Measured: the
// reader spends about 260 bytes at its peak and 2 microseconds per token, and a page tool
// parses a document twice (the input, then its output read back): a 10 MB file at the limit
// (2.5 million tokens) costs a page tool 750 MB and 6 to 7 seconds on a busy machine. Objects
// stored directly in real files hold a token per 5 to 70 bytes of the file (a 100,000-page
// file of bare pages one per 5.8).
inline constexpr uint64_t kTokenFloor = 2'000'000;
inline constexpr uint64_t kBytesPerToken = 4;

// Object streams pack syntax compressed, so a document stored with them holds more tokens than
// its size pays for: a pdfTeX manual of 1,611 pages (7.3 MB) parses 3.6 million tokens from
// 14 MB of decoded object streams, a tagged report of 1,000 pages (1.9 MB) 2.1 million from
// 7.3 MB. The budget therefore also grows by one token per kDecodedBytesPerToken of what the
// object streams decode to, but by at most kObjectStreamTokensPerFileByte per byte of the file,
// so that a small file whose streams inflate a thousandfold gains little from them. Real object
// streams hold a token per 3.7 to 5.1 decoded bytes and decode to at most four times the file's
// size: those two use about half of the budget. The price: a 10 MB file whose object stream is
// all tokens may hold 12.5 million, which cost a reading 44 seconds and 3.4 GB.
inline constexpr uint64_t kDecodedBytesPerToken = 3;
inline constexpr uint64_t kObjectStreamTokensPerFileByte = 1;

// Together, the object streams of a document may decode to at most this. Every object in them
// is parsed and kept, at many times its size, so they need a tighter bound than other streams;
// real documents hold a few MiB.
inline constexpr uint64_t kObjectStreamsDecodeLimit = 64ull << 20;

// A reference to an object the file does not hold costs what an object costs: the reader makes
// a null object for it, and a saved document holds it as an object of its own, which the
// read-back parses again (a file of references to missing objects writes four times its size).
inline constexpr uint64_t kTokensPerMissingObject = 8;

// The tokens the reader may parse for one document, every entry of a cross-reference stream
// counting as one (the reader keeps an entry, and then an object, for each): max(`floor`,
// file size / kBytesPerToken), grown as object streams are decoded (see add_object_stream).
class TokenBudget {
 public:
  explicit TokenBudget(size_t file_size, uint64_t floor = kTokenFloor);

  uint64_t limit() const { return limit_; }
  uint64_t left() const { return limit_ - used_; }

  // Throws "objects hold more than {limit} tokens" when `tokens` do not fit.
  void charge(uint64_t tokens);

  // Grows the limit for `decoded_bytes` more of decoded object streams: by one token per
  // kDecodedBytesPerToken of all decoded so far, up to kObjectStreamTokensPerFileByte per byte
  // of the file.
  void add_object_stream(uint64_t decoded_bytes);

  // The references met in what was charged so far, for telling those to missing objects.
  std::vector<Reference>& references() { return references_; }

 private:
  uint64_t file_size_ = 0;
  uint64_t base_limit_ = 0;
  uint64_t object_stream_bytes_ = 0;
  uint64_t limit_ = 0;
  uint64_t used_ = 0;
  std::vector<Reference> references_;
};

// Before the reader reads `bytes` (which begin with "%PDF-"): follows the cross-reference
// chain from the last "startxref" as the reader does (tables and their trailers, cross-reference
// streams, "Prev" and "XRefStm"), charging every trailer and cross-reference stream dictionary
// and every cross-reference stream's entries, and decodes each cross-reference stream as far as
// its entries need (plus one predictor row), and no further. Where the chain breaks, the reader
// rebuilds the table and parses a trailer it finds on the way, so every trailer of the file is
// charged instead.
// Throws: "objects hold more than {N} tokens"; "cross-reference stream decodes to more than its
// entries need" (also for predictor rows wider than all its entries); "cross-reference stream
// dictionary holds indirect references" (where its type, sizes, filters or their parameters
// should be direct).
void check_cross_references(std::string_view bytes, TokenBudget& budget);

// After the reader has read the cross-reference table of `pdf` (parsed from `bytes`) and before
// it parses the objects: charges every object it will parse at its offset, and, where an
// offset does not hold the object the table names (the reader then rebuilds the table from the
// object headers that begin lines), every such object of the file; then decodes each object
// stream, within kObjectStreamsDecodeLimit for all of them, grows the budget for its decoded
// bytes and charges the objects in it;
// last, every object that a reference met on the way names and the table does not hold.
// Throws: "objects hold more than {N} tokens"; "object streams decode to more than 64 MiB".
void check_objects(QPDF& pdf, std::string_view bytes, TokenBudget& budget);

}  // namespace tarnwick::engine::detail
