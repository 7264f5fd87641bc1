// The update description: the reading rules, the checks, the answer's form, the progress
// payload and the names derived from a version.
#include "updater/manifest.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace tarnwick {
namespace {

using updater::UpdateManifest;

// The base handed to valid_update_manifest; the sample manifest's url lies directly under it.
constexpr std::string_view kBase = "https://updates.tarnwick.app/tarnwick/downloads/";
// 64 hex digits, the length of a SHA-256 digest written in hex.
const std::string kDigest(64, 'a');

// A manifest body with one member's text replaced (or dropped when `value` is empty).
std::string body_with(const std::string& key, const std::string& value) {
  // Members in field order, each holding raw JSON text, so a case can put any token in a field: a
  // string, an out-of-range number or null.
  const std::vector<std::pair<std::string, std::string>> members = {
      {"schema", "1"},
      {"version", R"("1.2.0")"},
      {"platform", R"("macos-x86_64")"},
      {"url", fmt::format(R"("{}Tarnwick-1.2.0.dmg")", kBase)},
      {"sha256", fmt::format(R"("{}")", kDigest)},
      {"bytes", "1234"},
      {"publishedAt", R"("2025-01-02T03:04:05Z")"}};
  std::string body = "{";
  for (const auto& [name, text] : members) {
    // key matches at most one name, and an empty key matches none, so body_with("", "") is the
    // full valid body. body_with("bytes", "") yields every member except bytes.
    const std::string& written = name == key ? value : text;
    if (written.empty()) continue;
    // A size above 1 means a member already follows the "{", so commas go only between members.
    if (body.size() > 1) body += ",";
    body += fmt::format(R"("{}":{})", name, written);
  }
  return body + "}";
}

// The aggregate's order is the JSON field order: schema, version, platform, url, sha256, bytes,
// publishedAt.
UpdateManifest expected_manifest() {
  return {1,       "1.2.0", "macos-x86_64",        std::string(kBase) + "Tarnwick-1.2.0.dmg",
          kDigest, 1234,    "2025-01-02T03:04:05Z"};
}

// All four bodies must read to the same record: the object form, a positional array of the seven
// values in field order, an object with an unknown nested member and trailing white space, and an
// object with its keys reversed.
TEST(ManifestReading, AcceptsTheObjectAndTheArrayForm) {
  const std::string array = fmt::format(
      R"([1,"1.2.0","macos-x86_64","{}Tarnwick-1.2.0.dmg","{}",1234,"2025-01-02T03:04:05Z"])",
      kBase, kDigest);
  // substr(1) drops the valid body's "{", so the notes member can be spliced in front of the
  // others.
  const std::string bodies[] = {
      body_with("", ""),
      array,
      // Unknown keys are ignored, whatever they hold; white space may follow the value.
      R"({"notes":{"a":[1,2.5,{"b":null}]},)" + body_with("", "").substr(1) + " \n\t\r\n",
      // Key order does not matter.
      fmt::format(R"({{"publishedAt":"2025-01-02T03:04:05Z","bytes":1234,"sha256":"{}",)"
                  R"("url":"{}Tarnwick-1.2.0.dmg","platform":"macos-x86_64","version":"1.2.0",)"
                  R"("schema":1}})",
                  kDigest, kBase),
  };
  for (const std::string& body : bodies) {
    auto manifest = updater::read_manifest_body(body);
    ASSERT_TRUE(manifest.has_value()) << body << "\n" << manifest.error().text();
    EXPECT_EQ(*manifest, expected_manifest()) << body;
  }
}

// schema accepts up to 4294967295 and bytes up to 18446744073709551615. Both refuse negatives,
// fractions, exponents, quoted numbers and null, so 1.0 and 1e0 are refused even though they equal
// 1.
TEST(ManifestReading, NumbersAreWholeAndWithinTheirField) {
  struct Case {
    std::string key;
    std::string value;
    bool accepted;
  };
  const Case cases[] = {
      {"schema", "4294967295", true},
      {"schema", "4294967296", false},
      {"schema", "-1", false},
      {"schema", "1.0", false},
      {"schema", "1e0", false},
      {"schema", R"("1")", false},
      {"schema", "null", false},
      {"bytes", "18446744073709551615", true},
      {"bytes", "18446744073709551616", false},
      {"bytes", "0", true},
      {"bytes", "12.5", false},
      {"version", "120", false},
      {"publishedAt", "true", false},
  };
  for (const Case& c : cases) {
    auto manifest = updater::read_manifest_body(body_with(c.key, c.value));
    EXPECT_EQ(manifest.has_value(), c.accepted) << c.key << "=" << c.value;
    // A refusal must be the reader's field message with the field named in backticks, not a
    // generic parse error.
    if (!c.accepted && !manifest) {
      EXPECT_TRUE(manifest.error().text().starts_with("Failed to read JSON: invalid "))
          << manifest.error().text();
      EXPECT_NE(manifest.error().text().find("`" + c.key + "`"), std::string::npos)
          << manifest.error().text();
    }
  }
}

TEST(ManifestReading, ProblemsAreNamedWithTheirPosition) {
  const std::string no_published = body_with("publishedAt", "");
  struct Case {
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {no_published, fmt::format("Failed to read JSON: missing field `publishedAt` at line 1 "
                                 "column {}",
                                 no_published.size())},
      {R"({"schema":1})", "Failed to read JSON: missing field `version` at line 1 column 12"},
      {"{\n  \"schema\": \"1\"\n}",
       "Failed to read JSON: invalid type for field `schema`: expected a whole number from 0 to "
       "4294967295 at line 2 column 15"},
      {"{\n  \"schema\": 12.5\n}",
       "Failed to read JSON: invalid value for field `schema`: expected a whole number from 0 "
       "to 4294967295 at line 2 column 16"},
      {R"({"version":"1","version":"2"})",
       "Failed to read JSON: duplicate field `version` at line 1 column 24"},
      {R"([1,2,3,4,5,6])",
       "Failed to read JSON: invalid length 6, expected an array of 7 values at line 1 column 13"},
      {R"("manifest")",
       "Failed to read JSON: invalid type: expected a manifest object or an array of 7 values at "
       "line 1 column 10"},
  };
  for (const Case& c : cases) {
    auto manifest = updater::read_manifest_body(c.body);
    ASSERT_FALSE(manifest.has_value()) << c.body;
    EXPECT_EQ(manifest.error().text(), c.error) << c.body;
  }
}

// Trailing data, a second document, a duplicate key even inside an ignored member, a truncated or
// empty body, and invalid UTF-8 all come out as "Failed to read JSON: " plus a position.
TEST(ManifestReading, TextProblemsAreRefusedWithTheReadersMessage) {
  const std::string valid = body_with("", "");
  const std::string bodies[] = {
      valid + "x",
      valid + valid,
      // A repeated key counts inside members that are otherwise ignored, too.
      R"({"notes":{"a":1,"a":2},)" + valid.substr(1),
      valid.substr(0, valid.size() - 1),
      "",
      // A string that is not valid UTF-8.
      body_with("version", "\"1.\xFF\""),
  };
  for (const std::string& body : bodies) {
    auto manifest = updater::read_manifest_body(body);
    ASSERT_FALSE(manifest.has_value()) << body;
    EXPECT_TRUE(manifest.error().text().starts_with("Failed to read JSON: "))
        << manifest.error().text();
    EXPECT_NE(manifest.error().text().find(" at line 1 column "), std::string::npos)
        << manifest.error().text();
    // nlohmann::json exception messages begin with "[json.exception"; that wording must not reach
    // the answer.
    EXPECT_EQ(manifest.error().text().find("json.exception"), std::string::npos)
        << manifest.error().text();
  }
  // Text after a complete value is named as extra input after the end.
  EXPECT_NE(updater::read_manifest_body(valid + "x").error().text().find("end of input"),
            std::string::npos);
}

// manifest_from_json works on an already parsed value. It applies the same field rules, but its
// messages carry neither the "Failed to read JSON" prefix nor a position.
TEST(ManifestReading, ParsedArgumentsFollowTheSameRulesWithoutPositions) {
  nlohmann::json value = nlohmann::json::parse(body_with("", ""));
  EXPECT_EQ(updater::manifest_from_json(value), expected_manifest());
  // Values built in code are signed integers; non-negative ones are whole numbers all the same.
  value["schema"] = 1;
  EXPECT_EQ(updater::manifest_from_json(value), expected_manifest());

  // A negative signed integer is a bad value, not a bad type, and the message quotes the field's
  // range.
  value["bytes"] = -5;
  EXPECT_EQ(updater::manifest_from_json(value).error().text(),
            "invalid value for field `bytes`: expected a whole number from 0 to "
            "18446744073709551615");
  // A floating-point value is refused even when it is whole.
  value["bytes"] = 5.0;
  EXPECT_FALSE(updater::manifest_from_json(value).has_value());
  value.erase("bytes");
  EXPECT_EQ(updater::manifest_from_json(value).error().text(), "missing field `bytes`");
}

// manifest_json keeps the keys in field order, and dump() adds no spaces, so the text must match
// exactly.
TEST(ManifestWriting, CompactWithTheKeysInFieldOrder) {
  EXPECT_EQ(updater::manifest_json(expected_manifest()).dump(),
            fmt::format(R"({{"schema":1,"version":"1.2.0","platform":"macos-x86_64",)"
                        R"("url":"{}Tarnwick-1.2.0.dmg","sha256":"{}","bytes":1234,)"
                        R"("publishedAt":"2025-01-02T03:04:05Z"}})",
                        kBase, kDigest));
}

// Each case changes one field of the valid manifest. Only schema 1 and the exact platform string
// pass. sha256 must be exactly 64 hex digits, in either letter case. url must begin with the whole
// base, so a look-alike host, plain http or the base without its final slash fail. bytes 0 still
// passes here.
TEST(ManifestValidation, AcceptsOnlyThisPlatformsSchemaOneFromTheDownloadBase) {
  struct Case {
    const char* what;
    void (*change)(UpdateManifest&);
    bool valid;
  };
  const Case cases[] = {
      {"as published", [](UpdateManifest&) {}, true},
      {"bytes 0 is a download's concern", [](UpdateManifest& m) { m.bytes = 0; }, true},
      {"upper-case digest", [](UpdateManifest& m) { m.sha256 = std::string(64, 'F'); }, true},
      {"the base itself", [](UpdateManifest& m) { m.url = std::string(kBase); }, true},
      {"schema 2", [](UpdateManifest& m) { m.schema = 2; }, false},
      {"schema 0", [](UpdateManifest& m) { m.schema = 0; }, false},
      {"arm", [](UpdateManifest& m) { m.platform = "macos-arm64"; }, false},
      {"letter case", [](UpdateManifest& m) { m.platform = "MacOS-x86_64"; }, false},
      {"63 digits", [](UpdateManifest& m) { m.sha256.pop_back(); }, false},
      {"65 digits", [](UpdateManifest& m) { m.sha256 += "a"; }, false},
      {"a g", [](UpdateManifest& m) { m.sha256[10] = 'g'; }, false},
      {"a blank", [](UpdateManifest& m) { m.sha256[63] = ' '; }, false},
      {"other host",
       [](UpdateManifest& m) { m.url = "https://example.com/tarnwick/downloads/x.dmg"; }, false},
      {"host that only starts alike",
       [](UpdateManifest& m) { m.url = "https://updates.tarnwick.app.example.com/tarnwick/"; },
       false},
      {"plain http",
       [](UpdateManifest& m) { m.url = "http://updates.tarnwick.app/tarnwick/downloads/x"; },
       false},
      {"shorter than the base",
       [](UpdateManifest& m) { m.url = "https://updates.tarnwick.app/tarnwick/downloads"; }, false},
  };
  for (const Case& c : cases) {
    UpdateManifest manifest = expected_manifest();
    c.change(manifest);
    EXPECT_EQ(updater::valid_update_manifest(manifest, kBase), c.valid) << c.what;
  }
}

// An address that begins with the base but resolves outside it (the HTTP client resolves dot
// segments before it asks the server) is refused; dots inside names are not segments.
TEST(ManifestValidation, AddressesThatResolveOutsideTheBaseAreRefused) {
  // Each address is the base plus after_base. A "." or ".." path segment fails, whether written
  // plainly or with percent-encoded dots in either case. So do ".." before an encoded slash or
  // backslash and any raw backslash. Dots inside longer names, in the query or in the fragment
  // pass.
  const struct {
    const char* after_base;
    bool valid;
  } cases[] = {
      {"Tarnwick-1.2.0.dmg", true},
      {"v1..2/Tarnwick-1.2.0..dmg", true},
      {"...dmg", true},
      {".hidden/x.dmg", true},
      {"x.dmg?from=../../y", true},
      {"x.dmg#../..", true},
      {"%2e%2ex.dmg", true},
      {"../../evil.dmg", false},
      {"sub/../../evil.dmg", false},
      {"..", false},
      {"./x.dmg", false},
      {"sub/./x.dmg", false},
      {".", false},
      {"%2e%2e/evil.dmg", false},
      {"%2E%2E/evil.dmg", false},
      {"%2e./evil.dmg", false},
      {".%2E/evil.dmg", false},
      {"%2e/x.dmg", false},
      {"..%2fevil.dmg", false},
      {"..%5Cevil.dmg", false},
      {"..\\evil.dmg", false},
      {"sub\\..\\..\\evil.dmg", false},
      {"../x.dmg?q=1", false},
  };
  for (const auto& c : cases) {
    UpdateManifest manifest = expected_manifest();
    manifest.url = std::string(kBase) + c.after_base;
    EXPECT_EQ(updater::valid_update_manifest(manifest, kBase), c.valid) << c.after_base;
  }
}

// percent is downloaded / total × 100 with no rounding, capped at 100. 1 of 3 gives 33.33…, and 11
// of 10 gives 100 while downloaded stays 11.
TEST(DownloadProgress, PercentIsCappedButNotRounded) {
  const auto third = updater::download_progress(1, 3);
  EXPECT_DOUBLE_EQ(third.percent, 100.0 / 3.0);
  EXPECT_EQ(updater::download_progress(5, 10).percent, 50.0);
  EXPECT_EQ(updater::download_progress(10, 10).percent, 100.0);
  EXPECT_EQ(updater::download_progress(11, 10).percent, 100.0);
  // percent is a floating-point number, so 100 is written as 100.0.
  EXPECT_EQ(updater::progress_json(updater::download_progress(11, 10)).dump(),
            R"({"downloaded":11,"total":10,"percent":100.0})");
}

// Letters, digits, '.', '-' and '_' are kept, and each other character becomes one '_'. A two-byte
// or three-byte UTF-8 sequence counts as one character, and two four-byte sequences give "__".
// Slashes become '_', so "../../x" stays a single file name.
TEST(InstallerName, EveryOtherCharacterBecomesOneUnderscore) {
  const std::pair<std::string, std::string> cases[] = {
      {"2.0.0 beta/1", "Tarnwick-update-2.0.0_beta_1.dmg"},
      {"", "Tarnwick-update-.dmg"},
      {"1.0.0-rc.15", "Tarnwick-update-1.0.0-rc.15.dmg"},
      {"a_b+c", "Tarnwick-update-a_b_c.dmg"},
      {"../../x", "Tarnwick-update-.._.._x.dmg"},
      {"caf\xC3\xA9", "Tarnwick-update-caf_.dmg"},
      {"1\xE2\x82\xAC"
       "2",
       "Tarnwick-update-1_2.dmg"},
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "Tarnwick-update-__.dmg"},
  };
  for (const auto& [version, name] : cases) EXPECT_EQ(updater::installer_name(version), name);
}

}  // namespace
}  // namespace tarnwick
