/*
 * Sets up qpdf writers and runs them into files or memory. Plain output goes straight into a
 * pending output through FileSink. Encrypted output goes through write_to_memory first, so that
 * restore_identifier can edit the trailer's "ID" before the bytes reach the file. qpdf's
 * exceptions become errors through guarded.
 */
#include "detail/document_writer.h"

#include <memory>
#include <string>
#include <string_view>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QUtil.hh>

#include "base/files.h"
#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// The end of the writer's pipeline: buffers the many small pieces the writer produces and
// hands them to the file in large writes. A failed write is remembered and everything after it
// dropped; nothing is thrown, since the writer also finishes pipelines from destructors.
class FileSink : public Pipeline {
 public:
  // The null successor makes this the pipeline's last stage. Reserving the whole buffer means
  // appends never reallocate, since write keeps it at or below kBufferSize.
  explicit FileSink(int fd) : Pipeline("output file", nullptr), fd_(fd) {
    buffer_.reserve(kBufferSize);
  }

  void write(unsigned char const* data, size_t length) override {
    // Flushing first keeps bytes in order. With 200 KiB buffered, a 100 KiB piece flushes those
    // 200 KiB and is then buffered; a 300 KiB piece flushes and goes straight to the file
    // uncopied.
    if (buffer_.size() + length > kBufferSize) flush();
    if (length >= kBufferSize) {
      write_through({reinterpret_cast<const char*>(data), length});
    } else {
      buffer_.append(reinterpret_cast<const char*>(data), length);
    }
  }

  // Bytes still buffered reach the file only here, when the writer finishes the pipeline.
  void finish() override { flush(); }

  // Success, or the error of the first failed write.
  const Status& outcome() const { return outcome_; }

 private:
  static constexpr size_t kBufferSize = 1 << 18;

  void flush() {
    write_through(buffer_);
    buffer_.clear();
  }

  void write_through(std::string_view bytes) {
    if (outcome_ && !bytes.empty()) outcome_ = base::write_all(fd_, bytes);
  }

  int fd_;
  std::string buffer_;
  Status outcome_;
};

}  // namespace

void configure_plain_writer(QPDF& pdf, QPDFWriter& writer, bool xref_stream) {
  // Without it the written trailer has no "Size", which no strict reader accepts.
  QPDFObjectHandle trailer = pdf.getTrailer();
  if (!trailer.hasKey("/Size")) trailer.replaceKey("/Size", QPDFObjectHandle::newInteger(0));
  // Encryption from the input is dropped. With compression and decoding off, filtered streams pass
  // through byte for byte. Object streams are generated only for a document read through a
  // cross-reference stream.
  writer.setPreserveEncryption(false);
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setObjectStreamMode(xref_stream ? qpdf_o_generate : qpdf_o_disable);
}

Result<std::unique_ptr<QPDFWriter>> make_plain_writer(QPDF& pdf, bool xref_stream) {
  return guarded([&] {
    auto configured = std::make_unique<QPDFWriter>(pdf);
    configure_plain_writer(pdf, *configured, xref_stream);
    return configured;
  });
}

Status set_up_encryption(QPDF& pdf, QPDFWriter& writer, const std::string& password) {
  // A missing or malformed "ID" is reported first, marked as an encryption error, before the
  // writer sees any parameters.
  if (auto identifier = file_identifier(pdf); !identifier) {
    return fail(identifier.error().with_code(ErrorCode::encryption_error));
  }
  auto set = guarded([&] {
    writer.setR4EncryptionParametersInsecure(password.c_str(), password.c_str(), true, true, true,
                                             true, true, true, qpdf_r3p_full, true, true);
  });
  if (!set) return fail(set.error().with_code(ErrorCode::encryption_error));
  return {};
}

Status write_to_file(QPDFWriter& writer, base::PendingOutput& output) {
  FileSink sink(output.fd());
  auto written = guarded([&] {
    writer.setOutputPipeline(&sink);
    writer.write();
  });
  // A failed write in the sink takes precedence over the writer's own result.
  if (!sink.outcome()) return sink.outcome();
  return written;
}

Result<std::string> write_to_memory(QPDFWriter& writer) {
  return guarded([&] {
    writer.setOutputMemory();
    writer.write();
    // The writer hands its buffer to the caller; the unique_ptr frees it once its bytes are
    // copied.
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  });
}

Status write_encrypted_to_file(QPDF& pdf, QPDFWriter& writer, base::PendingOutput& output) {
  // Memory first, because restore_identifier edits the whole written text before any of it reaches
  // the output.
  auto written = write_to_memory(writer);
  if (!written) return fail(written.error());
  restore_identifier(pdf, *written);
  return output.write(*written);
}

Result<std::string> file_identifier(QPDF& pdf) {
  return guarded([&]() -> Result<std::string> {
    QPDFObjectHandle trailer = pdf.getTrailer();
    if (!trailer.hasKey("/ID")) return fail(missing_key("/ID"));
    QPDFObjectHandle id = trailer.getKey("/ID");
    if (!id.isArray()) return fail(wrong_type("Array", type_word(id)));
    QPDFObjectHandle first = id.getArrayItem(0);
    if (!first.isString()) return fail(wrong_type("String", type_word(first)));
    return first.getStringValue();
  });
}

void restore_identifier(QPDF& pdf, std::string& written) {
  auto replaced = guarded([&] {
    QPDFObjectHandle id = pdf.getTrailer().getKey("/ID");
    if (!id.isArray() || id.getArrayNItems() != 2) return;
    QPDFObjectHandle first = id.getArrayItem(0);
    QPDFObjectHandle second = id.getArrayItem(1);
    if (!first.isString() || !second.isString()) return;
    // For a first identifier "AB" the prefix is "/ID [<4142><". The hex between it and the next
    // ">]" is the writer's second identifier, which is replaced by the input's second identifier
    // in hex. The last occurrence in the file is used.
    const std::string prefix = "/ID [<" + QUtil::hex_encode(first.getStringValue()) + "><";
    const size_t at = written.rfind(prefix);
    if (at == std::string::npos) return;
    const size_t start = at + prefix.size();
    const size_t end = written.find(">]", start);
    if (end == std::string::npos) return;
    written.replace(start, end - start, QUtil::hex_encode(second.getStringValue()));
  });
  (void)replaced;  // an identifier that cannot be read stays as the writer made it
}

}  // namespace tarnwick::engine::detail
