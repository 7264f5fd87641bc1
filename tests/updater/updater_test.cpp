// The updater's commands against a real HTTPS server on 127.0.0.1: the check, the verified
// download with its progress events and partial file, installing and opening addresses.
#include "updater/updater.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "support/pdf_fixtures.h"
#include "updater/updater_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Long enough for a TLS handshake on a busy machine (the sanitizer runs), so that the limit
// passes where the server stalls and nowhere else.
constexpr auto kStallLimit = 2s;
using fixtures::Route;
using updater::UpdateManifest;

std::string manifest_body(const UpdateManifest& manifest) {
  return updater::manifest_json(manifest).dump();
}

// ---- check_for_update ----

class CheckTest : public fixtures::UpdaterBench {
 protected:
  // The address the check requests, derived from the bench's config; expected error texts below
  // are built from it so they follow any change to the config.
  std::string manifest_address() const { return updater::manifest_address(config); }
  // Each call publishes afresh, so every case starts from a valid manifest that the server also
  // serves an installer for.
  UpdateManifest offered() { return publish("1.2.0", "installer bytes"); }
};

// The check sends exactly one request, to the platform's manifest path, and sends the program's
// name and version as its User-Agent.
TEST_F(CheckTest, AnswersTheManifestAndIdentifiesTheProgram) {
  const UpdateManifest manifest = offered();
  serve_manifest(manifest_body(manifest));
  EXPECT_EQ(updater::check_for_update(config), manifest);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"], "/tarnwick/downloads/latest-macos-x86_64.json");
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Tarnwick/" TARNWICK_VERSION_TEXT);
  EXPECT_EQ(requests[0]["headers"]["Accept"], "*/*");
}

// Each case breaks one field of an otherwise valid manifest; all of them must be refused with the
// same generic text.
TEST_F(CheckTest, ManifestsThatFailValidationAreRefused) {
  struct Case {
    const char* what;
    void (*change)(UpdateManifest&);
  };
  const Case refused[] = {
      {"schema 2", [](UpdateManifest& m) { m.schema = 2; }},
      {"other platform", [](UpdateManifest& m) { m.platform = "macos-arm64"; }},
      {"platform in capitals", [](UpdateManifest& m) { m.platform = "MACOS-X86_64"; }},
      {"63-digit digest", [](UpdateManifest& m) { m.sha256.pop_back(); }},
      {"a g in the digest", [](UpdateManifest& m) { m.sha256[0] = 'g'; }},
      {"foreign host",
       [](UpdateManifest& m) { m.url = "https://example.com/tarnwick/downloads/x.dmg"; }},
      {"address that climbs out of the base", [](UpdateManifest& m) { m.url += "/../../../x"; }},
  };
  // A fresh manifest per case keeps the changes from piling up, and serve_manifest replaces the
  // body served by the previous case.
  for (const Case& c : refused) {
    UpdateManifest manifest = offered();
    c.change(manifest);
    serve_manifest(manifest_body(manifest));
    // The message carries no detail, so `what` is streamed only to label a failing case.
    EXPECT_EQ(updater::check_for_update(config).error().text(), "Update manifest failed validation")
        << c.what;
  }
  // A size of 0 is the download's concern: the check answers the manifest.
  UpdateManifest empty = offered();
  // The check lets a zero size through; download_update refuses the same manifest before it
  // touches anything.
  empty.bytes = 0;
  serve_manifest(manifest_body(empty));
  EXPECT_EQ(updater::check_for_update(config), empty);
}

// Parse errors keep the reader's own wording, including the field and position.
TEST_F(CheckTest, UnreadableManifestsNameTheProblem) {
  nlohmann::ordered_json without_date = updater::manifest_json(offered());
  without_date.erase("publishedAt");
  serve_manifest(without_date.dump());
  // A missing field is reported at the closing brace of the compact body, so the column equals the
  // body's length: a 250-character body reports column 250.
  EXPECT_EQ(updater::check_for_update(config).error().text(),
            fmt::format("Invalid update manifest: Failed to read JSON: missing field "
                        "`publishedAt` at line 1 column {}",
                        without_date.dump().size()));

  const std::string body = manifest_body(offered());
  // Splicing `{"version":"0.1",` in front of the body without its opening brace puts `version` in
  // twice; only the prefix is checked because the column depends on the body.
  serve_manifest(R"({"version":"0.1",)" + body.substr(1));
  EXPECT_TRUE(updater::check_for_update(config).error().text().starts_with(
      "Invalid update manifest: Failed to read JSON: duplicate field `version` at line 1 column "))
      << updater::check_for_update(config).error().text();

  // A second value after the manifest is refused, and the position points at its start on the new
  // line.
  serve_manifest(body + "\n{}");
  const std::string trailing = updater::check_for_update(config).error().text();
  EXPECT_TRUE(trailing.starts_with("Invalid update manifest: Failed to read JSON: ")) << trailing;
  EXPECT_NE(trailing.find("end of input at line 2 column 1"), std::string::npos) << trailing;

  // Trailing blanks and a newline after the value are accepted.
  serve_manifest(body + " \n");
  EXPECT_TRUE(updater::check_for_update(config).has_value());
}

// A manifest is a few hundred bytes; a host that sends without end must not fill the memory.
// Blanks after the value are allowed, so only the size refuses the second body.
TEST_F(CheckTest, ManifestBodiesAreReadUpToOneMebibyte) {
  // 1 << 20 is 1048576, the limit named in the error; padding fills the body to exactly that many
  // bytes, then to one more.
  constexpr std::size_t kMost = 1 << 20;
  const std::string body = manifest_body(offered());
  serve_manifest(body + std::string(kMost - body.size(), ' '));
  EXPECT_TRUE(updater::check_for_update(config).has_value());
  serve_manifest(body + std::string(kMost - body.size() + 1, ' '));
  EXPECT_EQ(updater::check_for_update(config).error().text(),
            "Invalid update manifest: response body larger than 1048576 bytes");
}

// Four failures, each in its own wording: an error status, no headers in time, a body that stalls,
// an unknown certificate.
TEST_F(CheckTest, RequestFailuresSayWhatWentWrong) {
  // No manifest has been served yet, so the server answers 404 and the error names the address and
  // the status.
  EXPECT_EQ(updater::check_for_update(config).error().text(),
            "Could not check for updates: " + manifest_address() + ": status code 404");

  // The limit is lowered so that the stalled responses below fail quickly.
  config.manifest_time_limit = kStallLimit;
  // Holding back the headers makes the request itself fail, reported as a network error under
  // "Could not check for updates".
  server.route("/tarnwick/downloads/latest-macos-x86_64.json",
               {.body = "{}", .stall_before_headers = 20});
  EXPECT_TRUE(updater::check_for_update(config).error().text().starts_with(
      "Could not check for updates: " + manifest_address() + ": Network Error: "));

  const std::string body = manifest_body(offered());
  // Here the headers arrive and the body stops after 10 bytes, so the timeout is reported while
  // the manifest is read, not while it is requested.
  server.route("/tarnwick/downloads/latest-macos-x86_64.json",
               {.body = body, .stall_after_bytes = 10});
  EXPECT_EQ(updater::check_for_update(config).error().text(),
            "Invalid update manifest: timed out reading response");

  // A longer limit again, so only the certificate can make the last request fail.
  config.manifest_time_limit = 10s;
  serve_manifest(body);
  // Trusting only an authority from another set of certificates means the server's certificate no
  // longer verifies, so the connection fails.
  config.trusted_roots_pem =
      fixtures::make_test_certificates(folder / "pki", "elsewhere").authority_pem;
  EXPECT_TRUE(updater::check_for_update(config).error().text().starts_with(
      "Could not check for updates: " + manifest_address() + ": Connection Failed: "));
}

// ---- download_update ----

class DownloadTest : public fixtures::UpdaterBench {
 protected:
  // host() is taken at each call, so changes to app or window must be made before calling this.
  Result<std::string> download(const UpdateManifest& manifest) {
    return updater::download_update(host(), manifest, config);
  }
  // Where a finished installer of that file name ends up.
  fs::path installer(const std::string& name) const { return updates_folder() / name; }
  // The partial files in the updates folder, by name.
  std::vector<std::string> partial_files() const {
    std::vector<std::string> names;
    // Only names ending in ".part" count; finished installers are left out.
    for (const std::string& name : fixtures::file_names(updates_folder())) {
      if (name.ends_with(".part")) names.push_back(name);
    }
    return names;
  }
};

TEST_F(DownloadTest, VerifiedInstallerArrivesWithProgressAfterEveryPiece) {
  // 300 KiB plus 17 is 307217 bytes: four full 65536-byte pieces and 45073 bytes more.
  const std::string content = fixtures::random_bytes(300 * 1024 + 17);
  const UpdateManifest manifest = publish("1.2.0", content);
  auto path = download(manifest);
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(*path, installer("Tarnwick-update-1.2.0.dmg").string());
  EXPECT_EQ(fixtures::slurp(*path), content);
  EXPECT_EQ(partial_files(), std::vector<std::string>{});

  const auto events = progress_events();
  // At least one event per whole piece plus one more, so for 307217 bytes at least 5.
  ASSERT_GE(events.size(), 1 + content.size() / 65536);
  uint64_t previous = 0;
  // Every event but the last grows by at most one piece, keeps the same total and caps the
  // percentage at 100.
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const uint64_t downloaded = events[i]["downloaded"];
    EXPECT_GT(downloaded, previous);
    EXPECT_LE(downloaded - previous, 65536u);
    EXPECT_EQ(events[i]["total"], content.size());
    EXPECT_EQ(events[i]["percent"],
              std::min(100.0, static_cast<double>(downloaded) / content.size() * 100.0));
    previous = downloaded;
  }
  // The second-to-last event already reports the full size; the last one repeats it as the final
  // event.
  EXPECT_EQ(previous, content.size());
  // The exact text pins the key order and the 100.0 written as a floating value.
  EXPECT_EQ(events.back().dump(),
            fmt::format(R"({{"downloaded":{0},"total":{0},"percent":100.0}})", content.size()));

  const auto requests = server.requests();
  // The download makes a single request and sends the same User-Agent as the check.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Tarnwick/" TARNWICK_VERSION_TEXT);
}

TEST_F(DownloadTest, DigestInCapitalsIsCompared) {
  UpdateManifest manifest = publish("1.2.0", "installer bytes");
  // The digest is compared regardless of case, since an all-capitals digest still verifies.
  for (char& c : manifest.sha256) c = static_cast<char>(std::toupper(c));
  auto path = download(manifest);
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(fixtures::slurp(*path), "installer bytes");
}

TEST_F(DownloadTest, WrongSizeOrContentIsRefusedAndLeavesNoPartialFile) {
  const std::string content = fixtures::random_bytes(100 * 1024);
  struct Case {
    const char* what;
    std::string served;
    std::string error;
  };
  const Case cases[] = {
      {"one byte short", content.substr(1), "Downloaded installer size verification failed"},
      {"one byte long", content + "x", "Downloaded installer size verification failed"},
      {"other content", fixtures::random_bytes(content.size(), 8),
       "Downloaded installer SHA-256 verification failed"},
  };
  const UpdateManifest manifest = publish("1.2.0", content);
  for (const Case& c : cases) {
    // Each case swaps the served file while the manifest keeps the original size and digest.
    serve_installer("installer.dmg", {.body_file = fixtures::spit(folder / "served", c.served)});
    {
      // The lock is needed because the recorder's fields are guarded by it; clearing gives each
      // case only its own events.
      base::MutexLock lock(recorder->mutex);
      recorder->events.clear();
    }
    EXPECT_EQ(download(manifest).error().text(), c.error) << c.what;
    EXPECT_EQ(partial_files(), std::vector<std::string>{}) << c.what;
    EXPECT_FALSE(fs::exists(installer("Tarnwick-update-1.2.0.dmg"))) << c.what;
    const auto events = progress_events();
    ASSERT_FALSE(events.empty()) << c.what;
    // Every byte served is counted: 102399 for the short body and 102401 for the long one.
    EXPECT_EQ(events.back()["downloaded"], c.served.size()) << c.what;
    // Past the expected size the percentage stays at 100.
    EXPECT_EQ(events.back()["percent"],
              std::min(100.0, static_cast<double>(c.served.size()) / content.size() * 100.0))
        << c.what;
  }
}

// A body that goes on past the declared size is refused as soon as it has, not when it ends or
// the time limit passes: here the server stalls after 200 kB more than announced.
TEST_F(DownloadTest, BodyLongerThanDeclaredStopsOneByteAfterTheSize) {
  // The extra 4 MiB can only be refused by counting, since the server stalls after 200 KiB of it.
  const std::string content = fixtures::random_bytes(100 * 1024);
  const UpdateManifest manifest = publish("1.2.0", content);
  // Creating this file after the download has failed lets the server route stop its stall.
  const fs::path gate = folder / "gate";
  serve_installer("installer.dmg",
                  {.body_file = fixtures::spit(folder / "endless",
                                               content + fixtures::random_bytes(4 << 20, 9)),
                   .stall_after_bytes = content.size() + 200 * 1024,
                   .stall_seconds = 60,
                   .gate = gate});
  // The error comes back without waiting for the stall, which proves the size is checked while
  // reading.
  EXPECT_EQ(download(manifest).error().text(), "Downloaded installer size verification failed");
  fixtures::spit(gate, "");
  EXPECT_EQ(partial_files(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(installer("Tarnwick-update-1.2.0.dmg")));
  const auto events = progress_events();
  ASSERT_FALSE(events.empty());
  // 102400 plus 1: reading stops at the first byte past the declared size.
  EXPECT_EQ(events.back()["downloaded"], content.size() + 1);
}

// Validation happens before the updates folder is created and before any request is sent.
TEST_F(DownloadTest, RefusedManifestTouchesNothing) {
  // Publishing empty content declares a size of 0, which the download refuses.
  UpdateManifest empty = publish("1.2.0", "");
  EXPECT_EQ(download(empty).error().text(), "Update manifest failed validation");
  UpdateManifest foreign = publish("1.2.0", "x");
  foreign.url = "https://example.com/tarnwick/downloads/installer.dmg";
  EXPECT_EQ(download(foreign).error().text(), "Update manifest failed validation");
  UpdateManifest climbing = publish("1.2.0", "x");
  // download_base followed by "../../" leaves the downloads folder.
  climbing.url = config.download_base + "../../evil.dmg";
  EXPECT_EQ(download(climbing).error().text(), "Update manifest failed validation");
  EXPECT_FALSE(fs::exists(updates_folder()));
  EXPECT_TRUE(server.requests().empty());
}

// The same version maps to the same file name, so the second download takes the first one's path
// and content.
TEST_F(DownloadTest, NewDownloadOfTheSameVersionReplacesTheInstaller) {
  auto first = download(publish("1.2.0", "first build"));
  ASSERT_TRUE(first.has_value()) << first.error().text();
  auto second = download(publish("1.2.0", "second, longer build"));
  ASSERT_TRUE(second.has_value()) << second.error().text();
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(fixtures::slurp(*second), "second, longer build");
}

TEST_F(DownloadTest, DownloadWhileOneRunsIsRefused) {
  const std::string content = fixtures::random_bytes(50000);
  // The space and the slash in the version become underscores in the file name, as "2.0.0_beta_1"
  // shows below.
  const UpdateManifest manifest = publish("2.0.0 beta/1", content);
  const fs::path gate = folder / "gate";
  // The server stops after 1000 bytes and holds the download open until the gate file exists.
  serve_installer("installer.dmg", {.body_file = fixtures::spit(folder / "slow", content),
                                    .stall_after_bytes = 1000,
                                    .gate = gate});
  // Set on the first progress event, which shows the download is running and holds its claim.
  std::promise<void> first_piece;
  // Shared by every copy of the function: each download is handed its own.
  auto called = std::make_shared<bool>(false);
  // The exchange makes only the first event set the promise; a second set_value would throw.
  window.emit = [&first_piece, called](const std::string&, const nlohmann::ordered_json&) {
    if (!std::exchange(*called, true)) first_piece.set_value();
  };
  // The download runs on another thread so that the test can start a second one while it waits.
  auto running = std::async(std::launch::async, [&] { return download(manifest); });
  // Ten seconds is a wait limit that keeps the test from hanging if the first event never comes.
  ASSERT_EQ(first_piece.get_future().wait_for(10s), std::future_status::ready);

  // The partial file carries the installer's name followed by a suffix, so it differs from a plain
  // "<name>.part".
  ASSERT_EQ(partial_files().size(), 1u);
  EXPECT_TRUE(partial_files()[0].starts_with("Tarnwick-update-2.0.0_beta_1.dmg."));
  // The claim covers every download, whatever its version or installer.
  EXPECT_EQ(download(manifest).error().text(), "An update download is already running");
  EXPECT_EQ(download(publish("3.0.0", "other version", "other.dmg")).error().text(),
            "An update download is already running");

  // Releasing the gate lets the first download finish and move its installer into place.
  fixtures::spit(gate, "");
  auto finished = running.get();
  ASSERT_TRUE(finished.has_value()) << finished.error().text();
  EXPECT_EQ(*finished, installer("Tarnwick-update-2.0.0_beta_1.dmg").string());
  // The claim ends with the download, after a failure as well.
  serve_installer("installer.dmg", {.status = 404});
  EXPECT_TRUE(download(manifest).error().text().starts_with("Could not start update download: "));
  EXPECT_TRUE(download(publish("3.0.0", "other version", "other.dmg")).has_value());
}

TEST_F(DownloadTest, EmptyVersionStillNamesTheInstaller) {
  // An empty version leaves the name with nothing between the prefix and ".dmg".
  auto path = download(publish("", "bytes"));
  ASSERT_TRUE(path.has_value()) << path.error().text();
  EXPECT_EQ(*path, installer("Tarnwick-update-.dmg").string());
}

TEST_F(DownloadTest, FailedRequestOrReadLeavesNoPartialFileAndSendsNoFinalEvent) {
  const UpdateManifest manifest = publish("1.2.0", fixtures::random_bytes(5000));
  // The leftover partial has the plain "<name>.part" form, which the download's own suffixed
  // partial files never take.
  fs::create_directories(updates_folder());
  // What an earlier version left behind neither blocks a download nor is touched by one.
  fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.dmg.part", "left by an earlier run");
  const std::vector<std::string> leftover = {"Tarnwick-update-1.2.0.dmg.part"};
  // The request fails before any byte is read, so no progress event is sent.
  serve_installer("installer.dmg", {.status = 404});
  EXPECT_EQ(download(manifest).error().text(),
            "Could not start update download: " + manifest.url + ": status code 404");
  EXPECT_EQ(partial_files(), leftover);
  EXPECT_TRUE(progress_events().empty());

  config.installer_time_limit = kStallLimit;
  // The server announces 5000 bytes, sends 10 and stalls, so the read runs past the installer
  // limit.
  serve_installer("installer.dmg", {.body_file = fixtures::spit(folder / "slow", "0123456789"),
                                    .content_length = 5000,
                                    .stall_after_bytes = 10});
  // Read timeouts are reported without the "Could not start update download" prefix.
  EXPECT_EQ(download(manifest).error().text(), "timed out reading response");
  EXPECT_EQ(partial_files(), leftover);
  EXPECT_EQ(fixtures::slurp(updates_folder() / leftover[0]), "left by an earlier run");
  EXPECT_FALSE(fs::exists(installer("Tarnwick-update-1.2.0.dmg")));
}

TEST_F(DownloadTest, CacheFolderProblemsAreReported) {
  const UpdateManifest manifest = publish("1.2.0", "bytes");
  updater::Host no_cache = host();
  // The host's cache_folder error is returned unchanged.
  no_cache.cache_folder = []() -> Result<fs::path> { return fail("unknown path"); };
  EXPECT_EQ(updater::download_update(no_cache, manifest, config).error().text(), "unknown path");

  // With a regular file in the folder's place, creating the updates folder fails with the OS error
  // text.
  fs::remove(cache);
  fixtures::spit(cache, "a file where the cache folder should be");
  EXPECT_EQ(download(manifest).error().text(), "Not a directory (os error 20)");
}

// ---- install_update ----

class InstallTest : public fixtures::UpdaterBench {
 protected:
  // Every install test starts with an existing updates folder.
  InstallTest() { fs::create_directories(updates_folder()); }
  // Like download(), it takes host() at each call.
  Status install(const fs::path& path) { return updater::install_update(host(), path, config); }
};

TEST_F(InstallTest, OpensTheInstallerThenAsksToExit) {
  const auto direct = fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.dmg", "dmg");
  fs::create_directories(updates_folder() / "old");
  const auto nested = fixtures::spit(updates_folder() / "old" / "Tarnwick-update-1.1.dmg", "dmg");
  // The cache folder reached through a link, the path through "..": both are resolved.
  fs::create_directory_symlink(cache, folder / "cache-link");
  // The cache folder is reached through a symbolic link; the updates folder is still matched after
  // both sides are resolved.
  app.cache_folder = [this]() -> Result<fs::path> { return folder / "cache-link"; };

  ASSERT_TRUE(install(direct).has_value());
  // ".." segments are resolved first, so this path reaches the nested installer.
  ASSERT_TRUE(install(updates_folder() / "old" / ".." / "old" / "Tarnwick-update-1.1.dmg"));
  // The opener receives canonical paths, not the paths as given.
  EXPECT_EQ(opened(), (std::vector<std::string>{fs::canonical(direct), fs::canonical(nested)}));
  // Each successful install asks to exit with code 0 after opening.
  EXPECT_EQ(exits(), (std::vector<int>{0, 0}));
}

TEST_F(InstallTest, RefusesAnythingButAnInstallerInsideTheUpdatesFolder) {
  const auto outside = fixtures::spit(folder / "Tarnwick-update-1.2.0.dmg", "elsewhere");
  fs::create_directories(cache / "updates-other");
  const fs::path cases[] = {
      outside,
      fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.dmg.part", "partial"),
      fixtures::spit(updates_folder() / "Other-1.2.0.dmg", "wrong prefix"),
      fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.DMG", "wrong suffix"),
      fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.pkg", "wrong suffix"),
      // A name that is not valid text.
      fixtures::spit(updates_folder() / "Tarnwick-update-\xFF.dmg", "unreadable name"),
      // A sibling folder that only starts like "updates".
      fixtures::spit(cache / "updates-other" / "Tarnwick-update-1.2.0.dmg", "sibling"),
      updates_folder(),
      // Only a regular file is an installer: not a folder or a FIFO with an installer's name,
      // nor a path that the system would read only up to its NUL.
      updates_folder() / "Tarnwick-update-3.0.0.dmg",
      updates_folder() / "Tarnwick-update-4.0.0.dmg",
      fixtures::spit(updates_folder() / "Tarnwick-update-5.0.0.dmg", "dmg").string() +
          std::string("\0.txt", 5),
  };
  // The array only holds names; the folder and the FIFO take those names here, after the array is
  // built.
  fs::create_directory(updates_folder() / "Tarnwick-update-3.0.0.dmg");
  ASSERT_EQ(::mkfifo((updates_folder() / "Tarnwick-update-4.0.0.dmg").c_str(), 0600), 0);
  for (const fs::path& path : cases) {
    // Every refusal gives the same text, whichever rule it breaks.
    EXPECT_EQ(install(path).error().text(), "Invalid update installer path") << path;
  }
  // A link inside the folder, with a good name, that leads outside.
  fs::create_symlink(outside, updates_folder() / "Tarnwick-update-9.dmg");
  EXPECT_EQ(install(updates_folder() / "Tarnwick-update-9.dmg").error().text(),
            "Invalid update installer path");
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(exits().empty());
}

TEST_F(InstallTest, MissingPathsAndFoldersAreReported) {
  const auto deleted = fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.dmg", "dmg");
  fs::remove(deleted);
  EXPECT_EQ(install(deleted).error().text(), "Downloaded installer no longer exists");
  // An empty path is reported as a missing installer.
  EXPECT_EQ(install("").error().text(), "Downloaded installer no longer exists");

  const auto elsewhere = fixtures::spit(folder / "Tarnwick-update-1.2.0.dmg", "dmg");
  // The missing updates folder is reported, with the OS error, before the outside path could be
  // refused.
  fs::remove(updates_folder());
  EXPECT_EQ(install(elsewhere).error().text(), "No such file or directory (os error 2)");
  EXPECT_TRUE(opened().empty());
}

TEST_F(InstallTest, OpenerFailureKeepsTheApplicationRunning) {
  const auto path = fixtures::spit(updates_folder() / "Tarnwick-update-1.2.0.dmg", "dmg");
  // Every later open through the recorder fails with this text.
  fail_opening_with("Could not open item: No such file or directory (os error 2)");
  // The opener's error is passed through unchanged, and no exit is requested.
  EXPECT_EQ(install(path).error().text(),
            "Could not open item: No such file or directory (os error 2)");
  EXPECT_TRUE(exits().empty());
}

// ---- open_update_download ----

TEST_F(InstallTest, OpenUpdateDownloadHandsOnlyDownloadAddressesToTheOpener) {
  // An address under download_base goes to the opener exactly as written.
  const std::string good = config.download_base + "Tarnwick-1.2.0.dmg";
  ASSERT_TRUE(updater::open_update_download(good, config).has_value());
  EXPECT_EQ(opened(), std::vector<std::string>{good});

  // Dots inside a name are not a step up.
  const std::string dotted = config.download_base + "v1..2/Tarnwick-1.2.0..dmg?from=../x";
  // ".." inside a name or in the query string does not count as a step up.
  ASSERT_TRUE(updater::open_update_download(dotted, config).has_value());
  EXPECT_EQ(opened(), (std::vector<std::string>{good, dotted}));

  // Quotes, line breaks and a NUL are refused, as are foreign hosts, download_base without its
  // final slash, and "." or ".." segments in any spelling.
  const std::string refused[] = {
      good + "\"",
      good + "\n--flag",
      good + "\r",
      "https://example.com/tarnwick/downloads/Tarnwick-1.2.0.dmg",
      config.download_base.substr(0, config.download_base.size() - 1),
      // A ".." segment leaves the downloads folder once the address is resolved, also written
      // with percent escapes or a backslash (which browsers read as a slash).
      config.download_base + "../../elsewhere/x.dmg",
      config.download_base + "sub/../../x.dmg",
      config.download_base + "..",
      config.download_base + "%2e%2E/x.dmg",
      config.download_base + ".%2e/x.dmg",
      config.download_base + "..\\x.dmg",
      config.download_base + "..%2Fx.dmg",
      // A "." segment resolves to the folder itself: no address names one.
      config.download_base + "./x.dmg",
      // The opener would be handed the address only up to the NUL.
      good + std::string("\0--flag", 7),
  };
  for (const std::string& url : refused) {
    EXPECT_EQ(updater::open_update_download(url, config).error().text(),
              "Invalid update download URL")
        << url;
  }
  // Still two: none of the refused addresses reached the opener.
  EXPECT_EQ(opened().size(), 2u);

  fail_opening_with("Could not open item: Permission denied (os error 13)");
  // Unlike install_update, this call wraps the opener's error in its own prefix.
  EXPECT_EQ(updater::open_update_download(good, config).error().text(),
            "Could not open update download: Could not open item: Permission denied (os error "
            "13)");
  // Opening a download address never asks the application to exit.
  EXPECT_TRUE(exits().empty());
}

}  // namespace
}  // namespace tarnwick
