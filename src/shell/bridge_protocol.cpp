/*
 * Turns the page's JSON messages into requests and backend values into JSON text, and readies
 * events for the page. Each event is serialised into an entry once, when emitted;
 * group_delivery_script later joins the entries whose event has listeners into one deliverAll
 * call. EventOutbox is the mutex-guarded queue between emitting threads and the main thread, and
 * group_delivery_delay_ms spaces the groups.
 */
#include "shell/bridge_protocol.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace tarnwick::shell {

Result<Request> parse_request(std::string_view message) {
  // With exceptions off, bad text gives a discarded value, so malformed input becomes an error
  // result instead of a throw.
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return fail("malformed message: not a JSON object");
  }
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) {
    return fail("malformed message: no command name");
  }
  Request request{cmd->get<std::string>(), nlohmann::json::object()};
  // A missing args becomes an empty object; a present one is kept whatever its JSON type.
  if (auto args = parsed.find("args"); args != parsed.end()) request.args = std::move(*args);
  return request;
}

std::string json_text(const nlohmann::ordered_json& value, bool ascii_only) {
  // Invalid UTF-8 is replaced rather than thrown on, so a payload with stray bytes still
  // serialises.
  return value.dump(-1, ' ', ascii_only, nlohmann::ordered_json::error_handler_t::replace);
}

PendingEvent event_entry(std::string_view event, const nlohmann::ordered_json& payload) {
  // JSON escapes quotes and control characters; ASCII-only output also escapes U+2028/U+2029
  // and keeps the script free of any byte that could be read as something else.
  return {std::string(event),
          fmt::format("[{},{}]", json_text(nlohmann::ordered_json(std::string(event)), true),
                      json_text(payload, true))};
}

std::string group_delivery_script(const std::vector<PendingEvent>& events,
                                  const std::function<bool(const std::string&)>& listened) {
  std::string list;
  for (const PendingEvent& pending : events) {
    if (!listened(pending.event)) continue;
    // The opening bracket comes with the first kept entry and the closing one with the script, so
    // when no event is listened to the script is empty and nothing is sent.
    list += list.empty() ? "[" : ",";
    list += pending.entry;
  }
  if (list.empty()) return {};
  return fmt::format("return window.__TARNWICK_IPC__ && window.__TARNWICK_IPC__.deliverAll({}]);",
                     list);
}

bool EventOutbox::add(PendingEvent event) {
  base::MutexLock lock(mutex_);
  pending_.push_back(std::move(event));
  // True only when the queue goes from empty to one entry, so only the first of a run of adds
  // arranges a delivery.
  return pending_.size() == 1;
}

std::vector<PendingEvent> EventOutbox::take() {
  base::MutexLock lock(mutex_);
  return std::exchange(pending_, {});
}

bool EventOutbox::empty() const {
  base::MutexLock lock(mutex_);
  return pending_.empty();
}

uint64_t EventSubscriptions::listen(const std::string& event) {
  auto id = next_id_++;
  subscriptions_.emplace(event, id);
  return id;
}

void EventSubscriptions::unlisten(const std::string& event, uint64_t id) {
  auto [first, last] = subscriptions_.equal_range(event);
  for (auto it = first; it != last; ++it) {
    if (it->second == id) {
      subscriptions_.erase(it);
      return;
    }
  }
}

bool EventSubscriptions::has_listeners(const std::string& event) const {
  return subscriptions_.contains(event);
}

unsigned group_delivery_delay_ms(int64_t last_group_us, int64_t now_us) {
  constexpr int64_t frame_ms = 16;
  constexpr int64_t group_interval_ms = 100;
  // Example: a group sent 30 ms ago waits 70 ms; one sent 150 ms ago waits the 16 ms floor; before
  // any group, 16 ms.
  if (last_group_us <= 0) return frame_ms;
  const int64_t since_ms = (now_us - last_group_us) / 1000;
  return static_cast<unsigned>(
      std::clamp(group_interval_ms - since_ms, frame_ms, group_interval_ms));
}

std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view what) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, cmd, what);
}

}  // namespace tarnwick::shell
