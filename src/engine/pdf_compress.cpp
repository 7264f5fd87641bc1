// The recompression run: open, decrypt, measure drawn sizes, recompress every image, prune,
// compress unfiltered streams, optionally re-encrypt, save, check, and keep the input when the
// result is not smaller.
#include "engine/pdf_compress.h"

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "base/output_file.h"
#include "detail/document.h"
#include "detail/document_writer.h"
#include "detail/drawn_sizes.h"
#include "detail/image_pipeline.h"
#include "detail/qpdf_support.h"
#include "detail/read_losses.h"
#include "detail/recompression_run.h"
#include "detail/stream_compression.h"

namespace tarnwick::engine::detail {
namespace {

using pdf_compress::AdvancedCompressionSettings;
using pdf_compress::ImageCompressionStats;
using pdf_compress::Password;

// The document of a run and how it was opened.
struct Opened {
  Document document;
  bool was_encrypted = false;
  std::string password;  // the password that opened an encrypted input
  size_t pages = 0;      // as the page tree lists them; the output must have as many
};

// Loads the input, then decrypts it only when it reports encryption. An absent or empty password
// fails with encrypted_pdf before any decryption is tried. Only a wrong_password failure is
// reworded; any other decryption failure passes through with its own text.
Result<Opened> open_input(const std::filesystem::path& input, const CancelCheck& cancelled,
                          const Password& password) {
  auto loaded = load_document(input);
  if (!loaded) return fail(loaded.error());
  // The cancel check comes straight after the load, so a flag raised during a long read stops the
  // run before decryption and page counting.
  if (auto stop = check_cancel(cancelled, CancelPoint::opened); !stop) return fail(stop.error());
  Opened opened;
  opened.document = std::move(*loaded);
  if (opened.document.encrypted) {
    opened.was_encrypted = true;
    if (!pdf_document::is_given(password)) {
      return fail(ErrorCode::encrypted_pdf, "This PDF is password protected");
    }
    if (auto decrypted = decrypt(opened.document, *password); !decrypted) {
      if (!decrypted.error().is(ErrorCode::wrong_password)) return fail(decrypted.error());
      return fail(ErrorCode::wrong_password, "The PDF password is incorrect");
    }
    // Stored only for encrypted inputs, which are the only ones that can be re-encrypted; for
    // plain inputs it stays empty.
    opened.password = *password;
  }
  // A damaged file that the reader repairs into an empty document would otherwise come out as
  // a tiny "successful" result that has lost everything.
  opened.pages = pages_in_order(*opened.document.pdf).size();
  if (opened.pages == 0) return fail(no_readable_pages());
  return opened;
}

// Every failure while creating, writing or placing the output gets this prefix, wrapped around the
// underlying error's text.
Error write_failure(const Error& detail) { return detail.with_context("无法写入 PDF："); }

Status save(QPDFWriter& writer, base::PendingOutput& output) {
  if (auto written = write_to_file(writer, output); !written) {
    return fail(write_failure(written.error()));
  }
  return {};
}

// Encrypted outputs carry the input's whole "ID", not only its first string.
Status save_encrypted(QPDF& pdf, QPDFWriter& writer, base::PendingOutput& output) {
  if (auto written = write_encrypted_to_file(pdf, writer, output); !written) {
    return fail(write_failure(written.error()));
  }
  return {};
}

// `pages`: as many as the input's page tree lists.
Status check_output(const std::filesystem::path& output, size_t pages) {
  auto length = base::file_length(output);
  if (!length) return fail(length.error().with_context("无法校验输出："));
  if (*length == 0) return fail("压缩结果为空");
  if (auto parsed = check_written_file(output, pages); !parsed) {
    return fail(parsed.error().with_context("压缩结果校验失败："));
  }
  return {};
}

// Everything from the drawn sizes to the written temporary beside `output`, on an opened
// document.
Result<base::PendingOutput> recompress_and_save(Opened& opened, const std::filesystem::path& output,
                                                const AdvancedCompressionSettings& settings,
                                                const CancelCheck& cancelled, const ImageWork& work,
                                                bool reencrypt, ImageCompressionStats& stats) {
  QPDF& pdf = *opened.document.pdf;
  // A copy, so the caller's ImageWork stays untouched. When it carries no decoded budget, one is
  // derived from the size of the input bytes as read.
  ImageWork budgeted = work;
  if (!budgeted.decoded_budget) {
    budgeted.decoded_budget = decoded_image_budget(opened.document.file->size());
  }
  // The order matters. Drawn sizes are collected before any image changes, because recompression
  // reads them. Pruning runs after the images, and stream compression after pruning, so streams
  // that pruning drops are never compressed. A cancel check follows each step.
  auto steps = guarded([&]() -> Status {
    const DrawnSizeMap drawn = collect_document_drawn_sizes(pdf);
    auto done = recompress_images(pdf, drawn, settings, cancelled, budgeted, stats);
    if (!done) return done;
    if (auto stop = check_cancel(cancelled, CancelPoint::images_done); !stop) return stop;
    prune_unreachable_objects(pdf);
    if (auto stop = check_cancel(cancelled, CancelPoint::pruned); !stop) return stop;
    compress_unfiltered_streams(pdf);
    return check_cancel(cancelled, CancelPoint::compressed);
  });
  if (!steps) return fail(steps.error());

  // The writer is built only after every change to the document. Encryption is set up on it before
  // the temporary exists, so a failing set-up leaves no file behind.
  auto writer = make_plain_writer(pdf, opened.document.xref_stream);
  if (!writer) return fail(write_failure(writer.error()));
  if (reencrypt) {
    if (auto set = set_up_encryption(pdf, **writer, opened.password); !set) {
      return fail(set.error());
    }
  }
  // This is created only after the last cancel check (CancelPoint::compressed), so a cancelled run
  // never has a temporary to clean up.
  auto temporary = base::PendingOutput::create(output);
  if (!temporary) return fail(write_failure(temporary.error()));
  Status saved = reencrypt ? save_encrypted(pdf, **writer, *temporary) : save(**writer, *temporary);
  if (!saved) return fail(saved.error());
  return temporary;
}

}  // namespace

// An empty CancelCheck never cancels, so a run without a flag passes every point.
Status check_cancel(const CancelCheck& cancelled, CancelPoint point) {
  if (cancelled && cancelled(point)) return fail("Compression cancelled");
  return {};
}

// Multiplying past UINT64_MAX / kDecodedImageBytesPerInputByte would overflow, so the proportional
// share saturates at UINT64_MAX instead. The result is never below kLeastDecodedImageBudget: an
// input of 0 bytes gets a proportional share of 0, so the floor is returned.
uint64_t decoded_image_budget(uint64_t input_bytes) {
  const uint64_t proportional = input_bytes > UINT64_MAX / kDecodedImageBytesPerInputByte
                                    ? UINT64_MAX
                                    : input_bytes * kDecodedImageBytesPerInputByte;
  return std::max(kLeastDecodedImageBudget, proportional);
}

Result<ImageCompressionStats> run_recompression(const std::filesystem::path& input,
                                                const std::filesystem::path& output,
                                                const AdvancedCompressionSettings& settings,
                                                const CancelCheck& cancelled,
                                                const Password& password, bool preserve_encryption,
                                                const ImageWork& work) {
  // Refused before any cancel check, read or write, so the input file is never touched when it is
  // also the output.
  if (auto same = base::refuse_input_as_output(input, output); !same) return fail(same.error());
  if (auto stop = check_cancel(cancelled, CancelPoint::start); !stop) return fail(stop.error());
  auto opened = open_input(input, cancelled, password);
  if (!opened) return fail(opened.error());
  const bool was_encrypted = opened->was_encrypted;
  // Re-encryption needs both the request and an encrypted input. Asking to preserve encryption on
  // a plain input writes a plain output.
  const bool reencrypt = preserve_encryption && was_encrypted;

  ImageCompressionStats stats;
  auto temporary =
      recompress_and_save(*opened, output, settings, cancelled, work, reencrypt, stats);
  // The input as it was read is what the output falls back to: the file may have changed since.
  std::shared_ptr<const std::string> original;
  // There is no fallback for an encrypted input written decrypted, because its stored bytes are
  // encrypted. That result is kept even when it is larger.
  if (preserve_encryption || !was_encrypted) original = opened->document.file;
  // This runs before the failure check, so the parsed document is released on every path. The
  // input bytes live on only through `original`.
  opened->document = {};  // the written file is all that is needed from here on
  if (!temporary) return fail(temporary.error());

  // `pages` is the page-tree count taken at opening, before any pruning.
  if (auto checked = check_output(temporary->path(), opened->pages); !checked) {
    return fail(checked.error());
  }
  if (original) {
    auto kept = pdf_compress::keep_original_if_not_smaller(*original, *temporary);
    if (!kept) return fail(kept.error());
    if (*kept) {
      // Only images_seen survives. The work counters describe a result that the copied input has
      // just replaced.
      stats = ImageCompressionStats{.images_seen = stats.images_seen, .used_original = true};
    }
  }
  // The commit happens only after the check and any fallback. On any earlier failure the existing
  // `output` is left as it was.
  if (auto placed = temporary->commit_replacing(output); !placed) {
    return fail(write_failure(placed.error()));
  }
  return stats;
}

}  // namespace tarnwick::engine::detail

namespace tarnwick::pdf_compress {

AdvancedCompressionSettings profile_settings(std::string_view word) {
  if (word == "high") return {220, 88, false, false};
  if (word == "smallest") return {110, 58, true, true};
  // Reached for "balanced" and for every other word, including "", "High" or " high".
  return {160, 76, true, true};
}

bool is_profile_word(std::string_view word) {
  return word == "high" || word == "balanced" || word == "smallest";
}

Result<ImageCompressionStats> compress_pdf_images_with_options(const std::filesystem::path& input,
                                                               const std::filesystem::path& output,
                                                               AdvancedCompressionSettings settings,
                                                               const CancelFlag& cancel,
                                                               const Password& password,
                                                               bool preserve_encryption) {
  // With no flag both stay empty, so check_cancel never stops and the image work gets no stop
  // request.
  engine::detail::CancelCheck cancelled;
  engine::detail::ImageWork work;
  if (cancel) {
    // A plain load: the flag carries no data that its setter publishes.
    cancelled = [&cancel](engine::detail::CancelPoint) {
      return cancel->load(std::memory_order_relaxed);
    };
    // This lets the image work stop between its own pieces, not only at the CancelPoints.
    work.stop_requested = [&cancel] { return cancel->load(std::memory_order_relaxed); };
  }
  return engine::detail::run_recompression(input, output, settings, cancelled, password,
                                           preserve_encryption, work);
}

Result<ImageCompressionStats> compress_pdf_images(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  AdvancedCompressionSettings settings) {
  // nullptr converts to an empty CancelFlag, so the run has no cancel flag.
  return compress_pdf_images_with_options(input, output, settings, nullptr, std::nullopt, false);
}

Result<bool> keep_original_if_not_smaller(std::string_view original, base::PendingOutput& output) {
  auto output_length = output.size();
  if (!output_length) return fail(output_length.error().with_context("无法读取压缩文件大小："));
  // Only a strictly smaller output is kept. For example, an output of 1000 bytes against an
  // original of 1000 bytes is overwritten with the original.
  if (*output_length < original.size()) return false;
  // The file is truncated first, so a shorter original leaves no trailing bytes from the
  // compressed result. The write is skipped when the truncate fails.
  Status copied = output.truncate();
  if (copied) copied = output.write(original);
  if (!copied) return fail(copied.error().with_context("无法恢复原文件："));
  return true;
}

}  // namespace tarnwick::pdf_compress
