// The command surface as the page meets it: names, argument kinds and their JSON forms, the
// argument error, answers exactly once.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "backend_fixtures.h"
#include "detail/async_runtime.h"
#include "detail/command_args.h"
#include "detail/command_table.h"
#include "detail/update_commands.h"
#include "support/temp_folder.h"
#include "updater/updater.h"

namespace tarnwick {
namespace {

using fixtures::invoke;
using nlohmann::json;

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
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    // With no arguments every command answers: its value, or the error for its first key.
    calls.push_back(invoke(std::string(command.name), "{}", &control, &app));
    EXPECT_TRUE(calls.back().handled) << command.name;
  }
  backend::detail::async_runtime::wait_idle();
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].replies->load(), 1) << backend::detail::command_table()[i].name;
  }
}

// A name listed twice would leave the second entry unreachable.
TEST(CommandTable, EachNameFindsItsOwnEntry) {
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    EXPECT_EQ(backend::detail::find_command(command.name), &command) << command.name;
  }
}

// The page's tests run without this build, so they check the page's client against a copy of
// the table kept beside it.
TEST(CommandTable, ThePageCopyIsTheTable) {
  ASSERT_TRUE(std::filesystem::is_regular_file(TARNWICK_COMMANDS_JSON)) << TARNWICK_COMMANDS_JSON;
  EXPECT_EQ(fixtures::slurp(TARNWICK_COMMANDS_JSON), backend::command_table_json().dump(2) + "\n")
      << "ui/src/api/commands.json differs from the command table; after a build, renew it with\n"
         "  build/tarnwick-invoke --commands > ui/src/api/commands.json\n"
         "and make the page's client (ui/src/api/client.ts) send what it lists";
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

// Per kind of key, a value that reads and one that does not. The readable values name nothing
// that exists (`out` for the keys that name the output folder), so that a call made of them does
// no work beyond creating that folder.
struct KindSamples {
  json valid;
  json wrong;
};

std::map<std::string_view, KindSamples> kind_samples(const std::filesystem::path& folder) {
  const std::string missing = (folder / "missing.pdf").string();
  return {
      {"text", {"sample", 1}},
      {"path", {missing, true}},
      {"list of paths", {json::array({missing}), json::object()}},
      {"boolean", {false, "false"}},
      {"unsigned size", {8, -8}},
      {"64-bit float", {5, "5"}},
      {"list of unsigned 32-bit", {json::array({2, 1}), json::array({4294967296})}},
      {"list of lists of unsigned 32-bit",
       {json::array({json::array({1, 2})}), json::array({1, 2})}},
      {"object of texts", {json::object({{missing, "x"}}), json::object({{missing, 1}})}},
      {"page-rotation map", {json::object({{"1", 90}}), json::object({{"one", 90}})}},
      {"AdvancedCompressionSettings", {json::array({150, 80, true, true}), json::array({150, 80})}},
      // Its address lies outside the download folder, so the download is refused at once.
      {"UpdateManifest",
       {{{"schema", 1},
         {"version", "1.2.0"},
         {"platform", "macos-x86_64"},
         {"url", "https://elsewhere.invalid/Tarnwick.dmg"},
         {"sha256", std::string(64, 'a')},
         {"bytes", 1},
         {"publishedAt", "2025-01-02T03:04:05Z"}},
        json::array()}},
  };
}

// Arguments of `command` that all read: each key's readable sample.
json valid_arguments(const backend::detail::Command& command,
                     const std::map<std::string_view, KindSamples>& samples,
                     const std::string& out) {
  json args = json::object();
  for (const backend::detail::KeyDescription& key : command.keys) {
    EXPECT_TRUE(samples.contains(key.kind)) << "no samples for the kind " << key.kind;
    if (!samples.contains(key.kind)) continue;
    args[key.key] = key.key == "outputDir" ? json(out) : samples.at(key.kind).valid;
  }
  return args;
}

std::string text_of(const Status& status) {
  return status ? std::string("<read>") : status.error().text();
}

// Every key of every command, given an otherwise valid call that does no real work: the key in
// turn removed, set to null and set to a value of the wrong kind. Required keys answer their
// argument error; optional keys accept absence and null. The table's reader of the command
// (what the fuzz target runs) answers exactly as the dispatched call.
TEST(Dispatcher, EveryKeyOfEveryCommandIsChecked) {
  keep_updater_local();
  fixtures::TempFolder folder;
  const std::string out = (folder / "out").string();
  const auto samples = kind_samples(folder.path());
  backend::JobControl control;
  const auto is_argument_error_for = [](const backend::Answer& answer, std::string_view key,
                                        std::string_view command) {
    return !answer && answer.error().text().starts_with(
                          fmt::format("invalid args `{}` for command `{}`: ", key, command));
  };
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    const std::string name(command.name);
    json valid = valid_arguments(command, samples, out);
    valid["notAKey"] = json::array({1, "two"});  // extra keys are ignored
    auto call = fixtures::invoke_json(name, valid, &control);
    EXPECT_FALSE(!call.answer && call.answer.error().text().starts_with("invalid args"))
        << name << ": " << call.answer.error().text();
    EXPECT_EQ(text_of(command.read(valid)), "<read>") << name;
    for (const backend::detail::KeyDescription& key : command.keys) {
      const std::string where = name + "." + std::string(key.key);
      json without = valid;
      without.erase(std::string(key.key));
      auto absent = fixtures::invoke_json(name, without, &control);
      json nulled = valid;
      nulled[key.key] = nullptr;
      auto null_call = fixtures::invoke_json(name, nulled, &control);
      if (key.optional) {
        EXPECT_FALSE(is_argument_error_for(absent.answer, key.key, name)) << where;
        EXPECT_FALSE(is_argument_error_for(null_call.answer, key.key, name)) << where;
      } else {
        EXPECT_EQ(
            fixtures::error_of(absent.answer),
            backend::detail::argument_error(
                key.key, name, fmt::format("command {} missing required key {}", name, key.key)))
            << where;
        EXPECT_TRUE(is_argument_error_for(null_call.answer, key.key, name)) << where;
        EXPECT_EQ(text_of(command.read(without)), fixtures::error_of(absent.answer)) << where;
      }
      json wrong = valid;
      wrong[key.key] = samples.contains(key.kind) ? samples.at(key.kind).wrong : json();
      auto wrong_call = fixtures::invoke_json(name, wrong, &control);
      EXPECT_TRUE(is_argument_error_for(wrong_call.answer, key.key, name))
          << where << ": " << fixtures::error_of(wrong_call.answer);
      EXPECT_EQ(text_of(command.read(wrong)), fixtures::error_of(wrong_call.answer)) << where;
    }
  }
  // No argument error wrote anything, and the valid calls wrote nothing under missing inputs
  // but the output folder.
  for (const auto& file : fixtures::file_names(folder.path())) EXPECT_EQ(file, "out");
}

// The system reads a path only up to a NUL character: "tiger.pdf\0.txt" would open tiger.pdf and
// an output folder "out\0/sub" would create out. Every key that names a file or folder refuses
// such a text before the command runs.
TEST(Dispatcher, PathsHoldingNulAreArgumentErrors) {
  keep_updater_local();
  fixtures::TempFolder folder;
  const std::string tiger = fixtures::write(*fixtures::document(2), folder / "tiger.pdf").string();
  const std::string with_nul = tiger + std::string("\0.txt", 5);
  const std::string out_with_nul = (folder / "out").string() + std::string("\0/sub", 5);
  const std::string refused = "expected a path, found a string holding a NUL character";
  const auto samples = kind_samples(folder.path());
  backend::JobControl control;
  size_t keys_checked = 0;
  for (const backend::detail::Command& command : backend::detail::command_table()) {
    const std::string name(command.name);
    for (const backend::detail::KeyDescription& key : command.keys) {
      json args = valid_arguments(command, samples, (folder / "out").string());
      std::string description = refused;
      if (key.kind == "path") {
        args[key.key] = key.key == "outputDir" ? out_with_nul : with_nul;
      } else if (key.kind == "list of paths") {
        args[key.key] = json::array({tiger, with_nul});
        description = "element 1: " + refused;
      } else {
        continue;
      }
      ++keys_checked;
      auto call = fixtures::invoke_json(name, args, &control);
      EXPECT_EQ(fixtures::error_of(call.answer),
                backend::detail::argument_error(key.key, name, description))
          << name << "." << key.key;
    }
  }
  EXPECT_GT(keys_checked, 0u);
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
    EXPECT_EQ(backend::detail::read_value(value, u32).has_value(), c.u32) << c.json;
    EXPECT_EQ(backend::detail::read_value(value, i32).has_value(), c.i32) << c.json;
    EXPECT_EQ(backend::detail::read_value(value, u64).has_value(), c.u64) << c.json;
    EXPECT_EQ(backend::detail::read_value(value, f64).has_value(), c.f64) << c.json;
  }
  double whole = 0;
  ASSERT_TRUE(backend::detail::read_value(json::parse("5"), whole));
  EXPECT_EQ(whole, 5.0);
  uint64_t big = 0;
  ASSERT_TRUE(backend::detail::read_value(json::parse("18446744073709551615"), big));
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
    backend::detail::PageRotations rotations;
    EXPECT_EQ(backend::detail::read_value(json::parse(c.json), rotations).has_value(), c.accepted)
        << c.json;
  }
  backend::detail::PageRotations rotations;
  ASSERT_TRUE(backend::detail::read_value(json::parse(R"({"3":90,"10":-90,"1":450})"), rotations));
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
    EXPECT_EQ(backend::detail::read_value(json::parse(c.json), settings).has_value(), c.accepted)
        << c.json;
  }
  pdf_compress::AdvancedCompressionSettings settings;
  ASSERT_TRUE(backend::detail::read_value(json::parse("[4294967295,7,false,true]"), settings));
  EXPECT_EQ(settings.target_dpi, 4294967295u);
  EXPECT_EQ(settings.jpeg_quality, 7);
  EXPECT_FALSE(settings.auto_grayscale);
  EXPECT_TRUE(settings.auto_black_white);
}

TEST(ArgumentKinds, MismatchTextsNeverQuoteStrings) {
  uint32_t number = 0;
  auto read = backend::detail::read_value(json("secret-password"), number);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error().text().find("secret"), std::string::npos);
}

// A record of another layer is read by the reader specialised beside it, a list element too,
// whose refusal names the element.
TEST(ArgumentKinds, AnotherLayersRecordIsReadByItsOwnReaderAlsoInAList) {
  const json manifest = kind_samples("/nowhere").at("UpdateManifest").valid;
  json incomplete = manifest;
  incomplete.erase("bytes");
  std::vector<updater::UpdateManifest> read;
  ASSERT_TRUE(backend::detail::read_value(json::array({manifest, manifest}), read));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].version, "1.2.0");
  EXPECT_EQ(
      fixtures::error_of(backend::detail::read_value(json::array({manifest, incomplete}), read)),
      "element 1: missing field `bytes`");
}

}  // namespace
}  // namespace tarnwick
