// A minimal HTTPS client for the updater: one GET per request, its own connection each time,
// servers verified against a given set of root certificates only, and the body read as it
// arrives, piece by piece.
//
// A request is sent with `http_get`, which returns once the final response's headers have
// arrived (redirects followed, at most 5, "https" only) and its status is below 400. The body
// is then pulled with `read_body` until it reports 0. One overall time limit counts from the
// start of the request and covers connecting, redirects, headers and the whole body.
//
// Failure texts, as the user sees them inside the updater's messages:
// - status 400 or above: "{address}: status code {status}", followed by
//   " (redirected from {first address})" when the request was redirected;
// - a failure to connect or read: "{address}: {kind}" followed by ": {details}" when there are
//   any, where kind is one of "Bad URL", "Unknown Scheme", "Dns Failed", "Connection Failed",
//   "Too Many Redirects", "Bad Status", "Bad Header", "Network Error";
// - the time limit passing while the body is read: "timed out reading response".
//
// Thread-safety: requests are independent and may run on any threads at once; one response is
// used by one thread at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnwick::updater::detail::http_client {

// Largest piece `read_body` hands out in one call when given a buffer at least that large.
inline constexpr std::size_t kReadChunkBytes = 65536;

struct RequestSettings {
  // Sent as "User-Agent"; "Accept" is always "*/*".
  std::string user_agent;
  // PEM text of the root certificates that may vouch for the server. Verification is always
  // on; an empty set trusts nothing.
  std::string_view trusted_roots_pem;
  std::chrono::milliseconds time_limit{5000};
};

// A response whose headers have arrived and whose body is being read.
struct ResponseState;
struct ResponseDeleter {
  void operator()(ResponseState* response) const;
};
using Response = std::unique_ptr<ResponseState, ResponseDeleter>;

// Sends a GET of an absolute "https" address. Returns the response once its headers have
// arrived and its status is below 400; otherwise one of the failure texts above.
Result<Response> http_get(const std::string& url, const RequestSettings& settings);

// Reads the next piece of the body into `buffer` (not empty): at most buffer.size() bytes, and
// never more than `kReadChunkBytes`. Waits only when nothing has arrived yet. Returns the
// count, 0 once the body is complete, or a failure text.
Result<std::size_t> read_body(ResponseState& response, std::span<char> buffer);

// Reads the rest of the body, which may hold at most `most_bytes`: reading stops as soon as one
// byte more has arrived. Errors: the failure text of the read that failed; "response body
// larger than {most_bytes} bytes".
Result<std::string> read_body_to_end(ResponseState& response, std::size_t most_bytes);

}  // namespace tarnwick::updater::detail::http_client
