// The HTTPS client against a real server on 127.0.0.1: headers, redirects, status and transport
// failures, time limits, certificate checks and the body read in bounded pieces.
#include "detail/http_client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "detail/trusted_roots.h"
#include "support/pdf_fixtures.h"
#include "support/temp_folder.h"
#include "updater/https_test_server.h"
#include "updater/updater_fixture.h"

namespace tarnwick {
namespace {

using namespace std::chrono_literals;
namespace http_client = updater::detail::http_client;

// Long enough for a TLS handshake on a busy machine (the sanitizer runs), so that the limit
// passes where the server stalls and nowhere else.
constexpr auto kStallLimit = 2s;
// No limit on the size of a body read whole.
constexpr std::size_t kAnySize = SIZE_MAX;
using fixtures::Route;

// Members are built in declaration order: the folder first, then certificates from an authority
// named "trusted" under folder/pki, then a server that uses them, all fresh for each test.
class HttpClientTest : public ::testing::Test {
 protected:
  fixtures::TempFolder folder;
  fixtures::TestCertificates certificates =
      fixtures::make_test_certificates(folder / "pki", "trusted");
  fixtures::HttpsTestServer server{certificates, folder.path()};

  // Trusts only the test authority's certificate; the time limit is 10 s unless a test gives
  // another.
  http_client::RequestSettings settings(std::chrono::milliseconds limit = 10s) const {
    return {"Tarnwick/test", certificates.authority_pem, limit};
  }
  std::string url(const std::string& path) const { return server.origin() + path; }

  // Reads the whole body with no size limit; a failed request's error is passed on unchanged.
  Result<std::string> fetch(const std::string& path, std::chrono::milliseconds limit = 10s) {
    auto response = http_client::http_get(url(path), settings(limit));
    if (!response) return fail(response.error());
    return http_client::read_body_to_end(**response, kAnySize);
  }
};

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
  // Binding to port 0 lets the kernel choose a free port, which getsockname then reports; once the
  // socket is closed, nothing listens on that port.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST_F(HttpClientTest, SendsItsHeadersAndReadsTheBody) {
  server.route("/hello", {.body = "hello"});
  EXPECT_EQ(fetch("/hello"), "hello");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["headers"]["User-Agent"], "Tarnwick/test");
  EXPECT_EQ(requests[0]["headers"]["Accept"], "*/*");
  EXPECT_EQ(requests[0]["headers"]["Host"], server.origin().substr(8));
  EXPECT_FALSE(requests[0]["headers"].contains("Accept-Encoding"));
}

TEST_F(HttpClientTest, BodyArrivesInPiecesOfAtMost64KiB) {
  // 1 MiB + 123 bytes, so the body does not divide evenly into pieces.
  const std::string body = fixtures::random_bytes(1024 * 1024 + 123);
  server.route("/big", {.body_file = fixtures::spit(folder / "big", body)});
  auto response = http_client::http_get(url("/big"), settings());
  ASSERT_TRUE(response.has_value()) << response.error().text();
  // The buffer is 200 KiB, larger than a piece, so the client's own limit bounds each read here
  // and the buffer does not.
  std::vector<char> buffer(200 * 1024);
  std::string received;
  std::size_t pieces = 0;
  for (;;) {
    auto n = http_client::read_body(**response, buffer);
    ASSERT_TRUE(n.has_value()) << n.error().text();
    if (*n == 0) break;
    EXPECT_LE(*n, http_client::kReadChunkBytes);
    received.append(buffer.data(), *n);
    ++pieces;
  }
  EXPECT_EQ(received, body);
  // Integer division gives the fewest whole pieces: with 64 KiB pieces, 1,048,699 / 65,536 = 16.
  EXPECT_GE(pieces, body.size() / http_client::kReadChunkBytes);
  // A small buffer bounds the piece as well, and the body still arrives whole.
  response = http_client::http_get(url("/big"), settings());
  ASSERT_TRUE(response.has_value()) << response.error().text();
  std::array<char, 1000> small{};
  received.clear();
  // The loop stops on a failed read as well as at zero; a short read then shows up in the
  // comparison below.
  while (auto n = http_client::read_body(**response, small)) {
    if (*n == 0) break;
    received.append(small.data(), *n);
  }
  EXPECT_EQ(received, body);
}

TEST_F(HttpClientTest, StatusOf400OrAboveIsAFailureNamingTheAddresses) {
  server.route("/teapot", {.status = 418, .body = "no"});
  server.route("/broken", {.status = 500});
  server.route("/moved", {.status = 302, .location = "/also-moved"});
  server.route("/also-moved", {.status = 301, .location = url("/gone")});
  server.route("/fine-after-all", {.status = 399, .body = "odd but below 400"});
  // /missing has no route, so the server answers 404.
  EXPECT_EQ(fetch("/missing").error().text(), url("/missing") + ": status code 404");
  EXPECT_EQ(fetch("/teapot").error().text(), url("/teapot") + ": status code 418");
  EXPECT_EQ(fetch("/broken").error().text(), url("/broken") + ": status code 500");
  // /moved leads to /also-moved and then to the absolute address of /gone, which has no route; the
  // error names the final address and the first one.
  EXPECT_EQ(fetch("/moved").error().text(),
            url("/gone") + ": status code 404 (redirected from " + url("/moved") + ")");
  // 399 is below 400, so the request succeeds and the body is read.
  EXPECT_EQ(fetch("/fine-after-all"), "odd but below 400");
}

TEST_F(HttpClientTest, FollowsFiveRedirectsButNotSix) {
  // A chain of r1 to r6, each one pointing to the next and alternating between 302 and 307, with
  // r7 serving the body.
  for (int i = 1; i <= 6; ++i) {
    server.route("/r" + std::to_string(i),
                 {.status = i % 2 ? 302 : 307, .location = "/r" + std::to_string(i + 1)});
  }
  server.route("/r7", {.body = "arrived"});
  // From /r2 it takes five redirects to reach /r7; from /r1 the client is at /r6 after five, and
  // /r6 answers with a sixth, so the error names /r6.
  EXPECT_EQ(fetch("/r2"), "arrived");
  EXPECT_EQ(fetch("/r1").error().text(),
            url("/r6") + ": Too Many Redirects: Maximum (5) redirects followed");
}

TEST_F(HttpClientTest, RefusesAddressesThatAreNotHttps) {
  // A redirect may not lead to plain http either; the failure names the address refused.
  server.route("/downgrade", {.status = 302, .location = "http://127.0.0.1:1/x"});
  EXPECT_TRUE(
      fetch("/downgrade").error().text().starts_with("http://127.0.0.1:1/x: Unknown Scheme: "))
      << fetch("/downgrade").error().text();
  for (const std::string address : {"http://127.0.0.1:1/x", "ftp://127.0.0.1/x"}) {
    auto response = http_client::http_get(address, settings());
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().text().starts_with(address + ": Unknown Scheme: "))
        << response.error().text();
  }
  // The unclosed bracket of an IPv6 host makes the address unparsable.
  auto response = http_client::http_get("https://[::1/x", settings());
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text().starts_with("https://[::1/x: Bad URL: "))
      << response.error().text();
}

TEST_F(HttpClientTest, ClosedPortIsAConnectionFailure) {
  const std::string nobody = "https://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  auto response = http_client::http_get(nobody, settings());
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text().starts_with(nobody + ": Connection Failed: "))
      << response.error().text();
}

TEST_F(HttpClientTest, ServersAreVerifiedAgainstTheGivenRootsOnly) {
  server.route("/x", {.body = "secret"});
  // The same server is refused when the roots do not include its authority: the built-in
  // public roots, none at all, or another authority.
  const std::string other_authority =
      fixtures::make_test_certificates(folder / "pki", "other").authority_pem;
  // The three refused root sets are the built-in public roots, an empty set and a different test
  // authority.
  for (const std::string_view roots : {updater::detail::built_in_trusted_roots(),
                                       std::string_view(), std::string_view(other_authority)}) {
    auto response = http_client::http_get(url("/x"), {"Tarnwick/test", roots, 10s});
    ASSERT_FALSE(response.has_value());
    EXPECT_TRUE(response.error().text().starts_with(url("/x") + ": Connection Failed: "))
        << response.error().text();
  }
  // The certificate names 127.0.0.1 only.
  const std::string by_name = "https://localhost:" + server.origin().substr(18) + "/x";
  auto response = http_client::http_get(by_name, settings());
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text().starts_with(by_name + ": Connection Failed: "))
      << response.error().text();
  // With the right roots and the right name, the same server is accepted, so each refusal above
  // comes from the roots or the name alone.
  EXPECT_EQ(fetch("/x"), "secret");
  // The built-in set is not empty, so refusing the test server under it is not due to an empty
  // list.
  EXPECT_GT(updater::detail::built_in_trusted_root_count(), 0u);
}

TEST_F(HttpClientTest, ServerSignedByAnotherAuthorityIsRefused) {
  fixtures::TempFolder other_folder;
  // Certificates from a separate authority, "rogue", in a folder of their own; the client trusts
  // only "trusted".
  const auto rogue = fixtures::make_test_certificates(other_folder / "pki", "rogue");
  fixtures::HttpsTestServer impostor(rogue, other_folder.path());
  impostor.route("/x", {.body = "forged"});
  const std::string address = impostor.origin() + "/x";
  auto response = http_client::http_get(address, settings());
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text().starts_with(address + ": Connection Failed: "))
      << response.error().text();
  // The handshake fails before any request is sent, so the impostor records none.
  EXPECT_TRUE(impostor.requests().empty());
}

TEST_F(HttpClientTest, OneTimeLimitCoversHeadersAndBody) {
  // The server holds back its headers, so the limit runs out while the request itself is still
  // waiting.
  server.route("/silent", {.body = "late", .stall_before_headers = 20});
  // The server sends 10 bytes of the body and then stalls.
  server.route("/trickle", {.body = std::string(1000, 'x'), .stall_after_bytes = 10});
  auto response = http_client::http_get(url("/silent"), settings(kStallLimit));
  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(response.error().text().starts_with(url("/silent") + ": Network Error: "))
      << response.error().text();

  response = http_client::http_get(url("/trickle"), settings(kStallLimit));
  ASSERT_TRUE(response.has_value()) << response.error().text();
  std::array<char, 100> buffer{};
  auto first = http_client::read_body(**response, buffer);
  ASSERT_TRUE(first.has_value()) << first.error().text();
  // The first read gets exactly the 10 bytes that were sent before the stall.
  EXPECT_EQ(*first, 10u);
  // The limit given with the request still counts during body reads, so the second read times out;
  // this error text names no address.
  EXPECT_EQ(http_client::read_body(**response, buffer).error().text(),
            "timed out reading response");
}

TEST_F(HttpClientTest, BodyCutShortOfItsLengthIsAReadFailure) {
  // Content-Length promises 10 bytes while only 3 are sent, so the body ends early.
  server.route("/cut", {.body = "abc", .content_length = 10});
  auto response = http_client::http_get(url("/cut"), settings());
  ASSERT_TRUE(response.has_value()) << response.error().text();
  // The headers arrived normally, so the shortfall appears only when the body is read to its end.
  auto body = http_client::read_body_to_end(**response, kAnySize);
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().text().starts_with(url("/cut") + ": Network Error: "))
      << body.error().text();
}

}  // namespace
}  // namespace tarnwick
