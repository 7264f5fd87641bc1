// A message as the page posts it ({"cmd": ..., "args": ...}) read the way the shell reads it,
// then its arguments read by every command's argument list. The lists mirror the dispatcher's
// table (backend/dispatcher.cpp) and the updater's commands (backend/update_commands.cpp); the
// readers are run directly because the commands themselves would go on to touch files.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/command_args.h"
#include "fuzz_support.h"
#include "shell/bridge_protocol.h"
#include "updater/manifest.h"

namespace tarnwick {
namespace {

using backend::PageRotations;
using backend::read_arguments;
using backend::TextMap;
using pdf_compress::AdvancedCompressionSettings;
using Text = std::string;
using Path = backend::PathArg;
using Paths = backend::PathListArg;
template <class T>
using Opt = std::optional<T>;

void read_every_command(const nlohmann::json& args) {
  (void)read_arguments<Paths>("inspect_files", args, {"paths"});
  (void)read_arguments<Path, bool>("scan_pdf_folder", args, {"path", "recursive"});
  (void)read_arguments<Paths, Path, Text, Opt<AdvancedCompressionSettings>, Opt<Text>, bool,
                       Opt<TextMap>, Opt<Path>, bool>(
      "compress_pdfs", args,
      {"paths", "outputDir", "quality", "advancedSettings", "password", "preserveEncryption",
       "filePasswords", "inputRoot", "preserveStructure"});
  (void)read_arguments<Path, Path, double, Opt<Text>, bool>(
      "compress_pdf_to_target", args,
      {"path", "outputDir", "targetMb", "password", "preserveEncryption"});
  (void)read_arguments<Path, bool>("open_result", args, {"path", "reveal"});
  (void)read_arguments<Path, Opt<Text>, Opt<uint64_t>>("pdf_page_previews", args,
                                                       {"path", "password", "limit"});
  (void)read_arguments<Paths, Path, Opt<Text>, Opt<TextMap>>(
      "merge_pdfs", args, {"paths", "outputDir", "filename", "passwords"});
  (void)read_arguments<Path, Path, std::vector<std::vector<uint32_t>>, Opt<Text>>(
      "split_pdf", args, {"path", "outputDir", "ranges", "password"});
  (void)read_arguments<Path, Path, std::vector<uint32_t>, Opt<PageRotations>, Opt<Text>>(
      "organize_pdf", args, {"path", "outputDir", "pages", "rotations", "password"});
  (void)read_arguments<Path, Path, Text, Opt<Text>>("watermark_pdf", args,
                                                    {"path", "outputDir", "text", "password"});
  (void)read_arguments<Paths, Path, Opt<Text>>("convert_images_to_pdf", args,
                                               {"paths", "outputDir", "filename"});
  // The updater's download command reads its manifest argument through this.
  if (args.is_object() && args.contains("manifest")) {
    if (auto manifest = updater::manifest_from_json(args.at("manifest"))) {
      (void)updater::installer_name(manifest->version);
    }
  }
}

}  // namespace
}  // namespace tarnwick

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarnwick;
  auto request = shell::parse_request(fuzz::text_of(data, size));
  if (!request) return 0;
  read_every_command(request->args);
  return 0;
}
