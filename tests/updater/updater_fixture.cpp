/*
 * Sets up a test bench: fresh certificates, a local HTTPS server using them, a cache folder, and
 * app, window and config hooks. The hooks record exits, emitted events and opened items in a
 * shared recorder under its mutex. Tests publish installers and manifests as server routes, drive
 * the updater, and then read the recorder through accessors that copy or scan it under the same
 * lock.
 */
#include "updater/updater_fixture.h"

#include <random>

#include "support/pdf_fixtures.h"
#include "support/run_program.h"

namespace tarnwick::fixtures {

using namespace std::chrono_literals;

// server is constructed from certificates, so certificates must already be built when server is
// initialized.
UpdaterBench::UpdaterBench()
    : certificates(make_test_certificates(folder / "pki", "updates")),
      server(certificates, folder.path()),
      cache(folder / "cache") {
  std::filesystem::create_directories(cache);
  app.arguments = {"tarnwick"};
  app.cache_folder = [this]() -> Result<std::filesystem::path> { return cache; };
  // The hooks capture a copy of recorder rather than this, and always take its mutex, because
  // updater tasks may call them from worker threads.
  app.exit = [recorder = recorder](int status) {
    base::MutexLock lock(recorder->mutex);
    recorder->exits.push_back(status);
  };
  window.emit = [recorder = recorder](const std::string& event,
                                      const nlohmann::ordered_json& payload) {
    base::MutexLock lock(recorder->mutex);
    recorder->events.emplace_back(event, payload);
  };
  config.download_base = server.download_base();
  // Gives the client the bench authority's PEM, so it can verify the local server's certificate.
  config.trusted_roots_pem = certificates.authority_pem;
  config.manifest_time_limit = 10s;
  config.installer_time_limit = 20s;
  config.open_item = [recorder = recorder](const std::string& target) -> Status {
    base::MutexLock lock(recorder->mutex);
    // While open_failure is non-empty, every open fails with that text and nothing is recorded.
    if (!recorder->open_failure.empty()) return fail(recorder->open_failure);
    recorder->opened.push_back(target);
    return {};
  };
}

updater::UpdateManifest UpdaterBench::publish(const std::string& version,
                                              const std::string& content, const std::string& name) {
  // The file name includes the content size, so publishing two contents of different sizes under
  // one name keeps two files.
  const auto file =
      spit(folder / ("served-" + name + "-" + std::to_string(content.size())), content);
  serve_installer(name, {.body_file = file});
  // Describes the installer just routed, with its real SHA-256 and size, so it validates against
  // the bench's download base.
  return {1,
          version,
          "macos-x86_64",
          server.download_base() + name,
          sha256_of(content),
          content.size(),
          "2025-01-02T03:04:05Z"};
}

void UpdaterBench::serve_installer(const std::string& name, Route route) {
  server.route("/tarnwick/downloads/" + name, route);
}

void UpdaterBench::serve_manifest(const std::string& body) {
  server.route("/tarnwick/downloads/latest-macos-x86_64.json", {.body = body});
}

std::vector<nlohmann::ordered_json> UpdaterBench::progress_events() {
  base::MutexLock lock(recorder->mutex);
  std::vector<nlohmann::ordered_json> payloads;
  for (const auto& [name, payload] : recorder->events) {
    // Every event the bench records must be a download progress event.
    EXPECT_EQ(name, "update-download-progress");
    payloads.push_back(payload);
  }
  return payloads;
}

std::vector<std::string> UpdaterBench::opened() {
  base::MutexLock lock(recorder->mutex);
  return recorder->opened;
}

std::vector<int> UpdaterBench::exits() {
  base::MutexLock lock(recorder->mutex);
  return recorder->exits;
}

void UpdaterBench::fail_opening_with(const std::string& error) {
  base::MutexLock lock(recorder->mutex);
  recorder->open_failure = error;
}

std::string random_bytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(generator());
  return bytes;
}

std::string sha256_of(const std::string& bytes) {
  TempFolder scratch;
  const auto file = spit(scratch / "bytes", bytes);
  // With -r, openssl dgst prints the hex digest first, so the first 64 characters of its output
  // are the digest.
  const ProgramRun run = run_program("/usr/bin/openssl", {"dgst", "-sha256", "-r", file.string()});
  return run.out.substr(0, 64);
}

updater::Host UpdaterBench::host() const {
  updater::Host host;
  host.cache_folder = app.cache_folder;
  host.emit = window.emit;
  host.exit = app.exit;
  return host;
}

}  // namespace tarnwick::fixtures
