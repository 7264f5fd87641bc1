// The command surface as the page meets it: names, argument kinds and their JSON forms, the
// argument error, answers exactly once.
#include <gtest/gtest.h>

#include "backend/async_runtime.h"
#include "backend/command_args.h"
#include "backend_fixtures.h"
#include "support/temp_folder.h"
#include "updater/updater.h"

namespace tarnwick {
namespace {

using fixtures::invoke;
using nlohmann::json;

const std::vector<std::string> kCommandNames = {"startup_files",
                                                "inspect_files",
                                                "scan_pdf_folder",
                                                "compress_pdfs",
                                                "cancel_compression",
                                                "compress_pdf_to_target",
                                                "open_result",
                                                "pdf_page_count",
                                                "pdf_page_previews",
                                                "merge_pdfs",
                                                "split_pdf",
                                                "organize_pdf",
                                                "watermark_pdf",
                                                "number_pdf_pages",
                                                "convert_images_to_pdf",
                                                "export_scanned_pdf_pages",
                                                "analyze_pdf",
                                                "sanitize_pdf",
                                                "export_diagnostics",
                                                "check_for_update",
                                                "download_update",
                                                "install_update",
                                                "open_update_download"};

// Keeps the updater's network commands on this machine: the update host becomes a local port
// where nothing listens, so `check_for_update` fails at once instead of asking the real host.
void keep_updater_local() {
  updater::UpdaterConfig config = updater::built_in_updater_config();
  config.download_base = "https://127.0.0.1:9/tarnwick/downloads/";
  updater::use_command_config(std::move(config));
}

TEST(Dispatcher, EveryCommandIsHandledAndAnsweredOnce) {
  keep_updater_local();
  backend::JobControl control;
  backend::App app;
  std::vector<fixtures::Invocation> calls;
  for (const auto& name : kCommandNames) {
    // With no arguments every command answers: its value, or the error for its first key.
    calls.push_back(invoke(name, "{}", &control, &app));
    EXPECT_TRUE(calls.back().handled) << name;
  }
  async_runtime::wait_idle();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].replies->load(), 1) << kCommandNames[i];
  }
}

TEST(Dispatcher, NamesMatchOnlyByExactBytes) {
  for (const std::string& name :
       std::vector<std::string>{"Split_pdf", "split_pdf ", "split", " split_pdf", "", "SPLIT_PDF",
                                std::string("split_pdf\0", 10)}) {
    auto call = invoke(name, "{}");
    EXPECT_FALSE(call.handled) << name;
  }
  EXPECT_EQ(backend::command_not_found("Split_pdf"), "Command Split_pdf not found");
}

// Every command with arguments, given a valid call that does no real work (missing inputs):
// each key in turn removed, set to null and set to a value of the wrong kind. Required keys
// answer their argument error; optional keys accept absence and null.
TEST(Dispatcher, EveryKeyOfEveryCommandIsChecked) {
  fixtures::TempFolder folder;
  const std::string missing = (folder / "missing.pdf").string();
  const std::string out = (folder / "out").string();
  struct Key {
    const char* name;
    json valid;
    bool optional;
    json wrong;
  };
  struct Command {
    const char* name;
    std::vector<Key> keys;
  };
  const json texts = json::array({missing});
  const std::vector<Command> commands = {
      {"inspect_files", {{"paths", texts, false, json::array({1})}}},
      {"scan_pdf_folder", {{"path", out, false, 3}, {"recursive", false, false, "no"}}},
      {"compress_pdfs",
       {{"paths", texts, false, json::object()},
        {"outputDir", out, false, json::array()},
        {"quality", "high", false, 1},
        {"advancedSettings", json::array({150, 80, true, true}), true, json::array({150, 80})},
        {"password", "pw", true, 5},
        {"preserveEncryption", false, false, "false"},
        {"filePasswords", json::object({{missing, ""}}), true, json::object({{missing, 1}})},
        {"inputRoot", out, true, false},
        {"preserveStructure", true, false, 0}}},
      {"compress_pdf_to_target",
       {{"path", missing, false, 1},
        {"outputDir", out, false, 1},
        {"targetMb", 5, false, "5"},
        {"password", "", true, 1},
        {"preserveEncryption", false, false, nullptr}}},
      {"open_result", {{"path", missing, false, true}, {"reveal", true, false, 1}}},
      {"pdf_page_count", {{"path", missing, false, 1}, {"password", "", true, 1}}},
      {"pdf_page_previews",
       {{"path", missing, false, 1}, {"password", "", true, 1}, {"limit", 8, true, -8}}},
      {"merge_pdfs",
       {{"paths", texts, false, missing},
        {"outputDir", out, false, 1},
        {"filename", "m.pdf", true, 1},
        {"passwords", json::object({{missing, "x"}}), true, json::array({"x"})}}},
      {"split_pdf",
       {{"path", missing, false, 1},
        {"outputDir", out, false, 1},
        {"ranges", json::array({json::array({1, 2})}), false, json::array({1, 2})},
        {"password", "", true, 1}}},
      {"organize_pdf",
       {{"path", missing, false, 1},
        {"outputDir", out, false, 1},
        {"pages", json::array({2, 1}), false, json::array({4294967296})},
        {"rotations", json::object({{"1", 90}}), true, json::object({{"one", 90}})},
        {"password", "", true, 1}}},
      {"watermark_pdf",
       {{"path", missing, false, 1},
        {"outputDir", out, false, 1},
        {"text", "DRAFT", false, 1},
        {"password", "", true, 1}}},
      {"number_pdf_pages",
       {{"path", missing, false, 1}, {"outputDir", out, false, 1}, {"password", "", true, 1}}},
      {"convert_images_to_pdf",
       {{"paths", json::array({(folder / "a.png").string()}), false, json::array({nullptr})},
        {"outputDir", out, false, 1},
        {"filename", "i.pdf", true, json::object()}}},
      {"export_scanned_pdf_pages",
       {{"path", missing, false, 1}, {"outputDir", out, false, 1}, {"password", "", true, 1}}},
      {"analyze_pdf", {{"path", missing, false, 1}, {"password", "", true, 1}}},
      {"sanitize_pdf",
       {{"path", missing, false, 1}, {"outputDir", out, false, 1}, {"password", "", true, 1}}},
      {"export_diagnostics", {{"outputDir", folder.path().string(), false, 1}}},
  };
  backend::JobControl control;
  const auto is_argument_error_for = [](const backend::Answer& answer, const std::string& key,
                                        const std::string& command) {
    return !answer && answer.error().text().starts_with("invalid args `" + key + "` for command `" +
                                                        command + "`: ");
  };
  for (const auto& command : commands) {
    json valid = json::object();
    for (const auto& key : command.keys) valid[key.name] = key.valid;
    valid["notAKey"] = json::array({1, "two"});  // extra keys are ignored
    auto call = fixtures::invoke_json(command.name, valid, &control);
    EXPECT_FALSE(!call.answer && call.answer.error().text().starts_with("invalid args"))
        << command.name << ": " << call.answer.error().text();
    for (const auto& key : command.keys) {
      const std::string where = std::string(command.name) + "." + key.name;
      json without = valid;
      without.erase(key.name);
      auto absent = fixtures::invoke_json(command.name, without, &control);
      json nulled = valid;
      nulled[key.name] = nullptr;
      auto null_call = fixtures::invoke_json(command.name, nulled, &control);
      if (key.optional) {
        EXPECT_FALSE(is_argument_error_for(absent.answer, key.name, command.name)) << where;
        EXPECT_FALSE(is_argument_error_for(null_call.answer, key.name, command.name)) << where;
      } else {
        EXPECT_EQ(fixtures::error_of(absent.answer),
                  backend::argument_error(
                      key.name, command.name,
                      std::string("command ") + command.name + " missing required key " + key.name))
            << where;
        EXPECT_TRUE(is_argument_error_for(null_call.answer, key.name, command.name)) << where;
      }
      json wrong = valid;
      wrong[key.name] = key.wrong;
      auto wrong_call = fixtures::invoke_json(command.name, wrong, &control);
      EXPECT_TRUE(is_argument_error_for(wrong_call.answer, key.name, command.name))
          << where << ": " << fixtures::error_of(wrong_call.answer);
    }
  }
  // No argument error wrote anything, and the valid calls wrote nothing under missing inputs
  // except the output folder and the diagnostics file.
  for (const auto& name : fixtures::file_names(folder.path())) {
    EXPECT_TRUE(name == "out" || name.starts_with("tarnwick-diagnostics")) << name;
  }
}

// The system reads a path only up to a NUL character: "tiger.pdf\0.txt" would open tiger.pdf and
// an output folder "out\0/sub" would create out. Every key that names a file or folder refuses
// such a text before the command runs.
TEST(Dispatcher, PathsHoldingNulAreArgumentErrors) {
  fixtures::TempFolder folder;
  const std::string tiger = fixtures::write(*fixtures::document(2), folder / "tiger.pdf").string();
  const std::string out = (folder / "out").string();
  const std::string with_nul = tiger + std::string("\0.txt", 5);
  const std::string out_with_nul = out + std::string("\0/sub", 5);
  struct Case {
    const char* command;
    json args;
    const char* key;
    std::string description;
  };
  const std::string refused = "expected a path, found a string holding a NUL character";
  const json settings = {
      {"quality", "high"}, {"preserveEncryption", false}, {"preserveStructure", false}};
  auto batch = [&](json paths, json output_dir, json input_root) {
    json args = settings;
    args["paths"] = std::move(paths);
    args["outputDir"] = std::move(output_dir);
    args["inputRoot"] = std::move(input_root);
    return args;
  };
  const std::vector<Case> cases = {
      {"analyze_pdf", {{"path", with_nul}}, "path", refused},
      {"pdf_page_count", {{"path", with_nul}}, "path", refused},
      {"pdf_page_previews", {{"path", with_nul}}, "path", refused},
      {"inspect_files", {{"paths", {tiger, with_nul}}}, "paths", "element 1: " + refused},
      {"scan_pdf_folder",
       {{"path", folder.path().string() + '\0'}, {"recursive", true}},
       "path",
       refused},
      {"open_result", {{"path", with_nul}, {"reveal", true}}, "path", refused},
      {"compress_pdfs", batch({with_nul}, out, nullptr), "paths", "element 0: " + refused},
      {"compress_pdfs", batch({tiger}, out_with_nul, nullptr), "outputDir", refused},
      {"compress_pdfs", batch({tiger}, out, folder.path().string() + '\0'), "inputRoot", refused},
      {"compress_pdf_to_target",
       {{"path", tiger},
        {"outputDir", out_with_nul},
        {"targetMb", 1},
        {"preserveEncryption", false}},
       "outputDir",
       refused},
      {"merge_pdfs",
       {{"paths", {tiger, tiger, with_nul}}, {"outputDir", out}},
       "paths",
       "element 2: " + refused},
      {"merge_pdfs", {{"paths", {tiger}}, {"outputDir", out_with_nul}}, "outputDir", refused},
      {"split_pdf", {{"path", with_nul}, {"outputDir", out}, {"ranges", {{1}}}}, "path", refused},
      {"split_pdf",
       {{"path", tiger}, {"outputDir", out_with_nul}, {"ranges", {{1}}}},
       "outputDir",
       refused},
      {"organize_pdf",
       {{"path", tiger}, {"outputDir", out_with_nul}, {"pages", {1}}},
       "outputDir",
       refused},
      {"watermark_pdf",
       {{"path", with_nul}, {"outputDir", out}, {"text", "DRAFT"}},
       "path",
       refused},
      {"number_pdf_pages", {{"path", with_nul}, {"outputDir", out}}, "path", refused},
      {"number_pdf_pages", {{"path", tiger}, {"outputDir", out_with_nul}}, "outputDir", refused},
      {"convert_images_to_pdf",
       {{"paths", {with_nul}}, {"outputDir", out}},
       "paths",
       "element 0: " + refused},
      {"export_scanned_pdf_pages",
       {{"path", tiger}, {"outputDir", out_with_nul}},
       "outputDir",
       refused},
      {"sanitize_pdf", {{"path", with_nul}, {"outputDir", out}}, "path", refused},
      {"export_diagnostics", {{"outputDir", out_with_nul}}, "outputDir", refused},
      {"install_update", {{"path", with_nul}}, "path", refused},
  };
  backend::JobControl control;
  for (const auto& c : cases) {
    auto call = fixtures::invoke_json(c.command, c.args, &control);
    EXPECT_EQ(fixtures::error_of(call.answer),
              backend::argument_error(c.key, c.command, c.description))
        << c.command << "." << c.key;
  }
  // No command ran: no folder, no output, no diagnostics file.
  EXPECT_EQ(fixtures::file_names(folder.path()), std::vector<std::string>{"tiger.pdf"});
}

TEST(Dispatcher, UpdaterCommandsReachTheUpdater) {
  keep_updater_local();
  const std::pair<std::string, std::string> cases[] = {
      {"check_for_update",
       "Could not check for updates: "
       "https://127.0.0.1:9/tarnwick/downloads/latest-macos-x86_64.json: Connection Failed: "},
      {"download_update",
       "invalid args `manifest` for command `download_update`: command download_update missing "
       "required key manifest"},
      {"install_update", "Downloaded installer no longer exists"},
      {"open_update_download", "Invalid update download URL"},
  };
  for (const auto& [name, error] : cases) {
    auto call = invoke(name, R"({"url":"https://x","path":"/p"})");
    ASSERT_TRUE(call.handled);
    EXPECT_TRUE(fixtures::error_of(call.answer).starts_with(error))
        << name << ": " << fixtures::error_of(call.answer);
  }
}

TEST(Dispatcher, ArgumentErrorFrameAndReadingOrder) {
  struct Case {
    std::string command;
    std::string args;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"split_pdf", R"({"path":"a.pdf","ranges":[[1]]})",
       "invalid args `outputDir` for command `split_pdf`: command split_pdf missing required key "
       "outputDir"},
      // Two faults: only the first key in reading order is reported.
      {"number_pdf_pages", "{}",
       "invalid args `path` for command `number_pdf_pages`: command number_pdf_pages missing "
       "required key path"},
      // Arguments that are not an object miss every key.
      {"analyze_pdf", "[\"a.pdf\"]",
       "invalid args `path` for command `analyze_pdf`: command analyze_pdf missing required key "
       "path"},
      {"organize_pdf", R"({"path":"a","outputDir":"b","pages":[1.0]})",
       "invalid args `pages` for command `organize_pdf`: element 0: expected a whole number from "
       "0 to 4294967295, found the number 1.0"},
      {"organize_pdf", R"({"path":"a","outputDir":"b","pages":[1],"rotations":{"x":90}})",
       "invalid args `rotations` for command `organize_pdf`: key \"x\": expected a page number "
       "written in decimal digits from 0 to 4294967295"},
      {"pdf_page_previews", R"({"path":"a","limit":-1})",
       "invalid args `limit` for command `pdf_page_previews`: expected a whole number from 0 to "
       "18446744073709551615, found the number -1"},
      {"open_result", R"({"path":7,"reveal":true})",
       "invalid args `path` for command `open_result`: expected a string, found the number 7"},
      {"scan_pdf_folder", R"({"path":"/","recursive":"yes"})",
       "invalid args `recursive` for command `scan_pdf_folder`: expected a boolean, found a "
       "string"},
      // A null required key is a wrong type, not a missing one.
      {"export_diagnostics", R"({"outputDir":null})",
       "invalid args `outputDir` for command `export_diagnostics`: expected a string, found "
       "null"},
      {"merge_pdfs", R"({"paths":["a.pdf",3],"outputDir":"o"})",
       "invalid args `paths` for command `merge_pdfs`: element 1: expected a string, found the "
       "number 3"},
      {"merge_pdfs", R"({"paths":["a.pdf"],"outputDir":"o","passwords":{"a.pdf":1}})",
       "invalid args `passwords` for command `merge_pdfs`: key \"a.pdf\": expected a string, "
       "found the number 1"},
      {"compress_pdf_to_target", R"({"path":"a","outputDir":"o","targetMb":"5"})",
       "invalid args `targetMb` for command `compress_pdf_to_target`: expected a number, found a "
       "string"},
      // The asynchronous command reads its arguments in its task and answers from there.
      {"compress_pdfs", R"({"paths":[],"outputDir":"o","quality":"high","preserveEncryption":1})",
       "invalid args `preserveEncryption` for command `compress_pdfs`: expected a boolean, found "
       "the number 1"},
      {"compress_pdfs",
       R"({"paths":[],"outputDir":"o","quality":"high","advancedSettings":[1,2,true],
           "preserveEncryption":false,"preserveStructure":false})",
       "invalid args `advancedSettings` for command `compress_pdfs`: expected an array of 4 "
       "settings, found 3 values"},
  };
  backend::JobControl control;
  for (const auto& c : cases) {
    auto call = invoke(c.command, c.args, &control);
    ASSERT_TRUE(call.handled);
    ASSERT_FALSE(call.answer.has_value()) << c.command << " " << c.args;
    EXPECT_EQ(fixtures::error_of(call.answer), c.error);
  }
}

TEST(Dispatcher, OptionalNullAndExtraKeysAreNone) {
  fixtures::TempFolder folder;
  backend::JobControl control;
  // The empty batch is answered once its arguments are read, with optional keys null and an
  // extra key the command does not know.
  auto call = invoke("compress_pdfs",
                     R"({"paths":[],"outputDir":"o","quality":"x","advancedSettings":null,
                         "password":null,"preserveEncryption":false,"filePasswords":null,
                         "inputRoot":null,"preserveStructure":true,"somethingElse":[1]})",
                     &control);
  ASSERT_TRUE(call.answer.has_value()) << fixtures::error_of(call.answer);
  EXPECT_EQ(*call.answer, backend::Json::array());
  EXPECT_TRUE(call.events.empty());
}

// Each kind's JSON form, accepted or refused.
TEST(ArgumentKinds, WholeNumbersInRangeOnly) {
  struct Case {
    const char* json;
    bool u32, i32, u64, f64;
  };
  const std::vector<Case> cases = {
      {"0", true, true, true, true},
      {"4294967295", true, false, true, true},
      {"4294967296", false, false, true, true},
      {"-1", false, true, false, true},
      {"2147483647", true, true, true, true},
      {"2147483648", true, false, true, true},
      {"-2147483648", false, true, false, true},
      {"-2147483649", false, false, false, true},
      {"18446744073709551615", false, false, true, true},
      {"18446744073709551616", false, false, false, true},
      {"1.0", false, false, false, true},
      {"1e3", false, false, false, true},
      {"1.5", false, false, false, true},
      {"\"1\"", false, false, false, false},
      {"true", false, false, false, false},
      {"null", false, false, false, false},
      {"[1]", false, false, false, false},
  };
  for (const auto& c : cases) {
    const json value = json::parse(c.json);
    uint32_t u32 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    double f64 = 0;
    EXPECT_EQ(backend::read_value(value, u32).has_value(), c.u32) << c.json;
    EXPECT_EQ(backend::read_value(value, i32).has_value(), c.i32) << c.json;
    EXPECT_EQ(backend::read_value(value, u64).has_value(), c.u64) << c.json;
    EXPECT_EQ(backend::read_value(value, f64).has_value(), c.f64) << c.json;
  }
  double whole = 0;
  ASSERT_TRUE(backend::read_value(json::parse("5"), whole));
  EXPECT_EQ(whole, 5.0);
  uint64_t big = 0;
  ASSERT_TRUE(backend::read_value(json::parse("18446744073709551615"), big));
  EXPECT_EQ(big, UINT64_MAX);
}

TEST(ArgumentKinds, PageRotationKeysAreDecimalPageNumbers) {
  struct Case {
    const char* json;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"3":90,"1":-270})", true},
      {R"({})", true},
      {R"({"4294967295":0})", true},
      {R"({"4294967296":0})", false},
      {R"({"x":90})", false},
      {R"({"-1":90})", false},
      {R"({"+1":90})", false},
      {R"({" 1":90})", false},
      {R"({"":90})", false},
      {R"({"1.0":90})", false},
      {R"({"1":2147483648})", false},
      {R"({"1":90.0})", false},
      {R"([90])", false},
  };
  for (const auto& c : cases) {
    backend::PageRotations rotations;
    EXPECT_EQ(backend::read_value(json::parse(c.json), rotations).has_value(), c.accepted)
        << c.json;
  }
  backend::PageRotations rotations;
  ASSERT_TRUE(backend::read_value(json::parse(R"({"3":90,"10":-90,"1":450})"), rotations));
  EXPECT_EQ(rotations.angles, (std::map<uint32_t, int32_t>{{1, 450}, {3, 90}, {10, -90}}));
}

TEST(ArgumentKinds, CompressionSettingsAsObjectOrFourValues) {
  struct Case {
    const char* json;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {R"({"targetDpi":0,"jpegQuality":255,"autoGrayscale":true,"autoBlackWhite":false})", true},
      {R"({"targetDpi":150,"jpegQuality":80,"autoGrayscale":true,"autoBlackWhite":false,
           "extra":"ignored"})",
       true},
      {R"([150,80,false,true])", true},
      {R"({"targetDpi":150,"jpegQuality":80,"autoGrayscale":true})", false},
      {R"({"TargetDpi":150,"jpegQuality":80,"autoGrayscale":true,"autoBlackWhite":true})", false},
      {R"({"targetDpi":150,"jpegQuality":256,"autoGrayscale":true,"autoBlackWhite":true})", false},
      {R"({"targetDpi":-1,"jpegQuality":80,"autoGrayscale":true,"autoBlackWhite":true})", false},
      {R"({"targetDpi":150.0,"jpegQuality":80,"autoGrayscale":true,"autoBlackWhite":true})", false},
      {R"({"targetDpi":150,"jpegQuality":80,"autoGrayscale":1,"autoBlackWhite":true})", false},
      {R"([150,80,false])", false},
      {R"([150,80,false,true,1])", false},
      {R"("balanced")", false},
  };
  for (const auto& c : cases) {
    pdf_compress::AdvancedCompressionSettings settings;
    EXPECT_EQ(backend::read_value(json::parse(c.json), settings).has_value(), c.accepted) << c.json;
  }
  pdf_compress::AdvancedCompressionSettings settings;
  ASSERT_TRUE(backend::read_value(json::parse("[4294967295,7,false,true]"), settings));
  EXPECT_EQ(settings.target_dpi, 4294967295u);
  EXPECT_EQ(settings.jpeg_quality, 7);
  EXPECT_FALSE(settings.auto_grayscale);
  EXPECT_TRUE(settings.auto_black_white);
}

TEST(ArgumentKinds, MismatchTextsNeverQuoteStrings) {
  uint32_t number = 0;
  auto read = backend::read_value(json("secret-password"), number);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text().find("secret"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick
