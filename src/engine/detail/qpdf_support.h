// The engine's adapter around qpdf: parsing from memory, the exception boundary and the
// reader's descriptions of failures. Engine sources reach qpdf's object model through this
// header; no public engine header includes qpdf.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "base/result.h"

namespace tarnwick::engine::detail {

// The reader's error for a failure thrown by qpdf or the standard library: its description as
// the message, a failed system call's number kept, a failed allocation as Error::out_of_memory
// (also one that qpdf caught and turned into a warning, see is_allocation_failure).
Error reader_error(const std::exception& error);

// Whether a warning of qpdf's stands for a failed allocation: qpdf catches every exception
// thrown while it reads an object, std::bad_alloc included, warns and puts null in the object's
// place.
bool is_allocation_failure(const QPDFExc& warning);

// The object a warning of qpdf's is about, when it names one.
std::optional<QPDFObjGen> warned_object(const QPDFExc& warning);

// The reader's error for the exception in flight (call only inside a catch block).
Error current_exception_error();

// Whether qpdf refused the document because the trailer's "Encrypt" entry is neither a
// dictionary nor a reference to one.
bool is_unusable_encrypt_entry(const QPDFExc& error);

// Runs `work` and turns any exception it throws into the reader's error. `work` returns a
// Result<T> (its own errors pass through) or a plain T.
template <class Work>
auto guarded(Work&& work) {
  using Returned = std::invoke_result_t<Work>;
  if constexpr (requires { typename Returned::error_type; }) {
    try {
      return std::forward<Work>(work)();
    } catch (...) {
      return Returned(fail(current_exception_error()));
    }
  } else {
    using Wrapped = Result<Returned>;
    try {
      if constexpr (std::is_void_v<Returned>) {
        std::forward<Work>(work)();
        return Wrapped();
      } else {
        return Wrapped(std::forward<Work>(work)());
      }
    } catch (...) {
      return Wrapped(fail(current_exception_error()));
    }
  }
}

// Streams that decode to more than this are not decoded: far above the content of real pages
// (rarely more than a few MiB) and above the largest image samples the engine reads through
// qpdf, yet small enough that holding one such stream never threatens the machine.
inline constexpr uint64_t kStreamDecodeLimit = 256ull << 20;

// The data of `stream` decoded at `level`; none when it cannot be decoded at that level or
// would exceed `limit` bytes (decoding stops there). Never throws for damaged data.
std::optional<std::string> decoded_stream_data(QPDFObjectHandle stream,
                                               qpdf_stream_decode_level_e level,
                                               uint64_t limit = kStreamDecodeLimit);

// A buffer over the bytes themselves, which it owns: a stream made from it holds the bytes
// without a copy (a photograph's JPEG), and frees them with the document.
std::shared_ptr<Buffer> buffer_owning(std::vector<uint8_t> bytes);

// One pass of decoding under a limit: whether the data decoded at the level asked for, whether
// it went past `limit` (decoding stopped there), and how many bytes came out up to then.
struct BoundedDecode {
  bool decoded = false;
  bool overflowed = false;
  uint64_t bytes = 0;
};

// Decodes `stream` at `level` into `out` (into nothing when null), stopping once it would
// exceed `limit` bytes. Never throws for damaged data.
BoundedDecode decode_within(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                            uint64_t limit, std::string* out);

// Tells whether an allocation failed on this thread while the watch lived, however the code
// that met the failure reported it: qpdf turns a failed allocation into a warning and a null
// object, or into a damaged file that it then fails to rebuild, and neither is an invalid PDF.
// The first watch installs a handler for operator new that notes the failure (unless the
// program has a handler of its own). Watches may nest; each belongs to one thread.
class AllocationWatch {
 public:
  AllocationWatch();
  ~AllocationWatch();
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  bool failed() const;
  // Throws std::bad_alloc when an allocation failed (the reader's boundary makes that
  // Error::out_of_memory).
  void throw_if_failed() const;

 private:
  bool outer_failed_;
};

enum class Recovery { repair_damage, strict };

// Outcome of a parse: the document, or a password that did not open it.
struct Parsed {
  std::shared_ptr<QPDF> pdf;  // null when the password did not open an encrypted file
};

// How much parse_memory parses before it returns: every object (so that damage shows, or is
// repaired, at once), or only the cross-reference table, objects being parsed on first use.
enum class Resolve { everything, on_use };

// The reader's description of a document whose password was accepted but whose file key does
// not decrypt it (detail/file_key.h).
inline constexpr const char* kWrongFileKey =
    "decryption error: the password is accepted but the file key it unlocks does not decrypt the "
    "document (/Perms does not match)";

// Parses `bytes` from `start`, where "%PDF-" begins, with `password`, keeping the bytes alive for
// as long as the returned document lives, then, with Resolve::everything, every object (see
// resolve_all_objects). With Recovery::strict any damage, even one qpdf could repair, is an
// error. With Recovery::repair_damage (the reading of inputs) what the file would make qpdf hold
// is measured before qpdf parses it (reader_limits.h), and a file beyond those limits throws
// their texts. A document decrypted with a file key that does not decrypt it throws
// kWrongFileKey. Throws qpdf's exceptions, and std::bad_alloc when an allocation failed on the
// way however qpdf reported it; a wrong password is reported as a Parsed without document.
Parsed parse_memory(std::shared_ptr<const std::string> bytes, const std::string& password,
                    Recovery recovery, Resolve resolve = Resolve::everything, size_t start = 0);

// Parses every object of `pdf` not parsed yet. With Recovery::strict the first warning the
// document has given so far is thrown; std::bad_alloc when an allocation failed on the way.
void resolve_all_objects(QPDF& pdf, Recovery recovery);

// The slots of nodes nested deeper than this below the page-tree root are left out of the
// pages.
inline constexpr int kMaximumPageTreeDepth = 256;

// One element of a page-tree node's "Kids" that is not a page-tree node itself: a page, or
// whatever the tree lists in a page's place (a null, a reference to an object that could not be
// read).
struct PageSlot {
  QPDFObjectHandle object;
  QPDFObjectHandle node;  // the node whose "Kids" lists it
  // Listed by a node nested deeper than kMaximumPageTreeDepth: not among the pages.
  bool too_deep = false;
};

// Hands every page slot to `visit`, in page order: a depth-first walk from the catalog's "Pages"
// entry that enters each node once, where it meets it first (a cycle is not followed). The walk
// keeps its path on the heap, so a tree of any depth costs time and memory in proportion to its
// nodes and their kids. Throws what `visit` throws, and qpdf's exceptions for a tree it cannot
// read.
void visit_page_slots(QPDF& pdf, const std::function<void(const PageSlot&)>& visit);

// The pages of a document in page-tree order: the dictionaries among the page slots
// (visit_page_slots) that are not too deep. A document without a usable page tree has no pages. A
// page listed twice appears twice. Never throws for damaged trees.
std::vector<QPDFObjectHandle> pages_in_order(QPDF& pdf);

// The type word of the reader's descriptions: "Null", "Boolean", "Integer", "Real", "Name",
// "String", "Array", "Dictionary", "Stream", "Reference" (an indirect object counts as a
// reference only where callers ask for the stored value).
std::string type_word(QPDFObjectHandle object);

// "object has wrong type; expected type {expected} but found type {found}"
std::string wrong_type(const std::string& expected, const std::string& found);

// "missing required dictionary key \"{key}\"" (key without its leading slash)
std::string missing_key(const std::string& key);

// "object ID {number} {generation} not found"
std::string object_not_found(QPDFObjGen id);

}  // namespace tarnwick::engine::detail
