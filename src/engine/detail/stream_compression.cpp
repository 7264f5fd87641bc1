/*
 * Two whole-document passes over a qpdf document. Pruning walks the references from the trailer
 * with a worklist: push_references scans one object's direct nesting and queues each indirect
 * object met for the first time, and every object left unreached is then replaced by null.
 * Compression deflates each unfiltered stream's raw bytes and installs the result only when it is
 * enough shorter.
 */
#include "detail/stream_compression.h"

#include <zlib.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {
namespace {

// A deflated stream replaces the raw data only when it is at least this many bytes shorter; e.g.
// 100 raw bytes that pack to 81 stay as stored, while 80 are used (80 + 20 is not above 100).
constexpr size_t kMinimumCompressionGain = 20;

// zlib at the highest level; nothing when compression fails.
std::optional<std::string> deflate_best(const unsigned char* data, size_t length) {
  // compressBound is the largest output deflate can produce for this input, so the buffer is big
  // enough; compress2 then stores the real length in size, and the string is cut to it.
  uLongf size = compressBound(static_cast<uLong>(length));
  std::string out(size, '\0');
  const int status = compress2(reinterpret_cast<Bytef*>(out.data()), &size, data,
                               static_cast<uLong>(length), Z_BEST_COMPRESSION);
  if (status != Z_OK) return std::nullopt;
  out.resize(size);
  return out;
}

// Pushes the indirect objects that `object` refers to (directly or through nested arrays and
// dictionaries) onto `pending`.
void push_references(QPDFObjectHandle object, std::set<QPDFObjGen>& reached,
                     std::vector<QPDFObjectHandle>& pending) {
  // Direct values are walked with an explicit stack, not recursion, so deeply nested arrays and
  // dictionaries do not deepen the call stack.
  std::vector<QPDFObjectHandle> direct{object};
  while (!direct.empty()) {
    QPDFObjectHandle item = direct.back();
    direct.pop_back();
    if (item.isArray()) {
      for (QPDFObjectHandle element : item.aitems()) {
        if (element.isIndirect()) {
          // The set insert is also the visited check: a reference already reached is not queued
          // again, which ends cycles between objects.
          if (reached.insert(element.getObjGen()).second) pending.push_back(element);
        } else {
          direct.push_back(element);
        }
      }
    } else if (item.isDictionary() || item.isStream()) {
      QPDFObjectHandle dictionary = item.isStream() ? item.getDict() : item;
      for (auto& [key, value] : dictionary.ditems()) {
        if (value.isIndirect()) {
          if (reached.insert(value.getObjGen()).second) pending.push_back(value);
        } else {
          direct.push_back(value);
        }
      }
    }
  }
}

}  // namespace

void prune_unreachable_objects(QPDF& pdf) {
  std::set<QPDFObjGen> reached;
  std::vector<QPDFObjectHandle> pending;
  push_references(pdf.getTrailer(), reached, pending);
  while (!pending.empty()) {
    QPDFObjectHandle object = pending.back();
    pending.pop_back();
    push_references(object, reached, pending);
  }
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    const QPDFObjGen id = object.getObjGen();
    if (!reached.contains(id)) pdf.replaceObject(id, QPDFObjectHandle::newNull());
  }
}

void compress_unfiltered_streams(QPDF& pdf) {
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!object.isStream()) continue;
    QPDFObjectHandle dict = object.getDict();
    if (dict.hasKey("/Filter")) continue;
    std::shared_ptr<Buffer> raw = object.getRawStreamData();
    auto packed = deflate_best(raw->getBuffer(), raw->getSize());
    // Skips both a failed deflate and a gain below kMinimumCompressionGain.
    if (!packed || packed->size() + kMinimumCompressionGain > raw->getSize()) continue;
    object.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"),
                             QPDFObjectHandle::newNull());
  }
}

}  // namespace tarnwick::engine::detail
