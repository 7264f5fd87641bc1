// The updater: finds out about a newer release on the update host, downloads its installer
// into the "updates" folder of the application's cache folder with size and SHA-256 checks,
// and starts a downloaded installer. The page decides whether an offered version is newer.
//
// Every address the updater fetches or opens begins with the download base
// "https://{update host}/tarnwick/downloads/" and has no dot segment that would resolve to a
// place outside it; the host is a setting of the build.
//
// Thread-safety: `check_for_update` and `download_update` block on the network and belong on
// a worker thread; they may run alongside each other. At most one `download_update` runs at a
// time in the process: a second one is refused while the first runs, since two downloads of one
// version would race to replace the same installer. `install_update` and `open_update_download` run
// on the main thread. No function throws; failures are the texts listed with each function.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/manifest.h"

namespace tarnwick::updater {

// What a download and an install need of the program that runs them.
struct Host {
  // The application's cache folder, or the program's error ("unknown path").
  std::function<Result<std::filesystem::path>()> cache_folder;
  // Delivers an event to the page; may be called from any thread.
  std::function<void(const std::string& event, const nlohmann::ordered_json& payload)> emit;
  // Ends the program with the status; may return before the process ends.
  std::function<void(int status)> exit;
};

// What the commands depend on. The program uses `built_in_updater_config()`; tests point the
// updater at a server of their own.
struct UpdaterConfig {
  // "https://{host}/tarnwick/downloads/".
  std::string download_base;
  // PEM text of the root certificates the update host must chain to.
  std::string trusted_roots_pem;
  std::chrono::milliseconds manifest_time_limit{5000};
  std::chrono::milliseconds installer_time_limit{600000};
  // Hands a path or address to the system's opener without waiting for it. Error: "Could not
  // open item: {system error text}".
  std::function<Status(const std::string& target)> open_item;
};

// The download base of this build, the built-in public roots, 5 s and 600 s; no opener (the
// program supplies its platform's).
UpdaterConfig built_in_updater_config();

// The settings the commands of the command surface use: built_in_updater_config() until
// replaced (tests point the commands at a server of their own). Thread-safe.
UpdaterConfig command_config();
void use_command_config(UpdaterConfig config);

// The download base followed by "latest-macos-x86_64.json".
std::string manifest_address(const UpdaterConfig& config);

// "Tarnwick/{version of this build}".
std::string user_agent();

// Fetches and checks the manifest, whose body may hold at most 1 MiB. Errors:
// - "Could not check for updates: {client text}" when the request fails (transport, time
//   limit, status 400 or above);
// - "Invalid update manifest: {client text}" when the body cannot be read, is larger than
//   1 MiB ("response body larger than 1048576 bytes") or is not a manifest (the text names the
//   problem and where it is);
// - "Update manifest failed validation" when `valid_update_manifest` refuses it;
// - "Update task failed: {reason}" when the check itself breaks down.
Result<UpdateManifest> check_for_update(const UpdaterConfig& config);

// Downloads the manifest's installer to "{cache}/updates/Tarnwick-update-{version}.dmg"
// through a partial file beside it (a pending output, base/output_file.h); a body longer than
// the manifest's `bytes` is read only up to one byte past them. Sends
// "update-download-progress" through `host.emit` after every piece written and once more at 100 %
// after both checks passed. The installer replaces an earlier one of its name only once it is
// whole and verified; the partial file is removed on every failure. Returns the installer's
// path as text. Errors:
// - "Update manifest failed validation" (refused by `valid_update_manifest`, or `bytes` is 0);
// - "An update download is already running";
// - the application's text when its cache folder is unknown;
// - "Could not start update download: {client text}" when the request fails;
// - the client's text when reading the body fails or its time runs out;
// - "Downloaded installer size verification failed" and
//   "Downloaded installer SHA-256 verification failed";
// - the system error text when a folder or file operation fails;
// - "Update download task failed: {reason}" when the download itself breaks down.
Result<std::string> download_update(const Host& host, const UpdateManifest& manifest,
                                    const UpdaterConfig& config);

// Opens a downloaded installer and asks the application to exit with status 0. The path must
// hold no NUL character and resolve (links followed) to a regular file directly or deeper
// inside the cache folder's "updates" folder whose name is valid text, begins with
// "Tarnwick-update-" and ends with ".dmg".
// Errors: "Downloaded installer no longer exists" (path does not resolve); the application's
// text for an unknown cache folder; the system error text when "updates" does not resolve;
// "Invalid update installer path"; the opener's text (the application keeps running).
Status install_update(const Host& host, const std::string& path, const UpdaterConfig& config);

// Hands a download address to the system's opener. The address must begin with the download
// base, hold no line feed, carriage return, double quote or NUL, and have no dot segment
// (`has_dot_segment`). Errors: "Invalid update download URL"; "Could not open update
// download: {opener text}".
Status open_update_download(const std::string& url, const UpdaterConfig& config);

}  // namespace tarnwick::updater
