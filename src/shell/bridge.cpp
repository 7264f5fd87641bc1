// The command channel: the page's messages in, answers and events out. Shell commands run on
// the main thread, the backend's on the command thread; answers and events may come from any
// thread and reach WebKit only on the main thread.
#include <exception>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "detail/runtime.h"
#include "shell/permissions.h"

namespace tarnwick::shell::detail {
namespace {

// One call waiting for its answer. WebKit's objects are touched and released on the main
// thread only; a call that is dropped unanswered still gets an error, so the page never waits
// for ever.
struct PendingCall {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string name;
  bool answered = false;
};

// A JavaScript string holding `text` (UTF-8). WebKit converts bytes of known length about five
// times faster than a C string: a batch's answer of several megabytes costs the main thread, on
// which the page's frames wait, 11-22 ms instead of 40-50.
JSCValue* string_value(JSCContext* context, const std::string& text) {
  GBytes* bytes = g_bytes_new_static(text.data(), text.size());
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

void answer_call(PendingCall& call, bool success, const std::string& text) {
  if (call.answered) return;
  call.answered = true;
  // Events emitted before the answer reach the page before it: a batch's answer never
  // overtakes its files' last progress events.
  if (auto* runtime = running()) deliver_waiting_events(*runtime);
  if (success) {
    JSCValue* value = string_value(call.context, text);
    webkit_script_message_reply_return_value(call.reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(call.reply, text.c_str());
  }
}

void release_call(PendingCall* call) {
  post_to_main([call] {
    answer_call(*call, false, fmt::format("Command {} ended without an answer", call->name));
    webkit_script_message_reply_unref(call->reply);
    g_object_unref(call->context);
    delete call;
  });
}

std::function<void(backend::Answer)> reply_channel(WebKitScriptMessageReply* reply,
                                                   JSCContext* context, std::string name) {
  std::shared_ptr<PendingCall> call(
      new PendingCall{webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(context)),
                      std::move(name)},
      release_call);
  return [call](backend::Answer answer) {
    bool success = answer.has_value();
    std::string text = success ? json_text(*answer) : answer.error().text();
    post_to_main([call, success, text = std::move(text)] { answer_call(*call, success, text); });
  };
}

// Runs on the command thread; nothing may unwind out of the work.
void dispatch(const std::function<bool(backend::Call)>& handler, backend::Call call) {
  const std::string name = call.name;
  const auto reply = call.reply;
  try {
    if (!handler(std::move(call))) reply(fail(backend::command_not_found(name)));
  } catch (const std::exception& error) {
    reply(fail(fmt::format("Command {} failed: {}", name, error.what())));
  }
}

// The backend's commands run on the command thread, one at a time in the order of the calls,
// so that a long one leaves the main loop free to paint, deliver events and answer shell
// commands. The work carries everything it uses: the call, a reply that posts back to the main
// loop, and the handler, which no longer changes once the loop runs.
void call_backend(Runtime& runtime, Request request, std::function<void(backend::Answer)> reply) {
  backend::Call call{request.cmd,  std::move(request.args),         main_window_handle(),
                     &runtime.app, runtime.builder.managed_control, reply};
  auto queued = runtime.commands.post(
      [handler = runtime.builder.command_handler, call = std::move(call)]() mutable {
        dispatch(handler, std::move(call));
      });
  if (!queued)
    reply(fail(queued.error().with_context(fmt::format("Command {} failed: ", request.cmd))));
}

Result<Request> read_message(JSCValue* message) {
  if (!jsc_value_is_string(message)) return fail("malformed message: not a JSON text");
  gchar* text = jsc_value_to_string(message);
  auto request = parse_request(text);
  g_free(text);
  return request;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  auto request = read_message(message);
  auto respond = reply_channel(reply, jsc_value_get_context(message),
                               request ? request->cmd : std::string("(malformed message)"));
  if (!request) {
    respond(fail(request.error()));
  } else if (is_shell_command(request->cmd)) {
    run_shell_command(runtime, *request, std::move(respond));
  } else {
    call_backend(runtime, std::move(*request), std::move(respond));
  }
  return TRUE;
}

// Events that arrive while a group is on its way, or before the group delay is over
// (`group_delivery_delay_ms`), wait and go together. A group is on its way until the page has
// drawn it (its receiver's promise), so the page applies at most one group per frame it draws,
// however fast the backend emits: a page that falls behind receives fewer, larger groups instead
// of a growing backlog of calls.
void arrange_delivery(Runtime& runtime);

void on_group_delivered(GObject* view, GAsyncResult* result, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                              result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  --runtime.events.scripts_in_flight;
  if (!runtime.events.outbox.empty()) arrange_delivery(runtime);
}

void arrange_delivery(Runtime& runtime) {
  auto& events = runtime.events;
  if (events.timer_armed || events.scripts_in_flight > 0) return;
  events.timer_armed = true;
  g_timeout_add(
      group_delivery_delay_ms(events.last_group_us, g_get_monotonic_time()),
      [](gpointer data) {
        auto& later = *static_cast<Runtime*>(data);
        later.events.timer_armed = false;
        deliver_waiting_events(later);
        return G_SOURCE_REMOVE;
      },
      &runtime);
}
}  // namespace

void connect_command_channel(Runtime& runtime) {
  std::string name(message_handler_name);
  webkit_user_content_manager_register_script_message_handler_with_reply(runtime.content_manager,
                                                                         name.c_str(), nullptr);
  g_signal_connect(runtime.content_manager,
                   fmt::format("script-message-with-reply-received::{}", name).c_str(),
                   G_CALLBACK(on_script_message), &runtime);
}

void deliver_event(Runtime& runtime, const std::string& event, const backend::Json& payload) {
  if (runtime.events.outbox.add(event_entry(event, payload))) arrange_delivery(runtime);
}

void deliver_waiting_events(Runtime& runtime) {
  auto waiting = runtime.events.outbox.take();
  if (!runtime.view || waiting.empty()) return;
  auto script = group_delivery_script(waiting, [&runtime](const std::string& event) {
    return runtime.subscriptions.has_listeners(event);
  });
  if (script.empty()) return;
  ++runtime.events.scripts_in_flight;
  runtime.events.last_group_us = g_get_monotonic_time();
  webkit_web_view_call_async_javascript_function(runtime.view, script.c_str(), -1, nullptr, nullptr,
                                                 nullptr, nullptr, on_group_delivered, &runtime);
}

backend::Window main_window_handle() {
  backend::Window window;
  window.emit = [](const std::string& event, const backend::Json& payload) {
    // The entry is written on the emitting thread; the main thread only joins entries.
    auto* runtime = running();
    if (runtime && runtime->events.outbox.add(event_entry(event, payload))) {
      post_to_main([] {
        if (auto* later = running()) arrange_delivery(*later);
      });
    }
  };
  return window;
}

}  // namespace tarnwick::shell::detail
