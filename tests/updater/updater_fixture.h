// The updater's test bench: a real HTTPS server on 127.0.0.1 playing the update host, an
// application whose cache folder is a temporary folder, and recorders for what the updater
// sends out (progress events, opened items, exit requests). All recorders are thread-safe:
// the download sends its events from a worker thread.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backend/command_channel.h"
#include "base/mutex.h"
#include "support/temp_folder.h"
#include "updater/https_test_server.h"
#include "updater/updater.h"

namespace tarnwick::fixtures {

struct Recorder {
  base::Mutex mutex;
  std::vector<std::pair<std::string, nlohmann::ordered_json>> events GUARDED_BY(mutex);
  std::vector<std::string> opened GUARDED_BY(mutex);
  std::vector<int> exits GUARDED_BY(mutex);
  std::string open_failure GUARDED_BY(mutex);  // when set, the opener fails with it
};

class UpdaterBench : public ::testing::Test {
 protected:
  UpdaterBench();

  // A manifest for an installer with these bytes, served by the server under `name`.
  updater::UpdateManifest publish(const std::string& version, const std::string& content,
                                  const std::string& name = "installer.dmg");
  // Serves `route` at the installer address of `name` instead.
  void serve_installer(const std::string& name, Route route);
  // Serves `body` as the manifest.
  void serve_manifest(const std::string& body);

  std::filesystem::path updates_folder() const { return cache / "updates"; }

  std::vector<nlohmann::ordered_json> progress_events();
  std::vector<std::string> opened();
  std::vector<int> exits();
  // From now on the opener fails with `error`.
  void fail_opening_with(const std::string& error);
  // The updater's view of `app` and `window` as they are now.
  updater::Host host() const;

  TempFolder folder;
  TestCertificates certificates;
  HttpsTestServer server;
  std::filesystem::path cache;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  backend::App app;
  backend::Window window;
  updater::UpdaterConfig config;
};

// Random bytes, the same for the same seed.
std::string random_bytes(std::size_t count, unsigned seed = 7);

// The SHA-256 of `bytes` in lower-case hexadecimal, from the openssl command line.
std::string sha256_of(const std::string& bytes);

}  // namespace tarnwick::fixtures
