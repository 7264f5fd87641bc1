// AES-256 documents whose password is accepted but whose file key is not the document's: a
// damaged "/UE" (or "/OE") unwraps a wrong key, which decrypts every stream into noise.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "engine/pdf_compress.h"
#include "engine/pdf_tools.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

using fixtures::Encryption;
using QOH = QPDFObjectHandle;

const std::string kWrongKey =
    "invalid_pdf|decryption error: the password is accepted but the file key it unlocks does not "
    "decrypt the document (/Perms does not match)";

// Two pages whose content streams are Flate-compressed, as most producers write them.
std::shared_ptr<QPDF> compressed_document() {
  auto pdf = fixtures::document(2);
  for (auto& page : QPDFPageDocumentHelper(*pdf).getAllPages()) {
    QOH contents = page.getObjectHandle().getKey("/Contents");
    const auto data = contents.getRawStreamData();
    std::string packed;
    Pl_String sink("packed", nullptr, packed);
    Pl_Flate flate("flate", &sink, Pl_Flate::a_deflate);
    flate.write(data->getBuffer(), data->getSize());
    flate.finish();
    contents.replaceStreamData(packed, QOH::newName("/FlateDecode"), QOH::newNull());
  }
  return pdf;
}

class FileKeyTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;

  std::filesystem::path write(QPDF& pdf, Encryption kind, const std::string& user,
                              const std::string& damage = "") {
    std::string bytes = fixtures::slurp(
        fixtures::write(pdf, folder / "written.pdf", {.encryption = kind, .user_password = user}));
    if (!damage.empty()) {
      EXPECT_NE(bytes.find(damage + " <"), std::string::npos) << damage;
      bytes = fixtures::with_hex_string_damaged(std::move(bytes), damage);
    }
    return fixtures::spit(folder / "in.pdf", bytes);
  }
};

// Every tool that reads the document, and so every writer: its result text, or "done".
using Tool = std::function<std::string(const std::filesystem::path& input,
                                       const std::filesystem::path& output,
                                       const pdf_document::Password& password)>;

template <typename T>
std::string outcome(const Result<T>& result) {
  return result ? "done" : result.error().text();
}

std::vector<std::pair<const char*, Tool>> tools() {
  using P = const std::filesystem::path&;
  using W = const pdf_document::Password&;
  return {
      {"compress",
       [](P in, P out, W pw) {
         return outcome(
             pdf_compress::compress_pdf_images_with_options(in, out, {}, nullptr, pw, false));
       }},
      {"compress keeping encryption",
       [](P in, P out, W pw) {
         return outcome(
             pdf_compress::compress_pdf_images_with_options(in, out, {}, nullptr, pw, true));
       }},
      {"target size",
       [](P in, P out, W pw) {
         return outcome(pdf_compress::compress_to_target_size(in, out, 1, pw, false));
       }},
      {"sanitize", [](P in, P out, W pw) { return outcome(pdf_tools::sanitize(in, out, pw)); }},
      {"analyze", [](P in, P, W pw) { return outcome(pdf_tools::analyze(in, pw)); }},
      {"select pages",
       [](P in, P out, W pw) {
         return outcome(pdf_tools::select_pages_with_rotations(in, out, {2}, {}, pw));
       }},
      {"split",
       [](P in, P out, W pw) {
         return outcome(pdf_tools::split(in, out.parent_path() / "parts", {{1}, {2}}, pw));
       }},
      {"merge",
       [](P in, P out, W pw) {
         return outcome(pdf_tools::merge({in, in}, out, {pw, pw}));
       }},
      {"page numbers",
       [](P in, P out, W pw) { return outcome(pdf_tools::add_page_numbers(in, out, pw)); }},
      {"watermark",
       [](P in, P out, W pw) { return outcome(pdf_tools::add_text_watermark(in, out, "x", pw)); }},
      {"page count", [](P in, P, W pw) { return outcome(pdf_tools::page_count(in, pw)); }},
  };
}

struct KeyCase {
  const char* name;
  Encryption kind;
  std::string user;    // the user password the file is written with
  std::string damage;  // the entry whose string is damaged
  pdf_document::Password password;
  bool compressed = false;  // content streams Flate-compressed
  bool refused = false;
};

TEST_F(FileKeyTest, ToolsRefuseAKeyThatDoesNotDecryptTheDocument) {
  const KeyCase cases[] = {
      // The user password passes "/U" and unwraps the damaged "/UE".
      {"R6 damaged UE, user password", Encryption::aes_256, "user", "/UE", "user", false, true},
      {"R6 damaged UE, compressed", Encryption::aes_256, "user", "/UE", "user", true, true},
      {"R5 damaged UE, user password", Encryption::aes_256_r5, "user", "/UE", "user", true, true},
      // The empty user password opens the document while loading, with the same wrong key.
      {"R6 damaged UE, empty user password", Encryption::aes_256, "", "/UE", std::nullopt, true,
       true},
      // The owner password unwraps "/OE", which is whole: the key is right.
      {"R6 damaged UE, owner password", Encryption::aes_256, "user", "/UE", "owner", true, false},
      {"R6 damaged OE, owner password", Encryption::aes_256, "user", "/OE", "owner", true, true},
      // Only "/Perms" is damaged: the key is right, and the compressed streams show it.
      {"R6 damaged Perms", Encryption::aes_256, "user", "/Perms", "user", true, false},
      {"R5 damaged Perms", Encryption::aes_256_r5, "user", "/Perms", "user", true, false},
      {"R6 whole", Encryption::aes_256, "user", "", "user", false, false},
      {"R5 whole", Encryption::aes_256_r5, "user", "", "owner", false, false},
      {"R6 whole, empty user password", Encryption::aes_256, "", "", std::nullopt, true, false},
      {"AES-128 whole", Encryption::aes_128, "user", "", "user", false, false},
      {"RC4 whole", Encryption::rc4_40, "user", "", "owner", false, false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto pdf = c.compressed ? compressed_document() : fixtures::document(2);
    const auto input = write(*pdf, c.kind, c.user, c.damage);
    const std::string before = fixtures::slurp(input);
    for (const auto& [name, tool] : tools()) {
      SCOPED_TRACE(name);
      const auto output = folder / "out" / "out.pdf";
      std::filesystem::remove_all(folder / "out");
      std::filesystem::create_directories(folder / "out");
      const std::string result = tool(input, output, c.password);
      if (c.refused) {
        EXPECT_EQ(result, kWrongKey);
        // A split makes its folder first; no file is written anywhere.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out")) {
          EXPECT_TRUE(entry.is_directory()) << entry.path();
        }
      } else {
        EXPECT_EQ(result, "done");
      }
    }
    EXPECT_EQ(fixtures::slurp(input), before);
  }
}

}  // namespace
}  // namespace tarnwick
