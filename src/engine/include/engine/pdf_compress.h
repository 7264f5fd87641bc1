// Image recompression: makes a PDF smaller by re-encoding and downsampling its images,
// dropping unreferenced objects and compressing unfiltered streams.
//
// Thread-safety: several runs may execute at the same time on different files. A run spreads
// its image work over the process-wide helper pool; its output is the same whatever the number
// of threads. The optional cancel flag is the only object shared with other threads: a run only
// reads it, and a cancelled run stops within one image's work. See docs/architecture.md
// (Threads).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "base/output_file.h"
#include "base/result.h"
#include "engine/pdf_document.h"

namespace tarnwick::pdf_compress {

using pdf_document::Password;

// The settings of one recompression run.
struct AdvancedCompressionSettings {
  uint32_t target_dpi = 160;
  uint8_t jpeg_quality = 76;
  bool auto_grayscale = true;
  bool auto_black_white = true;
};

// The settings of a quality word, the one table both programs use: "high" is 220 dpi, quality
// 88, no colour reductions; "smallest" is 110 dpi, quality 58, both reductions; any other word
// (matched exactly, letter case and spaces included) is "balanced": 160 dpi, quality 76, both
// reductions.
AdvancedCompressionSettings profile_settings(std::string_view word);

// True for the three words that name a profile: "high", "balanced" and "smallest".
bool is_profile_word(std::string_view word);

// Set once by another thread to ask a run to stop; never reset.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The account of one run, fields in their serialised order. When `used_original` is true the
// output is a copy of the input and the four work counters after `images_seen` are 0.
struct ImageCompressionStats {
  uint64_t images_seen = 0;
  uint64_t images_processed = 0;
  uint64_t images_downsampled = 0;
  uint64_t images_grayscale = 0;
  uint64_t images_black_white = 0;
  bool used_original = false;
};

// Compresses `input` into `output`. The result is written to a temporary beside `output`
// (created only after the last cancel check), checked (also that it has as many pages as the
// input), and only then renamed over `output`, so a failure leaves no file behind and an
// existing `output` unchanged. When the result is not smaller, the output is the input file as
// it was read at the start, whatever the file holds by the end.
// Errors: "Output is the input file: {}" (before anything is read or written);
// "Compression cancelled"; the texts of opening the input (as for the page tools, pdf_tools.h);
// encrypted_pdf "This PDF is password protected"; wrong_password "The PDF password is
// incorrect"; invalid_pdf "The PDF has no readable pages" when the page tree yields none; "JPEG
// 编码失败：{}"; encryption_error "{}"; "无法写入 PDF：{}"; "无法校验输出：{}"; "压缩结果为空";
// "压缩结果校验失败：{}"; and those of keep_original_if_not_smaller.
Result<ImageCompressionStats> compress_pdf_images_with_options(const std::filesystem::path& input,
                                                               const std::filesystem::path& output,
                                                               AdvancedCompressionSettings settings,
                                                               const CancelFlag& cancel,
                                                               const Password& password,
                                                               bool preserve_encryption);

// The run with no cancel flag, no password and preserve-encryption off.
Result<ImageCompressionStats> compress_pdf_images(const std::filesystem::path& input,
                                                  const std::filesystem::path& output,
                                                  AdvancedCompressionSettings settings);

// Writes `original`, the input file's bytes as the run read them, over the pending `output`
// unless `output` is smaller; returns whether it did. The input file is not read again: what
// it holds by now may be anything.
// Errors: "无法读取压缩文件大小：{}", "无法恢复原文件：{}".
Result<bool> keep_original_if_not_smaller(std::string_view original, base::PendingOutput& output);

// Runs the ladder of five increasingly aggressive settings, each into a temporary beside
// `output`, stops at the first candidate of at most `target_bytes` and otherwise keeps the
// smallest (ties to the earlier rung), which is renamed over `output`. Every other candidate is
// removed, also when the search fails.
// Errors: invalid_target "Target size must be greater than zero"; "Output is the input file:
// {}"; "无法写入 PDF：{system error text}" when a candidate cannot be created beside `output`;
// a rung's text unchanged; processing_error "No compression candidate was produced"; system
// error texts (the output's folder, a candidate's length, the rename).
Result<ImageCompressionStats> compress_to_target_size(const std::filesystem::path& input,
                                                      const std::filesystem::path& output,
                                                      uint64_t target_bytes,
                                                      const Password& password,
                                                      bool preserve_encryption);

}  // namespace tarnwick::pdf_compress
