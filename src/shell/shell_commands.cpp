// The shell commands this shell carries out for the page: the application version, the window
// title, event subscriptions and the open dialog. Every other permitted one is answered as not
// supported; one outside the permissions is refused.
#include <map>
#include <string>

#include <fmt/format.h>

#include "base/text.h"
#include "detail/runtime.h"
#include "shell/dialog_options.h"
#include "shell/permissions.h"

namespace tarnwick::shell::detail {
namespace {

using Reply = std::function<void(backend::Answer)>;
using Handler = void (*)(Runtime&, const Request&, Reply);

// Looks up `key` in the request's arguments and returns its text. A non-object argument value, a
// missing key and a non-text value each give a failure naming the key and the command, and each
// handler passes that failure straight to its reply before doing anything else.
Result<std::string> text_argument(const Request& request, const char* key) {
  // `find` is called only on an object, so any other argument value takes `end()` and falls into
  // the missing-key failure below.
  auto found = request.args.is_object() ? request.args.find(key) : request.args.end();
  if (!request.args.is_object() || found == request.args.end()) {
    return fail(invalid_args_text(
        key, request.cmd, fmt::format("command {} missing required key {}", request.cmd, key)));
  }
  if (!found->is_string()) return fail(invalid_args_text(key, request.cmd, "expected a text"));
  return found->get<std::string>();
}

// The request is not read: the answer is always the version from the configuration's identity.
void app_version(Runtime& runtime, const Request&, Reply reply) {
  reply(backend::Json(runtime.config.identity.version));
}

void set_title(Runtime& runtime, const Request& request, Reply reply) {
  auto title = text_argument(request, "title");
  if (!title) return reply(fail(title.error()));
  // Once the main window has been destroyed `runtime.window` is null, so the title is dropped, yet
  // the reply still reports success.
  if (runtime.window) gtk_window_set_title(runtime.window, title->c_str());
  reply(nullptr);
}

void listen(Runtime& runtime, const Request& request, Reply reply) {
  auto event = text_argument(request, "event");
  if (!event) return reply(fail(event.error()));
  // Replies with whatever `subscriptions.listen` returns for the event name.
  reply(backend::Json(runtime.subscriptions.listen(*event)));
}

void unlisten(Runtime& runtime, const Request& request, Reply reply) {
  auto event = text_argument(request, "event");
  if (!event) return reply(fail(event.error()));
  auto id = request.args.find("id");
  // Only a non-negative whole JSON number passes, so -1, 2.5 and "7" each fail. `args` is known to
  // be an object here because `text_argument` has already succeeded.
  if (id == request.args.end() || !id->is_number_unsigned()) {
    return reply(fail(invalid_args_text("id", request.cmd, "expected a subscription number")));
  }
  runtime.subscriptions.unlisten(*event, id->get<uint64_t>());
  reply(nullptr);
}

// The open dialog answers when the user closes it; the window stays responsive meanwhile.
struct OpenDialog {
  // Owned by this record and released in `on_dialog_response`, after the reply is sent.
  GtkFileChooserNative* chooser;
  // Passed to `open_dialog_answer`, which shapes the answer for a single or a multiple selection.
  bool multiple;
  // Held until the user closes the dialog, then called once in `on_dialog_response`.
  Reply reply;
};

// Files without a local path, where `g_file_get_path` gives null, are skipped. The list and its
// file references are freed here once every path has been copied.
std::vector<std::string> chosen_paths(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_files(chooser);
  for (GSList* item = files; item; item = item->next) {
    if (gchar* path = g_file_get_path(G_FILE(item->data))) {
      paths.push_back(base::lossy_utf8(path));
      g_free(path);
    }
  }
  g_slist_free_full(files, g_object_unref);
  return paths;
}

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* open = static_cast<OpenDialog*>(data);
  std::vector<std::string> paths;
  // Cancelling or closing the dialog gives an empty list, and the page is still answered.
  if (response == GTK_RESPONSE_ACCEPT) paths = chosen_paths(GTK_FILE_CHOOSER(dialog));
  open->reply(open_dialog_answer(paths, open->multiple));
  // The record is deleted right after the reply, so nothing may use `open` after this handler
  // returns.
  g_object_unref(open->chooser);
  delete open;
}

// Each filter gets one pattern per extension through `extension_pattern`, so a filter with two
// extensions matches files of either kind.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const auto& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions) {
      gtk_file_filter_add_pattern(filter, extension_pattern(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Returns as soon as the dialog is shown, and the answer comes later from `on_dialog_response`.
// The dialog is modal to `runtime.window`, which may be null.
void open_dialog(Runtime& runtime, const Request& request, Reply reply) {
  auto options = read_open_dialog_options(request.args);
  if (!options) return reply(fail(options.error()));
  auto action =
      options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options->title ? options->title->c_str() : nullptr, runtime.window, action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), options->multiple);
  // Filters are added only when files are chosen; choosing a folder uses none.
  if (!options->directory) add_filters(GTK_FILE_CHOOSER(chooser), options->filters);
  auto* open = new OpenDialog{chooser, options->multiple, std::move(reply)};
  // Connected before showing, so the response cannot arrive before its handler exists.
  g_signal_connect(chooser, "response", G_CALLBACK(on_dialog_response), open);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// Built once on first use. Adding a command means both an entry here and permission for it,
// because `run_shell_command` checks permission first.
const std::map<std::string, Handler, std::less<>>& implemented() {
  static const std::map<std::string, Handler, std::less<>> handlers{
      {"app:version", app_version}, {"window:set_title", set_title}, {"event:listen", listen},
      {"event:unlisten", unlisten}, {"dialog:open", open_dialog},
  };
  return handlers;
}

}  // namespace

void run_shell_command(Runtime& runtime, const Request& request, Reply reply) {
  // Permission is checked first, so a command outside the permissions is refused even when it has
  // a handler.
  if (!is_permitted(request.cmd)) return reply(fail(not_allowed_text(request.cmd)));
  auto handler = implemented().find(request.cmd);
  // With dialogs disabled, every "dialog:" command is answered as not supported, including
  // "dialog:open".
  bool dialogs_off = request.cmd.starts_with("dialog:") && !runtime.builder.dialogs_enabled;
  if (handler == implemented().end() || dialogs_off) {
    return reply(fail(not_supported_text(request.cmd)));
  }
  // The reply moves into the handler, which may call it at once or, like `open_dialog`, later.
  handler->second(runtime, request, std::move(reply));
}

}  // namespace tarnwick::shell::detail
