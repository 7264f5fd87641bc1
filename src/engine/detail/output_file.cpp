#include "detail/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QUtil.hh>

#include "detail/qpdf_support.h"

namespace tarnwick::pdf_detail {
namespace {

// The end of the writer's pipeline: buffers the many small pieces the writer produces and
// hands them to the file in large writes. A failed write is remembered and everything after it
// dropped; nothing is thrown, since the writer also finishes pipelines from destructors.
class FileSink : public Pipeline {
 public:
  explicit FileSink(int fd) : Pipeline("output file", nullptr), fd_(fd) {
    buffer_.reserve(kBufferSize);
  }

  void write(unsigned char const* data, size_t length) override {
    if (buffer_.size() + length > kBufferSize) flush();
    if (length >= kBufferSize) {
      write_all(data, length);
    } else {
      buffer_.insert(buffer_.end(), data, data + length);
    }
  }

  void finish() override { flush(); }

  // The system error number of the first failed write, or 0.
  int failure() const { return failure_; }

 private:
  static constexpr size_t kBufferSize = 1 << 18;

  void flush() {
    write_all(buffer_.data(), buffer_.size());
    buffer_.clear();
  }

  void write_all(const unsigned char* data, size_t length) {
    while (length > 0) {
      if (failure_ != 0) return;
      const ssize_t n = ::write(fd_, data, length);
      if (n < 0) {
        if (errno != EINTR) failure_ = errno;
        continue;
      }
      data += n;
      length -= static_cast<size_t>(n);
    }
  }

  int fd_;
  std::vector<unsigned char> buffer_;
  int failure_ = 0;
};

}  // namespace

void configure_plain_writer(QPDFWriter& writer, bool xref_stream) {
  writer.setPreserveEncryption(false);
  writer.setCompressStreams(false);
  writer.setDecodeLevel(qpdf_dl_none);
  writer.setObjectStreamMode(xref_stream ? qpdf_o_generate : qpdf_o_disable);
}

Status write_to_file(QPDFWriter& writer, base::PendingOutput& output) {
  FileSink sink(output.fd());
  auto written = guarded([&] {
    writer.setOutputPipeline(&sink);
    writer.write();
  });
  if (sink.failure() != 0) return fail(Error::system(sink.failure()));
  return written;
}

Result<std::string> write_to_memory(QPDFWriter& writer) {
  return guarded([&] {
    writer.setOutputMemory();
    writer.write();
    std::unique_ptr<Buffer> buffer(writer.getBuffer());
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  });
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

}  // namespace tarnwick::pdf_detail
