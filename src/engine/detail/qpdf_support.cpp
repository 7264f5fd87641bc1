#include "detail/qpdf_support.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>

#include <fmt/format.h>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include "detail/file_key.h"
#include "detail/reader_limits.h"

namespace tarnwick::engine::detail {
namespace {

bool mentions(const std::string& text, std::initializer_list<const char*> words) {
  for (const char* word : words) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// qpdf describes damage in its own words; the engine reports the reader's syntax descriptions
// where one fits and qpdf's wording otherwise.
std::string damaged_description(const std::string& detail) {
  if (mentions(detail, {"/Encrypt in trailer"})) return detail;
  if (mentions(detail, {"EOF", "end of file", "unexpected end"})) {
    return "couldn't parse input: unexpected end of input";
  }
  if (mentions(detail, {"trailer"})) return "couldn't parse input: invalid file trailer";
  if (mentions(detail, {"xref", "cross-reference", "cross reference"})) {
    return "couldn't parse input: invalid cross reference table";
  }
  if (mentions(detail, {"encrypt", "/R ", "/V ", "/O ", "/U ", "password"})) {
    return "decryption error: " + detail;
  }
  return detail;
}

std::string qpdf_description(const QPDFExc& error) {
  const std::string& detail = error.getMessageDetail();
  switch (error.getErrorCode()) {
    case qpdf_e_damaged_pdf:
    case qpdf_e_pages:
      return damaged_description(detail);
    case qpdf_e_unsupported:
      if (mentions(detail, {"encrypt", "security handler", "/Filter"})) {
        return "unsupported security handler";
      }
      return detail;
    case qpdf_e_system:
      return "IO error: " + detail;
    default:
      return detail.empty() ? std::string(error.what()) : detail;
  }
}

}  // namespace

Error reader_error(const std::exception& error) {
  if (const auto* qpdf_error = dynamic_cast<const QPDFExc*>(&error)) {
    if (is_allocation_failure(*qpdf_error)) return Error::out_of_memory();
    return Error(qpdf_description(*qpdf_error));
  }
  if (const auto* system_error = dynamic_cast<const QPDFSystemError*>(&error)) {
    return Error(ErrorCode::none, system_error->what(), system_error->getErrno());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return Error::out_of_memory();
  return Error(error.what());
}

Error current_exception_error() {
  try {
    throw;
  } catch (const std::exception& error) {
    return reader_error(error);
  } catch (...) {
    return Error("unknown failure");
  }
}

bool is_allocation_failure(const QPDFExc& warning) {
  // qpdf's words for an exception it caught while reading an object: "object {n}/{g}: error
  // reading object: {what()}".
  return warning.getMessageDetail().ends_with(": std::bad_alloc");
}

std::optional<QPDFObjGen> warned_object(const QPDFExc& warning) {
  // Damage found while parsing names the object as "object {n} {g}"; a failure caught around
  // the parse puts "object {n}/{g}: " before its message instead.
  int number = 0;
  int generation = 0;
  char separator = 0;
  if (std::sscanf(warning.getObject().c_str(), "object %d %d", &number, &generation) == 2 ||
      (std::sscanf(warning.getMessageDetail().c_str(), "object %d/%d%c", &number, &generation,
                   &separator) == 3 &&
       separator == ':')) {
    return QPDFObjGen(number, generation);
  }
  return std::nullopt;
}

bool is_unusable_encrypt_entry(const QPDFExc& error) {
  return error.getErrorCode() == qpdf_e_damaged_pdf &&
         mentions(error.getMessageDetail(), {"/Encrypt in trailer dictionary is not a dictionary"});
}

namespace {

thread_local bool allocation_failed = false;

// Called by operator new when it finds no memory: notes it for the watches of this thread, then
// fails the allocation as operator new would have without a handler.
void note_failed_allocation() {
  allocation_failed = true;
  throw std::bad_alloc();
}

}  // namespace

AllocationWatch::AllocationWatch() : outer_failed_(allocation_failed) {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (std::get_new_handler() == nullptr) std::set_new_handler(note_failed_allocation);
  });
  allocation_failed = false;
}

AllocationWatch::~AllocationWatch() { allocation_failed = allocation_failed || outer_failed_; }

bool AllocationWatch::failed() const { return allocation_failed; }

void AllocationWatch::throw_if_failed() const {
  if (failed()) throw std::bad_alloc();
}

namespace {

// Keeps decoded bytes up to a limit. Past it, it remembers the overflow and throws, which
// makes qpdf stop decoding at once (it turns the exception into a failed pipe, so the flag is
// what tells an overflow from damage); without the throw qpdf would inflate the rest anyway.
class BoundedSink : public Pipeline {
 public:
  BoundedSink(std::string* out, uint64_t limit) : Pipeline("bounded", nullptr), out_(out) {
    left_ = limit;
  }
  void write(const unsigned char* data, size_t length) override {
    if (overflowed_ || length > left_) {
      overflowed_ = true;
      throw std::length_error("decoded stream data exceeds its limit");
    }
    left_ -= length;
    if (out_) out_->append(reinterpret_cast<const char*>(data), length);
  }
  void finish() override {}
  bool overflowed() const { return overflowed_; }
  uint64_t left() const { return left_; }

 private:
  std::string* out_;  // null: count only
  uint64_t left_ = 0;
  bool overflowed_ = false;
};

// Pipes the decoded data into `sink`; false when it cannot be decoded at `level` or overflows.
bool pipe_decoded(QPDFObjectHandle stream, qpdf_stream_decode_level_e level, BoundedSink& sink) {
  bool filtered = false;
  try {
    if (!stream.pipeStreamData(&sink, &filtered, 0, level, true, false)) return false;
  } catch (const std::exception&) {
    return false;
  }
  return filtered && !sink.overflowed();
}

}  // namespace

BoundedDecode decode_within(QPDFObjectHandle stream, qpdf_stream_decode_level_e level,
                            uint64_t limit, std::string* out) {
  BoundedSink sink(out, limit);
  const bool decoded = pipe_decoded(stream, level, sink);
  return {decoded, sink.overflowed(), limit - sink.left()};
}

std::optional<std::string> decoded_stream_data(QPDFObjectHandle stream,
                                               qpdf_stream_decode_level_e level, uint64_t limit) {
  // Decoding twice, first only counting, costs less than growing a buffer towards a limit that
  // hostile data reaches: fresh memory is slow to touch, and an overflow then touches none.
  const BoundedDecode counted = decode_within(stream, level, limit, nullptr);
  if (!counted.decoded) return std::nullopt;
  std::string data;
  data.reserve(counted.bytes);
  if (!decode_within(stream, level, limit, &data).decoded) return std::nullopt;
  return data;
}

std::shared_ptr<Buffer> buffer_owning(std::vector<uint8_t> bytes) {
  auto owned = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  return std::shared_ptr<Buffer>(new Buffer(owned->data(), owned->size()),
                                 [owned](Buffer* buffer) { delete buffer; });
}

void resolve_all_objects(QPDF& pdf, Recovery recovery) {
  const AllocationWatch allocations;
  pdf.getAllObjects();
  allocations.throw_if_failed();
  if (recovery == Recovery::strict && pdf.anyWarnings()) {
    throw pdf.getWarnings().front();
  }
}

Parsed parse_memory(std::shared_ptr<const std::string> bytes, const std::string& password,
                    Recovery recovery, Resolve resolve, size_t start) {
  // qpdf reads from the caller's buffer for the whole life of the document, so the document
  // and the bytes live and die together.
  struct Holder {
    std::shared_ptr<const std::string> bytes;
    QPDF pdf;
  };
  auto holder = std::make_shared<Holder>();
  holder->bytes = std::move(bytes);
  // The file's bytes from its header on: what a reader that skips leading junk parses.
  const std::string_view text = std::string_view(*holder->bytes).substr(start);
  QPDF& pdf = holder->pdf;
  pdf.setSuppressWarnings(true);
  pdf.setAttemptRecovery(recovery == Recovery::repair_damage);
  // Files this program wrote are read strictly; only inputs are measured before they are parsed.
  const bool input = recovery == Recovery::repair_damage;
  TokenBudget budget(text.size());
  const AllocationWatch allocations;
  try {
    if (input) check_cross_references(text, budget);
    pdf.processMemoryFile("input", text.data(), text.size(), password.c_str());
  } catch (const QPDFExc& error) {
    allocations.throw_if_failed();
    if (error.getErrorCode() == qpdf_e_password) return Parsed{};
    throw;
  }
  allocations.throw_if_failed();
  if (input) check_objects(pdf, text, budget);
  // qpdf parses objects on first use; resolving them all now makes damage show at load time
  // (or be repaired now) instead of surfacing in the middle of a later operation.
  if (resolve == Resolve::everything) resolve_all_objects(pdf, recovery);
  if (!file_key_decrypts(pdf)) throw std::runtime_error(kWrongFileKey);
  return Parsed{std::shared_ptr<QPDF>(holder, &holder->pdf)};
}

namespace {

bool is_page_tree_node(QPDFObjectHandle node) {
  if (!node.isDictionary()) return false;
  if (node.getKey("/Type").isNameAndEquals("/Pages")) return true;
  return !node.getKey("/Type").isNameAndEquals("/Page") && node.getKey("/Kids").isArray();
}

// A node of the walk's path with the next of its kids to look at.
struct OpenNode {
  QPDFObjectHandle node;
  QPDFObjectHandle kids;
  int next = 0;
  int count = 0;
  int depth = 0;
};

}  // namespace

void visit_page_slots(QPDF& pdf, const std::function<void(const PageSlot&)>& visit) {
  QPDFObjectHandle root = pdf.getTrailer().getKey("/Root");
  if (!root.isDictionary()) return;
  QPDFObjectHandle tree = root.getKey("/Pages");
  if (!tree.isDictionary()) return;
  std::set<QPDFObjGen> entered;
  std::vector<OpenNode> path;
  const auto enter = [&](QPDFObjectHandle node, int depth) {
    if (node.isIndirect() && !entered.insert(node.getObjGen()).second) return;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (kids.isArray()) path.push_back({node, kids, 0, kids.getArrayNItems(), depth});
  };
  enter(tree, 0);
  while (!path.empty()) {
    OpenNode& open = path.back();
    if (open.next == open.count) {
      path.pop_back();
      continue;
    }
    QPDFObjectHandle kid = open.kids.getArrayItem(open.next++);
    if (is_page_tree_node(kid)) {
      enter(kid, open.depth + 1);  // invalidates `open`
      continue;
    }
    visit({kid, open.node, open.depth > kMaximumPageTreeDepth});
  }
}

std::vector<QPDFObjectHandle> pages_in_order(QPDF& pdf) {
  std::vector<QPDFObjectHandle> pages;
  try {
    visit_page_slots(pdf, [&](PageSlot slot) {
      if (slot.object.isDictionary() && !slot.too_deep) pages.push_back(slot.object);
    });
  } catch (const std::exception&) {
    // A page tree that cannot be walked has no pages.
    pages.clear();
  }
  return pages;
}

std::string type_word(QPDFObjectHandle object) {
  switch (object.getTypeCode()) {
    case ::ot_null:
    case ::ot_uninitialized:
    case ::ot_destroyed:
      return "Null";
    case ::ot_boolean:
      return "Boolean";
    case ::ot_integer:
      return "Integer";
    case ::ot_real:
      return "Real";
    case ::ot_name:
      return "Name";
    case ::ot_string:
      return "String";
    case ::ot_array:
      return "Array";
    case ::ot_dictionary:
      return "Dictionary";
    case ::ot_stream:
      return "Stream";
    default:
      return "Null";
  }
}

std::string wrong_type(const std::string& expected, const std::string& found) {
  return fmt::format("object has wrong type; expected type {} but found type {}", expected, found);
}

std::string missing_key(const std::string& key) {
  const std::string bare = key.starts_with('/') ? key.substr(1) : key;
  return fmt::format("missing required dictionary key \"{}\"", bare);
}

std::string object_not_found(QPDFObjGen id) {
  return fmt::format("object ID {} {} not found", id.getObj(), id.getGen());
}

}  // namespace tarnwick::engine::detail
