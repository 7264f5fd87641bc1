#include "cli.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <span>

#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "engine/pdf_compress.h"
#include "engine/pdf_records_json.h"
#include "engine/pdf_tools.h"

namespace tarnwick::cli {
namespace {

using Args = std::span<const std::string>;

struct Subcommand {
  const char* word;
  size_t min_args;  // n counts the word itself
  size_t max_args;  // SIZE_MAX: no upper bound
  std::function<Status(Args)> run;
  // Further conditions on the arguments; failing them is a usage error.
  std::function<bool(Args)> usable = [](Args) { return true; };
};

constexpr size_t kAny = SIZE_MAX;

Status analyze(Args args) {
  auto analysis = pdf_tools::analyze(args[1], std::nullopt);
  if (!analysis) return fail(analysis.error());
  std::cout << pdf_tools::to_json(*analysis).dump(2) << '\n';
  return {};
}

Status sanitize(Args args) {
  if (auto same = base::refuse_input_as_output(args[1], args[2]); !same) return same;
  return pdf_tools::sanitize(args[1], args[2], std::nullopt);
}

std::string profile_argument(Args args) { return args.size() > 3 ? args[3] : "balanced"; }

// A profile word, when one is given, must be one of the three: a mistyped word or a file name
// in its place ("compress *.pdf") is a mistake, not a wish for the balanced profile.
bool known_profile(Args args) { return pdf_compress::is_profile_word(profile_argument(args)); }

Status compress_command(Args args) { return compress(args[1], args[2], profile_argument(args)); }

Status watch_command(Args args) { return watch(args[1], args[2], profile_argument(args)); }

Status number(Args args) {
  if (auto same = base::refuse_input_as_output(args[1], args[2]); !same) return same;
  return pdf_tools::add_page_numbers(args[1], args[2], std::nullopt);
}

Status watermark(Args args) {
  if (auto same = base::refuse_input_as_output(args[1], args[2]); !same) return same;
  return pdf_tools::add_text_watermark(args[1], args[2], args[3], std::nullopt);
}

// "images *.jpg" would otherwise turn the first photograph into a PDF under its own name.
bool pdf_output(Args args) { return base::has_pdf_extension(args[1]); }

Status images(Args args) {
  const std::vector<std::filesystem::path> inputs(args.begin() + 2, args.end());
  for (const auto& input : inputs) {
    if (auto same = base::refuse_input_as_output(input, args[1]); !same) return same;
  }
  return pdf_tools::images_to_pdf(inputs, args[1]);
}

// Asked for, the usage text is the answer rather than a mistake: standard output, status 0.
Status help(Args) {
  std::cout << usage_text() << std::flush;
  return {};
}

// The same version text as the desktop program's.
Status version(Args) {
  std::cout << "tarnwick-cli " << TARNWICK_VERSION_TEXT << '\n' << std::flush;
  return {};
}

Status export_scans(Args args) {
  auto written = pdf_tools::export_scanned_pages(args[1], args[2], std::nullopt);
  if (!written) return fail(written.error());
  for (const auto& path : *written) std::cout << base::terminal_text(path.native()) << '\n';
  std::cout << std::flush;
  return {};
}

const std::vector<Subcommand>& subcommands() {
  static const std::vector<Subcommand> table = {
      {"analyze", 2, 2, analyze},
      {"sanitize", 3, 3, sanitize},
      {"compress", 3, 4, compress_command, known_profile},
      {"watch", 3, 4, watch_command, known_profile},
      {"number", 3, 3, number},
      {"watermark", 4, 4, watermark},
      {"images", 3, kAny, images, pdf_output},
      {"export-scans", 3, 3, export_scans},
      {"--help", 1, 1, help},
      {"-h", 1, 1, help},
      {"--version", 1, 1, version},
  };
  return table;
}

const Subcommand* find_subcommand(const std::string& word) {
  for (const Subcommand& subcommand : subcommands()) {
    if (word == subcommand.word) return &subcommand;
  }
  return nullptr;
}

}  // namespace

const std::string& usage_text() {
  static const std::string text =
      "Tarnwick CLI\n"
      "  tarnwick-cli compress <input.pdf> <output.pdf> [high|balanced|smallest]\n"
      "  tarnwick-cli analyze <input.pdf>\n"
      "  tarnwick-cli sanitize <input.pdf> <output.pdf>\n"
      "  tarnwick-cli number <input.pdf> <output.pdf>\n"
      "  tarnwick-cli watermark <input.pdf> <output.pdf> <text>\n"
      "  tarnwick-cli images <output.pdf> <image...>\n"
      "  tarnwick-cli export-scans <input.pdf> <output-dir>\n"
      "  tarnwick-cli watch <input-dir> <output-dir> [profile]\n";
  return text;
}

void usage() {
  std::cerr << usage_text() << std::flush;
  std::exit(2);
}

int main(const std::vector<std::string>& args) {
  if (args.empty()) usage();
  const Subcommand* subcommand = find_subcommand(args[0]);
  if (subcommand == nullptr) {
    std::cerr << "unknown command: " << base::terminal_text(args[0]) << '\n';
    usage();
  }
  if (args.size() < subcommand->min_args || args.size() > subcommand->max_args) usage();
  if (!subcommand->usable(args)) usage();
  auto done = subcommand->run(args);
  if (done) return 0;
  std::cerr << base::terminal_text(done.error().message()) << '\n' << std::flush;
  return 1;
}

}  // namespace tarnwick::cli
