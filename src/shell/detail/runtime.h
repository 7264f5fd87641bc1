// The running shell, shared by the GTK adapter's own files (window, bridge, shell commands,
// drag and drop) and the test variant's host. Only the main thread touches a Runtime (its
// command thread and its event outbox are thread-safe by themselves); other threads reach the
// page through `post_to_main` or the outbox.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backend/command_channel.h"
#include "backend/command_thread.h"
#include "base/result.h"
#include "shell/app_config.h"
#include "shell/bridge_protocol.h"
#include "shell/web_view_painting.h"

namespace tarnwick::shell::detail {

// What `run` registers before the shell starts, in the order it registers them.
struct AppBuilder {
  backend::JobControl* managed_control = nullptr;
  // Whether the open and save dialogs are offered; without them "dialog:" commands are
  // unsupported.
  bool dialogs_enabled = false;
  WebViewPainting painting = WebViewPainting::composited;
  std::function<Status(struct Runtime&)> setup_hook;
  std::function<bool(backend::Call)> command_handler;  // called on the command thread
};

struct DragState {
  bool entered = false;
  bool dropping = false;
  bool enter_sent = false;
  int x = 0, y = 0;
  guint leave_source = 0;
};

// Events on their way to the page: the outbox, filled from any thread, and the main thread's
// record of the delivery it has arranged (bridge.cpp).
struct EventDelivery {
  EventOutbox outbox;
  bool timer_armed = false;   // main thread only
  int scripts_in_flight = 0;  // main thread only
  gint64 last_group_us = 0;   // main thread only: when the last group went, monotonic
};

struct Runtime {
  AppBuilder builder;
  AppConfig config;
  backend::App app;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  GtkWindow* window = nullptr;  // the window "main", until it is destroyed
  WebKitWebView* view = nullptr;
  EventSubscriptions subscriptions;
  EventDelivery events;
  DragState drag;
  // Runs the backend's commands off the main loop (never destroyed: the process ends with
  // _exit, abandoning a command that still runs).
  backend::CommandThread commands;
  std::optional<int> exit_status;
};

// Runs `task` on the main thread: at once when called there, else from the main loop.
void post_to_main(std::function<void()> task);

// The window that backend calls and shell events name: emits from any thread.
backend::Window main_window_handle();

// Sends an event to the page from the main thread, when the page listens to it; it reaches the
// page after every event emitted before it, with the next group.
void deliver_event(Runtime& runtime, const std::string& event, const backend::Json& payload);

// Ends the main loop; `run` then ends the process with the status.
void quit(Runtime& runtime, int status);

// Makes `icon`, with smaller copies of it, the icon of every window that sets none of its own.
// Its pixels must outlive the application (the embedded icon's do).
void set_default_icon(const WindowIcon& icon);

// Creates the window of the record with its web view and loads its start page.
Status create_window(Runtime& runtime, const WindowRecord& record);

// Centres the window "main" and sets its zoom to 1.0; nothing when there is none.
Status prepare_main_window(Runtime& runtime);

// The page scheme, the web view's data folders and the command channel.
void set_up_web_context(Runtime& runtime);

// Registers the script message handler that carries the page's calls.
void connect_command_channel(Runtime& runtime);

// Answers a shell command ("facility:action") of the page.
void run_shell_command(Runtime& runtime, const Request& request,
                       std::function<void(backend::Answer)> reply);

// Catches files dragged from the system onto the web view.
void connect_file_drops(Runtime& runtime, WebKitWebView* view);

// Called once the window exists and the setup hook has run; the test variant uses it.
using AfterSetup = std::function<void(Runtime&)>;

// Answers the page's calls of backend commands (the dispatcher, unless a test stands in).
using CommandHandler = std::function<bool(backend::Call)>;

// `run` with an extra step after setup and, when `handler` is given, that handler in place of
// the dispatcher.
int run_shell(int argc, char** argv, const AfterSetup& after_setup, CommandHandler handler = {});

// The running shell, or nullptr before the loop starts.
Runtime* running();

// Hands every waiting event that the page listens to over in one script, at once.
void deliver_waiting_events(Runtime& runtime);

}  // namespace tarnwick::shell::detail
