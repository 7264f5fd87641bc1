// The HTTP client on libcurl (OpenSSL flavour), driven through a multi handle so that the
// caller pulls the body: curl's write callback parks one piece at a time and pauses the
// transfer until the caller has taken it, so at most one piece is held in memory.
#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fmt/format.h>

#include "base/text.h"
#include "detail/http_client.h"

namespace tarnwick::updater::detail::http_client {

struct ResponseState {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string url;
  char error[CURL_ERROR_SIZE] = {};
  // Past curl's own time limit by a grace period; see pump().
  std::chrono::steady_clock::time_point deadline;

  // The final response's headers are complete: what follows is its body.
  bool headers_complete = false;
  // The response whose headers are being received named a "Location".
  bool saw_location = false;

  // One piece of body handed over by curl and not yet read out completely.
  std::string piece;
  std::size_t piece_taken = 0;
  // curl holds back the next piece until the transfer is resumed.
  bool paused = false;

  bool finished = false;
  CURLcode outcome = CURLE_OK;
};

namespace {

// curl's receive buffer: one socket read at most this large, handed to the write callback in
// pieces that read_body gathers again.
constexpr long kCurlBufferBytes = static_cast<long>(kReadChunkBytes);
constexpr int kMaxRedirects = 5;
// How long one wait for socket activity may last before the deadline is looked at again.
constexpr std::chrono::milliseconds kPollSlice{200};
// curl enforces the time limit itself and says what it was doing; the client's own deadline
// only stops a transfer that curl failed to end.
constexpr std::chrono::seconds kDeadlineGrace{1};

bool has_unread_piece(const ResponseState& response) {
  return response.piece_taken < response.piece.size();
}

// Copies as much of the parked piece as fits; returns the count.
std::size_t take_piece(ResponseState& response, std::span<char> into) {
  const std::size_t n = std::min(into.size(), response.piece.size() - response.piece_taken);
  std::memcpy(into.data(), response.piece.data() + response.piece_taken, n);
  response.piece_taken += n;
  return n;
}

void initialise_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && base::ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_followed_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long response_status(const ResponseState& response) {
  long status = 0;
  curl_easy_getinfo(response.easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// The address that answered last (after redirects), or the requested one.
std::string effective_url(const ResponseState& response) {
  char* url = nullptr;
  curl_easy_getinfo(response.easy, CURLINFO_EFFECTIVE_URL, &url);
  return url != nullptr && *url != '\0' ? base::lossy_utf8(url) : response.url;
}

long redirect_count(const ResponseState& response) {
  long count = 0;
  curl_easy_getinfo(response.easy, CURLINFO_REDIRECT_COUNT, &count);
  return count;
}

// Sees every header line of every response, redirects included, and marks the end of the
// headers of the response that will not be followed any further.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<ResponseState*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response.saw_location = false;
  } else if (starts_with_ignoring_case(line, "location:")) {
    response.saw_location = true;
  } else if (line == "\r\n" || line == "\n") {
    const long status = response_status(response);
    if (status >= 200 && !(is_followed_redirect(status) && response.saw_location)) {
      response.headers_complete = true;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& response = *static_cast<ResponseState*>(user);
  response.headers_complete = true;
  if (has_unread_piece(response)) {
    response.paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  response.piece.assign(data, size * count);
  response.piece_taken = 0;
  return size * count;
}

std::string_view kind_text(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Unknown Scheme";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CRL_BADFILE:
      return "Connection Failed";
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? "Network Error" : "Connection Failed";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
      return "Bad Status";
    case CURLE_BAD_CONTENT_ENCODING:
      return "Bad Header";
    default:
      return "Network Error";
  }
}

std::string transport_failure(const ResponseState& response) {
  curl_off_t connect_microseconds = 0;
  curl_easy_getinfo(response.easy, CURLINFO_CONNECT_TIME_T, &connect_microseconds);
  const std::string_view kind = kind_text(response.outcome, connect_microseconds > 0);
  const std::string details = response.error[0] != '\0' ? std::string(response.error)
                                                        : curl_easy_strerror(response.outcome);
  return fmt::format("{}: {}: {}", effective_url(response), kind, base::lossy_utf8(details));
}

std::string status_failure(const ResponseState& response, long status) {
  std::string text = fmt::format("{}: status code {}", effective_url(response), status);
  if (redirect_count(response) > 0) text += fmt::format(" (redirected from {})", response.url);
  return text;
}

void finish(ResponseState& response, CURLcode outcome) {
  response.finished = true;
  response.outcome = outcome;
}

// Lets curl make progress once: runs what is ready, or waits briefly for the socket.
void pump(ResponseState& response) {
  if (std::chrono::steady_clock::now() >= response.deadline) {
    std::snprintf(response.error, sizeof response.error, "time limit reached");
    return finish(response, CURLE_OPERATION_TIMEDOUT);
  }
  int running = 0;
  const CURLMcode performed = curl_multi_perform(response.multi, &running);
  if (performed != CURLM_OK) {
    std::snprintf(response.error, sizeof response.error, "%s", curl_multi_strerror(performed));
    return finish(response, CURLE_RECV_ERROR);
  }
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(response.multi, &left)) {
    if (message->msg == CURLMSG_DONE) return finish(response, message->data.result);
  }
  if (running == 0 || has_unread_piece(response)) return;
  const auto left_time = std::chrono::duration_cast<std::chrono::milliseconds>(
      response.deadline - std::chrono::steady_clock::now());
  const auto wait = std::clamp(left_time, std::chrono::milliseconds(1), kPollSlice);
  curl_multi_poll(response.multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
}

// Every option that makes this client what the header promises.
void configure(ResponseState& response, const RequestSettings& settings) {
  CURL* easy = response.easy;
  curl_easy_setopt(easy, CURLOPT_URL, response.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, response.error);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.time_limit.count()));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kCurlBufferBytes);
  // One connection per request carries nothing that HTTP/2 would speed up, and HTTP/1.1 needs
  // no flow-control window while the reader holds a transfer paused.
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // No proxy from the environment: the request goes straight to the update host.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");
  curl_easy_setopt(easy, CURLOPT_USERAGENT, settings.user_agent.c_str());
  response.headers = curl_slist_append(response.headers, "Accept: */*");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, response.headers);

  // Trust exactly the given roots: the built-in file and folder defaults of the library are
  // cleared, so the machine's store is never consulted.
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_blob roots{const_cast<char*>(settings.trusted_roots_pem.data()),
                  settings.trusted_roots_pem.size(), CURL_BLOB_COPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &roots);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &response);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &response);
}

std::string read_failure(const ResponseState& response) {
  if (response.outcome == CURLE_OPERATION_TIMEDOUT) return "timed out reading response";
  return transport_failure(response);
}

}  // namespace

void ResponseDeleter::operator()(ResponseState* response) const {
  if (response == nullptr) return;
  if (response->multi != nullptr && response->easy != nullptr) {
    curl_multi_remove_handle(response->multi, response->easy);
  }
  if (response->easy != nullptr) curl_easy_cleanup(response->easy);
  if (response->multi != nullptr) curl_multi_cleanup(response->multi);
  curl_slist_free_all(response->headers);
  delete response;
}

Result<Response> http_get(const std::string& url, const RequestSettings& settings) {
  initialise_curl_once();
  Response response(new ResponseState);
  response->url = url;
  response->deadline = std::chrono::steady_clock::now() + settings.time_limit + kDeadlineGrace;
  response->multi = curl_multi_init();
  response->easy = curl_easy_init();
  if (response->multi == nullptr || response->easy == nullptr) {
    return fail(fmt::format("{}: Network Error: cannot set up the request", url));
  }
  configure(*response, settings);
  curl_multi_add_handle(response->multi, response->easy);

  while (!response->headers_complete && !response->finished) pump(*response);
  if (!response->headers_complete && response->outcome != CURLE_OK) {
    return fail(transport_failure(*response));
  }
  if (const long status = response_status(*response); status >= 400) {
    return fail(status_failure(*response, status));
  }
  return response;
}

Result<std::size_t> read_body(ResponseState& response, std::span<char> buffer) {
  const std::size_t limit = std::min(buffer.size(), kReadChunkBytes);
  std::size_t filled = 0;
  for (;;) {
    filled += take_piece(response, buffer.subspan(filled, limit - filled));
    if (filled == limit) return filled;
    if (response.paused) {
      // curl hands what it held back to the write callback from inside this call, so the
      // buffer can be topped up without waiting for the network.
      response.paused = false;
      if (const CURLcode resumed = curl_easy_pause(response.easy, CURLPAUSE_CONT);
          resumed != CURLE_OK) {
        finish(response, resumed);
      }
      continue;
    }
    if (filled > 0) return filled;
    if (response.finished) {
      if (response.outcome != CURLE_OK) return fail(read_failure(response));
      return std::size_t{0};
    }
    pump(response);
  }
}

Result<std::string> read_body_to_end(ResponseState& response, std::size_t most_bytes) {
  std::string body;
  std::string buffer(kReadChunkBytes, '\0');
  while (body.size() <= most_bytes) {
    // Never more than one byte past the limit, however much the server sends.
    const std::size_t left = most_bytes - body.size();
    const std::size_t room = left >= buffer.size() ? buffer.size() : left + 1;
    auto n = read_body(response, std::span<char>(buffer.data(), room));
    if (!n) return fail(n.error());
    if (*n == 0) return body;
    body.append(buffer.data(), *n);
  }
  return fail(fmt::format("response body larger than {} bytes", most_bytes));
}

}  // namespace tarnwick::updater::detail::http_client
