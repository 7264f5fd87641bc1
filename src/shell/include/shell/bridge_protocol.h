// What travels between the page and the shell, as text. The page posts the JSON text
// {"cmd": name, "args": value} to the script message handler `message_handler_name` and gets
// the JSON text of the answer back, or the error text as a rejection. Events reach the page in
// groups: the body of one async function hands every event that waited for delivery to the
// page's receiver, `return window.__TARNWICK_IPC__.deliverAll([[event, payload], ...])`, oldest
// first; the receiver's promise settles once the page has drawn the group.
//
// Pure functions, the subscription registry, which the main thread alone uses, and the outbox,
// which any thread may fill.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "base/result.h"

namespace tarnwick::shell {

inline constexpr std::string_view message_handler_name = "tarnwick";

struct Request {
  std::string cmd;
  nlohmann::json args;  // an object unless the page sent something else
};

// Reads one posted message. Error "malformed message: {reason}" when it is not a JSON object
// with a text "cmd"; absent "args" read as an empty object.
Result<Request> parse_request(std::string_view message);

// The JSON text of an answer or payload, keys in their order. Invalid UTF-8 inside texts is
// replaced by U+FFFD; with `ascii_only` every other non-ASCII character is escaped as well.
std::string json_text(const nlohmann::ordered_json& value, bool ascii_only = false);

// One event on its way to the page: its name and its payload, already written as JSON text by
// `event_entry` (on the emitting thread, so that the main thread only joins texts).
struct PendingEvent {
  std::string event;
  std::string entry;  // the JSON text [event, payload], ASCII only
};

PendingEvent event_entry(std::string_view event, const nlohmann::ordered_json& payload);

// The async function body that hands the events for which `listened(event)` holds to the page
// in one call, in the given order, or to nobody when the page has no receiver, and returns the
// receiver's promise; empty text when no event is left. The values are written so that no text
// inside them can end the call early.
std::string group_delivery_script(const std::vector<PendingEvent>& events,
                                  const std::function<bool(const std::string&)>& listened);

// Events waiting for delivery, in the order they were added. Thread-safe: any thread adds, the
// main thread takes them all at once.
class EventOutbox {
 public:
  // Adds one event; true when the outbox was empty before, so that the caller arranges a
  // delivery (later additions join the one already arranged).
  bool add(PendingEvent event) EXCLUDES(mutex_);
  // Every waiting event, oldest first; the outbox is empty afterwards.
  std::vector<PendingEvent> take() EXCLUDES(mutex_);
  bool empty() const EXCLUDES(mutex_);

 private:
  mutable base::Mutex mutex_;
  std::vector<PendingEvent> pending_ GUARDED_BY(mutex_);
};

// How long the main thread waits before it hands the waiting events to the page as one group,
// given when the last group went (0 for never) and now, both in monotonic microseconds: the
// next frame (16 ms), but never sooner than a tenth of a second after the last group. A batch
// of small files would otherwise have the window composed on every frame, which under software
// rendering cost as much processor time as the page's own work, while a count that changes ten
// times a second reads the same; an event after a quiet tenth of a second goes at the next frame.
unsigned group_delivery_delay_ms(int64_t last_group_us, int64_t now_us);

// The events the page listens to. An emission reaches the page once while its event has at
// least one subscription; the page fans it out to each of its listeners.
class EventSubscriptions {
 public:
  // A new subscription's number (never 0, never repeated).
  uint64_t listen(const std::string& event);
  // Ends a subscription; an unknown number or event is ignored.
  void unlisten(const std::string& event, uint64_t id);
  bool has_listeners(const std::string& event) const;

 private:
  std::multimap<std::string, uint64_t, std::less<>> subscriptions_;
  uint64_t next_id_ = 1;
};

// The argument error of a shell command: "invalid args `{key}` for command `{cmd}`: {what}".
std::string invalid_args_text(std::string_view key, std::string_view cmd, std::string_view what);

}  // namespace tarnwick::shell
