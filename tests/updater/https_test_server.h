// A real HTTPS server on 127.0.0.1 for the updater's tests (tests/updater/update_server.py),
// with a certificate authority and a server certificate made for the test by the openssl
// command line. Nothing leaves the machine.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tarnwick::fixtures {

// A certificate authority and a certificate for 127.0.0.1 that it signed.
struct TestCertificates {
  std::string authority_pem;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
};

// Makes a fresh authority named `name` and its server certificate in `folder`.
TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::string& name);

// What the server does for one path (see update_server.py).
struct Route {
  int status = 200;
  std::string body{};
  std::optional<std::filesystem::path> body_file{};
  std::optional<uint64_t> content_length{};
  std::optional<std::string> location{};
  std::optional<double> stall_before_headers{};
  std::optional<uint64_t> stall_after_bytes{};
  std::optional<double> stall_seconds{};
  std::optional<std::filesystem::path> gate{};
};

class HttpsTestServer {
 public:
  // Starts the server in `folder` with the given certificate; throws when it does not start.
  HttpsTestServer(const TestCertificates& certificates, const std::filesystem::path& folder);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Sets what a path answers from the next request on.
  void route(const std::string& path, const Route& route);

  // "https://127.0.0.1:{port}".
  std::string origin() const;
  // origin() + "/tarnwick/downloads/".
  std::string download_base() const;

  // The requests served so far, oldest first: {"path": ..., "headers": {...}}.
  std::vector<nlohmann::json> requests() const;

 private:
  std::filesystem::path routes_file_;
  std::filesystem::path request_log_;
  nlohmann::json routes_ = nlohmann::json::object();
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tarnwick::fixtures
