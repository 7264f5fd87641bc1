#include "updater/https_test_server.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/pdf_fixtures.h"
#include "support/run_program.h"

extern char** environ;

namespace tarnwick::fixtures {
namespace {

namespace fs = std::filesystem;

// Runs the openssl binary and turns any nonzero exit status into an exception that carries its
// error output. A failed certificate step therefore stops the test at once, instead of leaving a
// missing file to be found later.
void openssl(const std::vector<std::string>& args) {
  const ProgramRun run = run_program("/usr/bin/openssl", args);
  if (run.status != 0) throw std::runtime_error("openssl failed: " + run.err);
}

// An elliptic-curve key: quick to make, so every test can have fresh certificates.
std::vector<std::string> new_key_args(const fs::path& key) {
  // -nodes leaves the private key unencrypted, so the server can load it without a passphrase.
  return {"-newkey", "ec",      "-pkeyopt",  "ec_paramgen_curve:prime256v1",
          "-nodes",  "-keyout", key.string()};
}

// Spawns args[0] with args as its argument vector and its standard output joined to a pipe. It
// reads the first line the child prints, stores it in port as a number and returns the child's
// pid. If spawning or reading fails, it throws, and a child that was started is stopped and reaped
// first.
pid_t start_server(const std::vector<std::string>& args, int& port) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and the child's copy of the read end is
  // closed so that only the parent reads.
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  std::vector<char*> argv;
  // argv points into the strings held by args, so args must stay alive until posix_spawn returns.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    throw std::runtime_error("cannot start the test server");
  }
  // The server prints its port once it listens.
  std::string line;
  pollfd ready{pipe_ends[0], POLLIN, 0};
  char c = 0;
  while (::poll(&ready, 1, 10000) > 0 && ::read(pipe_ends[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(pipe_ends[0]);
  // An empty line means nothing usable arrived, so the child is terminated and waited for before
  // the throw.
  if (line.empty()) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    throw std::runtime_error("the test server did not start");
  }
  port = std::stoi(line);
  return pid;
}

}  // namespace

// Makes three openssl calls in order: a self-signed authority with its key, a certificate request
// with a new server key, and the authority's signature over that request using the extensions
// file. Every file name starts with name, so several sets can share one folder.
TestCertificates make_test_certificates(const fs::path& folder, const std::string& name) {
  fs::create_directories(folder);
  const fs::path authority_key = folder / (name + "-ca.key");
  const fs::path authority = folder / (name + "-ca.pem");
  const fs::path key = folder / (name + "-server.key");
  const fs::path request = folder / (name + "-server.csr");
  const fs::path certificate = folder / (name + "-server.pem");
  const fs::path extensions = folder / (name + "-server.ext");

  std::vector<std::string> make_authority = {"req", "-x509"};
  for (auto& arg : new_key_args(authority_key)) make_authority.push_back(arg);
  for (const char* arg : {"-days", "2", "-subj"}) make_authority.push_back(arg);
  make_authority.push_back("/CN=" + name + " test authority");
  // CA:TRUE and keyCertSign mark the authority as allowed to sign certificates, which TLS clients
  // check when they verify the server's chain.
  for (const char* arg : {"-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                          "keyUsage=critical,keyCertSign,cRLSign", "-out"}) {
    make_authority.push_back(arg);
  }
  make_authority.push_back(authority.string());
  openssl(make_authority);

  std::vector<std::string> make_request = {"req"};
  for (auto& arg : new_key_args(key)) make_request.push_back(arg);
  for (const char* arg : {"-subj", "/CN=127.0.0.1", "-out"}) make_request.push_back(arg);
  make_request.push_back(request.string());
  openssl(make_request);

  spit(extensions,
       "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n");
  // -CAcreateserial creates the authority's serial-number file when it does not exist yet.
  openssl({"x509", "-req", "-in", request.string(), "-CA", authority.string(), "-CAkey",
           authority_key.string(), "-CAcreateserial", "-days", "2", "-extfile", extensions.string(),
           "-out", certificate.string()});
  // The authority comes back as PEM text for a client's trust store, while the server's
  // certificate and key come back as paths for the server process.
  return {slurp(authority), certificate, key};
}

// Both files exist before the child starts, so its first read finds an empty route table and an
// empty log.
HttpsTestServer::HttpsTestServer(const TestCertificates& certificates, const fs::path& folder)
    : routes_file_(folder / "routes.json"), request_log_(folder / "requests.log") {
  spit(routes_file_, "{}");
  spit(request_log_, "");
  pid_ = start_server(
      {"/usr/bin/python3", TARNWICK_TEST_SERVER_SCRIPT, certificates.server_certificate.string(),
       certificates.server_key.string(), routes_file_.string(), request_log_.string()},
      port_);
}

// SIGTERM followed by waitpid leaves no server process behind the fixture. The routes file and log
// stay in the folder.
HttpsTestServer::~HttpsTestServer() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

// Only the optionals that are set become keys, so an unset field is an absent key rather than
// null. routes_ keeps every path routed so far and the whole table is written each time, so a
// second call for the same path replaces its earlier behaviour.
void HttpsTestServer::route(const std::string& path, const Route& route) {
  nlohmann::json behaviour = {{"status", route.status}, {"body", route.body}};
  if (route.body_file) behaviour["body_file"] = route.body_file->string();
  if (route.content_length) behaviour["content_length"] = *route.content_length;
  if (route.location) behaviour["location"] = *route.location;
  if (route.stall_before_headers) behaviour["stall_before_headers"] = *route.stall_before_headers;
  if (route.stall_after_bytes) behaviour["stall_after_bytes"] = *route.stall_after_bytes;
  if (route.stall_seconds) behaviour["stall_seconds"] = *route.stall_seconds;
  if (route.gate) behaviour["gate"] = route.gate->string();
  routes_[path] = behaviour;
  // The server may read the file at any moment: replace it in one step.
  const fs::path next = routes_file_.string() + ".next";
  spit(next, routes_.dump());
  // On POSIX, renaming over an existing file in the same directory is atomic, so a reader sees
  // either the old table or the new one.
  fs::rename(next, routes_file_);
}

std::string HttpsTestServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::string HttpsTestServer::download_base() const { return origin() + "/tarnwick/downloads/"; }

// Reads the log afresh on each call and skips blank lines. Every other line must be a complete
// JSON value, or parse throws.
std::vector<nlohmann::json> HttpsTestServer::requests() const {
  std::vector<nlohmann::json> served;
  std::ifstream log(request_log_);
  for (std::string line; std::getline(log, line);) {
    if (!line.empty()) served.push_back(nlohmann::json::parse(line));
  }
  return served;
}

}  // namespace tarnwick::fixtures
