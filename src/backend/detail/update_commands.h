// The work of the updater's four commands on their arguments, once the command table has read
// them: the updater with the commands' settings, seen through the calling window and the
// application. Each answers the updater's value or its error text unchanged.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "backend/command_channel.h"
#include "base/result.h"
#include "detail/command_args.h"
#include "updater/manifest.h"

namespace tarnwick::backend::detail {

// `UpdateManifest` as an argument kind: the rules of `manifest_from_json`, whose description
// names the problem, never a value.
template <>
struct ValueReader<updater::UpdateManifest> {
  static Status read(const nlohmann::json& json, updater::UpdateManifest& out);
};

template <>
struct KindName<updater::UpdateManifest> {
  static constexpr std::string_view text = "UpdateManifest";
};

// The host's manifest as JSON, its keys in field order.
Answer check_for_update();

// The verified installer's path; progress goes to the calling window.
Answer download_update(const Call& call, const updater::UpdateManifest& manifest);

// Opens the installer and asks the application to end; null.
Answer install_update(const Call& call, const std::string& path);

// Opens the download page; null.
Answer open_update_download(const std::string& url);

}  // namespace tarnwick::backend::detail
