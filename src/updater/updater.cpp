#include "updater/updater.h"

#include <atomic>
#include <exception>
#include <filesystem>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/output_file.h"
#include "base/paths.h"
#include "base/text.h"
#include "detail/digest.h"
#include "detail/http_client.h"

namespace tarnwick::updater {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgressEvent = "update-download-progress";
constexpr std::string_view kManifestRefused = "Update manifest failed validation";
// Far above any real manifest (a few hundred bytes), so that a host that sends without end
// cannot fill the memory.
constexpr std::size_t kManifestMostBytes = 1 << 20;

detail::http_client::RequestSettings request_settings(const UpdaterConfig& config,
                                                      std::chrono::milliseconds time_limit) {
  return {user_agent(), config.trusted_roots_pem, time_limit};
}

// Runs `work`, turning anything it throws into "{lead}{reason}", so that no failure of the
// background work escapes as an exception.
template <class T, class Work>
Result<T> guarded(std::string_view lead, Work&& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return fail(fmt::format("{}{}", lead, error.what()));
  } catch (...) {
    return fail(fmt::format("{}unknown failure", lead));
  }
}

Result<UpdateManifest> fetch_manifest(const UpdaterConfig& config) {
  auto response = detail::http_client::http_get(
      manifest_address(config), request_settings(config, config.manifest_time_limit));
  if (!response) return fail(response.error().with_context("Could not check for updates: "));
  auto body = detail::http_client::read_body_to_end(**response, kManifestMostBytes);
  if (!body) return fail(body.error().with_context("Invalid update manifest: "));
  auto manifest = read_manifest_body(*body);
  if (!manifest) return fail(manifest.error().with_context("Invalid update manifest: "));
  if (!valid_update_manifest(*manifest, config.download_base)) {
    return fail(std::string(kManifestRefused));
  }
  return manifest;
}

// Held by the one download that may run; two downloads of one version would race to replace
// one installer.
class DownloadClaim {
 public:
  DownloadClaim() : held_(!running_.exchange(true)) {}
  ~DownloadClaim() {
    if (held_) running_.store(false);
  }
  DownloadClaim(const DownloadClaim&) = delete;
  DownloadClaim& operator=(const DownloadClaim&) = delete;
  bool held() const { return held_; }

 private:
  static inline std::atomic<bool> running_{false};
  bool held_;
};

void send_progress(const Host& host, uint64_t downloaded, uint64_t total) {
  if (host.emit) {
    host.emit(std::string(kProgressEvent), progress_json(download_progress(downloaded, total)));
  }
}

struct DownloadPlan {
  std::string url;
  uint64_t bytes = 0;
  std::string expected_digest;  // lower case
  fs::path installer;
};

// What was written to the partial file: its size and its digest, taken as it was written.
struct Received {
  uint64_t bytes = 0;
  std::string digest;  // lower case
};

// How much of the body the next read may take: all the buffer, but never more than one byte
// past the declared size, which is enough to know the size is wrong.
std::size_t next_read_size(uint64_t downloaded, uint64_t declared, std::size_t buffer_size) {
  const uint64_t left = declared - downloaded;
  return left >= buffer_size ? buffer_size : static_cast<std::size_t>(left) + 1;
}

// Streams the body into the partial file (a pending output beside the installer), until it
// ends or holds one byte more than the declared size.
Result<Received> stream_to_partial_file(const Host& host,
                                        detail::http_client::ResponseState& response,
                                        const DownloadPlan& plan, base::PendingOutput& partial) {
  std::vector<char> buffer(detail::http_client::kReadChunkBytes);
  updater::detail::Sha256 digest;
  uint64_t downloaded = 0;
  while (downloaded <= plan.bytes) {
    const std::size_t room = next_read_size(downloaded, plan.bytes, buffer.size());
    auto n = detail::http_client::read_body(response, std::span<char>(buffer.data(), room));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const std::string_view piece(buffer.data(), *n);
    if (auto written = partial.write(piece); !written) return fail(written.error());
    digest.add(piece);
    downloaded += *n;
    send_progress(host, downloaded, plan.bytes);
  }
  return Received{downloaded, digest.finish_hex()};
}

// Refuses a download whose size or digest is wrong.
Status verify_partial_file(const Received& received, const DownloadPlan& plan) {
  if (received.bytes != plan.bytes) return fail("Downloaded installer size verification failed");
  if (received.digest != plan.expected_digest) {
    return fail("Downloaded installer SHA-256 verification failed");
  }
  return {};
}

// The partial file is removed on every way out that does not end in the installer's place.
Result<std::string> fetch_installer(const Host& host, const DownloadPlan& plan,
                                    const UpdaterConfig& config) {
  auto response = detail::http_client::http_get(
      plan.url, request_settings(config, config.installer_time_limit));
  if (!response) return fail(response.error().with_context("Could not start update download: "));
  auto partial = base::PendingOutput::create(plan.installer);
  if (!partial) return fail(partial.error());
  auto received = stream_to_partial_file(host, **response, plan, *partial);
  response->reset();
  if (!received) return fail(received.error());
  if (auto verified = verify_partial_file(*received, plan); !verified) {
    return fail(verified.error());
  }
  if (auto placed = partial->commit_replacing(plan.installer); !placed) {
    return fail(placed.error());
  }
  send_progress(host, plan.bytes, plan.bytes);
  return base::path_text(plan.installer);
}

Result<fs::path> cache_folder(const Host& host) {
  if (!host.cache_folder) return fail("unknown path");
  return host.cache_folder();
}

// True when `inner` lies inside `outer`, both canonical, and is not `outer` itself.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
  const auto below = base::strip_path_prefix(inner, outer);
  return below && !below->empty();
}

bool is_installer_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return base::is_valid_utf8(name) && name.starts_with(kInstallerPrefix) &&
         name.ends_with(fmt::format(".{}", kInstallerExtension));
}

// The system reads a path or an argument only up to a NUL character, so it would act on
// another name than the one checked.
bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

std::string manifest_address(const UpdaterConfig& config) {
  return fmt::format("{}latest-{}.json", config.download_base, kPlatformKey);
}

std::string user_agent() { return fmt::format("Tarnwick/{}", TARNWICK_VERSION_TEXT); }

Result<UpdateManifest> check_for_update(const UpdaterConfig& config) {
  return guarded<UpdateManifest>("Update task failed: ", [&] { return fetch_manifest(config); });
}

Result<std::string> download_update(const Host& host, const UpdateManifest& manifest,
                                    const UpdaterConfig& config) {
  if (!valid_update_manifest(manifest, config.download_base) || manifest.bytes == 0) {
    return fail(std::string(kManifestRefused));
  }
  const DownloadClaim claim;
  if (!claim.held()) return fail("An update download is already running");
  auto cache = cache_folder(host);
  if (!cache) return fail(cache.error());
  const fs::path folder = *cache / "updates";
  if (auto created = base::create_folder_all(folder); !created) return fail(created.error());

  DownloadPlan plan;
  plan.url = manifest.url;
  plan.bytes = manifest.bytes;
  plan.installer = folder / installer_name(manifest.version);
  plan.expected_digest = base::ascii_lower(manifest.sha256);
  return guarded<std::string>("Update download task failed: ",
                              [&] { return fetch_installer(host, plan, config); });
}

Status install_update(const Host& host, const std::string& path, const UpdaterConfig& config) {
  if (holds_nul(path)) return fail("Invalid update installer path");
  std::error_code error;
  const fs::path installer = fs::canonical(path, error);
  if (error) return fail("Downloaded installer no longer exists");
  auto cache = cache_folder(host);
  if (!cache) return fail(cache.error());
  const fs::path updates = fs::canonical(*cache / "updates", error);
  if (error) return fail(Error::system(error));
  // A folder or a FIFO may carry an installer's name; only a file is one.
  if (!lies_inside(installer, updates) || !is_installer_name(installer) ||
      !base::is_regular_file(installer)) {
    return fail("Invalid update installer path");
  }
  // The path's own bytes: the opener needs the file, not a readable rendering of its name.
  if (!config.open_item) return fail("Could not open item: no opener");
  if (auto opened = config.open_item(installer.native()); !opened) {
    return fail(opened.error());
  }
  if (host.exit) host.exit(0);
  return {};
}

Status open_update_download(const std::string& url, const UpdaterConfig& config) {
  if (!url.starts_with(config.download_base) || url.find_first_of("\n\r\"") != std::string::npos ||
      holds_nul(url) || has_dot_segment(url)) {
    return fail("Invalid update download URL");
  }
  if (auto opened = config.open_item(url); !opened) {
    return fail(opened.error().with_context("Could not open update download: "));
  }
  return {};
}

}  // namespace tarnwick::updater
