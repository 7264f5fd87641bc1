// The test variant of the desktop program: the real shell plus a control channel for the
// desktop test. It reads one JSON request per line on standard input and writes one JSON answer
// per line on file descriptor 3 (standard output carries the page's console messages):
//   {"op":"eval","script":S}        runs S as the body of an async function in the page;
//                                   {"value": its result} or {"error": text}
//   {"op":"window"}                 title, inner size, position, zoom, screen and window count
//   {"op":"resize","width":W,"height":H}   asks for a new inner size
//   {"op":"emit","event":E,"payload":P}    emits like the backend does, from another thread
//   {"op":"emit","event":E,"payloads":[P...]}   emits each in order from another thread, as
//                                   fast as a batch's workers can
//   {"op":"dialog","folder":F}      chooses every file the open dialog shows in F
//   {"op":"dialog","folder":F,"count":N}   the same, once the dialog shows N files there
//   {"op":"dialog"}                 cancels the open dialog
//   {"op":"snapshot","path":F}      saves what the web view shows as PNG
//   {"op":"close"}                  closes the window like its close button
//   {"op":"exit","status":N}        asks the application to end, from another thread
//   {"op":"icon","folder":F}        the X window's class, the sizes of the icons GTK holds and of
//                                   those the window manager is given; the largest of each saved
//                                   as F/gtk-icon.png and F/x11-icon.png
//   {"op":"keys","keys":[K,...]}    real key presses (X test extension) into the window, which
//                                   gets the input focus first: "Tab", "shift+Tab", "Escape",
//                                   "Return", "alt+Up" (X key names, modifiers joined by "+")
//   {"op":"click","x":X,"y":Y}      a click of the real pointer at (X, Y) of the web view
//   {"op":"hold"}                   backend commands wait before they run, as long ones would
//   {"op":"hold_events"}            the events of the backend's commands wait in the thread that
//                                   emits them (a batch's workers stop at their next file)
//   {"op":"held"}                   {"value": {"commands": names of the commands waiting, in
//                                   order, "events": how many events wait}}
//   {"op":"answered"}               {"value": the names of the commands answered, in order}
//   {"op":"release"}                lets the commands run, and the events once every command
//                                   that waited has been dispatched (a cancel is in force before
//                                   a held batch goes on); {"value": how many commands waited}
// With TARNWICK_TEST_HOST_HOLD=1 in its environment the program starts holding, so that the
// page's first calls wait until a release.
// The opener and the update host can be replaced by stand-ins (test_host_stand_ins.h).
// This file is compiled only into build/tests/tarnwick-test-host.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/allocator.h"
#include "base/helper_pool.h"
#include "base/mutex.h"
#include "detail/runtime.h"
#include "shell/test_host_stand_ins.h"

// After the shell's headers: Xlib defines Status, which they use, as a macro.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace tarnwick::shell::detail {
namespace {

using Json = nlohmann::ordered_json;

void answer(const Json& value) {
  static FILE* control = fdopen(3, "w");
  if (!control) return;
  std::fprintf(control, "%s\n", json_text(value).c_str());
  std::fflush(control);
}

// A stand-in for a long command: while held, the backend's commands wait on the command thread
// before the dispatcher sees them, and, when asked, their events wait in the thread that emits
// them. Events are let go only after the commands that waited have been dispatched, so a test
// can hold a batch at its next file until the page's cancel is in force.
struct Hold {
  base::Mutex mutex;
  base::CondVar changed;
  bool held GUARDED_BY(mutex) = false;
  bool events_held GUARDED_BY(mutex) = false;
  // A release has come while events were held: they go once the commands have settled.
  bool events_release_pending GUARDED_BY(mutex) = false;
  int events_waiting GUARDED_BY(mutex) = 0;
  std::vector<std::string> waiting GUARDED_BY(mutex);
  int dispatching GUARDED_BY(mutex) = 0;
  // The names of the commands answered so far, in the order of their answers.
  std::vector<std::string> answered GUARDED_BY(mutex);
};

Hold& hold() {
  static Hold* const instance = new Hold;
  return *instance;
}

// Called with the mutex held: after a release, the events go once no command waits or is being
// dispatched. Commands that run while only events are held (the batch that is to be held) leave
// the events held.
void release_events_when_settled(Hold& h) REQUIRES(h.mutex) {
  if (!h.events_release_pending || h.held || !h.waiting.empty() || h.dispatching > 0) return;
  h.events_held = false;
  h.events_release_pending = false;
}

backend::Window holding_events(backend::Window window) {
  window.emit = [emit = std::move(window.emit)](const std::string& event,
                                                const backend::Json& payload) {
    {
      Hold& h = hold();
      base::MutexLock lock(h.mutex);
      ++h.events_waiting;
      while (h.events_held) h.changed.wait(h.mutex);
      --h.events_waiting;
    }
    if (emit) emit(event, payload);
  };
  return window;
}

bool dispatch_unless_held(backend::Call call) {
  Hold& h = hold();
  {
    base::MutexLock lock(h.mutex);
    h.waiting.push_back(call.name);
    while (h.held) h.changed.wait(h.mutex);
    h.waiting.erase(h.waiting.begin());
    ++h.dispatching;
  }
  call.window = holding_events(std::move(call.window));
  call.reply = [reply = std::move(call.reply), name = call.name](backend::Answer answer) {
    reply(std::move(answer));
    Hold& state = hold();
    base::MutexLock lock(state.mutex);
    state.answered.push_back(name);
  };
  const bool known = backend::dispatch_command(std::move(call));
  {
    base::MutexLock lock(h.mutex);
    --h.dispatching;
    release_events_when_settled(h);
  }
  h.changed.notify_all();
  return known;
}

Json set_hold(bool held) {
  Hold& h = hold();
  size_t waiting = 0;
  {
    base::MutexLock lock(h.mutex);
    h.held = held;
    if (!held && h.events_held) h.events_release_pending = true;
    waiting = h.waiting.size();
    release_events_when_settled(h);
  }
  h.changed.notify_all();
  return Json{{"value", waiting}};
}

Json hold_events() {
  Hold& h = hold();
  base::MutexLock lock(h.mutex);
  h.events_held = true;
  return Json{{"value", nullptr}};
}

Json held_calls() {
  Hold& h = hold();
  base::MutexLock lock(h.mutex);
  return Json{{"value", Json{{"commands", h.waiting}, {"events", h.events_waiting}}}};
}

Json answered_commands() {
  Hold& h = hold();
  base::MutexLock lock(h.mutex);
  return Json{{"value", h.answered}};
}

void evaluate(Runtime& runtime, const std::string& script) {
  webkit_web_view_call_async_javascript_function(
      runtime.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (!value) {
          answer(Json{{"error", error ? error->message : "no result"}});
          if (error) g_error_free(error);
          return;
        }
        Json reply = Json{{"value", nullptr}};
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text) reply["value"] = Json::parse(text, nullptr, false);
          g_free(text);
        }
        g_object_unref(value);
        answer(reply);
      },
      nullptr);
}

Json window_state(Runtime& runtime) {
  Json state{{"windows", 0}};
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (gtk_widget_get_visible(GTK_WIDGET(item->data)))
      state["windows"] = state["windows"].get<int>() + 1;
  }
  g_list_free(toplevels);
  if (!runtime.window) return state;
  int x = 0, y = 0;
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(runtime.window))) {
    gdk_window_get_origin(surface, &x, &y);
  }
  GtkAllocation view;
  gtk_widget_get_allocation(GTK_WIDGET(runtime.view), &view);
  GdkRectangle screen;
  gdk_monitor_get_workarea(
      gdk_display_get_monitor(gtk_widget_get_display(GTK_WIDGET(runtime.window)), 0), &screen);
  state["title"] = gtk_window_get_title(runtime.window);
  state["width"] = view.width;
  state["height"] = view.height;
  state["x"] = x;
  state["y"] = y;
  state["zoom"] = webkit_web_view_get_zoom_level(runtime.view);
  state["screenWidth"] = screen.width;
  state["screenHeight"] = screen.height;
  return state;
}

GtkFileChooserDialog* open_file_dialog() {
  GtkFileChooserDialog* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item; item = item->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(item->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

// Chooses every file that the dialog shows in a folder, as a user who opens the folder and
// selects all would. The folder is read asynchronously, so the answer waits until the dialog
// shows as many files as the test expects, or, when it names no number, until the selection has
// stayed the same for a few ticks (at most 30 s either way).
struct DialogAnswer {
  GtkFileChooserDialog* dialog;
  size_t expected = 0;
  std::vector<std::string> last;
  int stable = 0;
  int ticks = 0;
};

std::vector<std::string> selected_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* chosen = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = chosen; item; item = item->next) {
    paths.emplace_back(static_cast<const char*>(item->data));
  }
  g_slist_free_full(chosen, g_free);
  return paths;
}

gboolean select_all_files(gpointer data) {
  auto* pending = static_cast<DialogAnswer*>(data);
  auto* chooser = GTK_FILE_CHOOSER(pending->dialog);
  gtk_file_chooser_select_all(chooser);
  auto now = selected_files(chooser);
  pending->stable = !now.empty() && now == pending->last ? pending->stable + 1 : 0;
  pending->last = now;
  const bool complete =
      pending->expected > 0 ? now.size() == pending->expected : pending->stable >= 4;
  if (!complete && ++pending->ticks < 600) return G_SOURCE_CONTINUE;
  gtk_dialog_response(GTK_DIALOG(pending->dialog), GTK_RESPONSE_ACCEPT);
  answer(Json{{"value", "accepted"}});
  delete pending;
  return G_SOURCE_REMOVE;
}

void answer_dialog(const Json& request) {
  GtkFileChooserDialog* dialog = open_file_dialog();
  if (!dialog) return answer(Json{{"error", "no open dialog"}});
  if (!request.contains("folder")) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    return answer(Json{{"value", "cancelled"}});
  }
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog),
                                      request["folder"].get<std::string>().c_str());
  g_timeout_add(50, select_all_files,
                new DialogAnswer{dialog, request.value("count", size_t{0}), {}, 0, 0});
}

// What the web view shows, as rendered by WebKit (the X window may not hold the page's pixels
// yet when its compositor draws elsewhere).
void save_snapshot(Runtime& runtime, const std::string& path) {
  webkit_web_view_get_snapshot(
      runtime.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::string> file(static_cast<std::string*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (!surface) {
          answer(Json{{"error", error ? error->message : "no snapshot"}});
          if (error) g_error_free(error);
          return;
        }
        auto status = cairo_surface_write_to_png(surface, file->c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS)
          return answer(Json{{"error", cairo_status_to_string(status)}});
        answer(Json{{"value", *file}});
      },
      new std::string(path));
}

// An X property of the window "main", read from the X server; 32-bit items arrive as C longs.
std::vector<unsigned char> window_property(Runtime& runtime, const char* name, const char* type,
                                           int& format) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(runtime.window));
  if (!surface || !GDK_IS_X11_WINDOW(surface)) return {};
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  Atom actual_type = None;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, GDK_WINDOW_XID(surface), XInternAtom(display, name, False), 0,
                         LONG_MAX / 4, False, XInternAtom(display, type, False), &actual_type,
                         &format, &items, &left, &data) != Success ||
      !data) {
    return {};
  }
  const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format) / 8;
  std::vector<unsigned char> bytes(data, data + items * unit);
  XFree(data);
  return bytes;
}

Json window_class(Runtime& runtime) {
  int format = 0;
  auto names = window_property(runtime, "WM_CLASS", "STRING", format);
  Json parts = Json::array();
  for (size_t start = 0; start < names.size();) {
    std::string name(reinterpret_cast<const char*>(names.data()) + start);
    start += name.size() + 1;
    parts.push_back(name);
  }
  return parts;
}

// One icon of _NET_WM_ICON (width, height, then ARGB pixels) as an RGBA pixbuf.
GdkPixbuf* argb_icon(const long* items) {
  const auto width = static_cast<int>(items[0]), height = static_cast<int>(items[1]);
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      auto argb = static_cast<uint32_t>(items[2 + y * width + x]);
      guchar* pixel = pixels + y * stride + x * 4;
      pixel[0] = argb >> 16 & 0xff;
      pixel[1] = argb >> 8 & 0xff;
      pixel[2] = argb & 0xff;
      pixel[3] = argb >> 24;
    }
  }
  return pixbuf;
}

// The sizes of the icons that the window manager is given; the largest is saved as PNG.
Json window_manager_icons(Runtime& runtime, const std::string& path) {
  int format = 0;
  auto bytes = window_property(runtime, "_NET_WM_ICON", "CARDINAL", format);
  std::vector<long> items(format == 32 ? bytes.size() / sizeof(long) : 0);
  std::memcpy(items.data(), bytes.data(), items.size() * sizeof(long));
  Json sizes = Json::array();
  const long* largest = nullptr;
  for (size_t at = 0; at + 2 <= items.size();) {
    auto area = static_cast<size_t>(items[at]) * static_cast<size_t>(items[at + 1]);
    if (at + 2 + area > items.size()) break;
    sizes.push_back(Json::array({items[at], items[at + 1]}));
    if (!largest || area > static_cast<size_t>(largest[0] * largest[1])) largest = &items[at];
    at += 2 + area;
  }
  if (largest) {
    GdkPixbuf* pixbuf = argb_icon(largest);
    gdk_pixbuf_save(pixbuf, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(pixbuf);
  }
  return sizes;
}

// The sizes of the icons GTK holds for the window (its own, else the default ones); the largest
// is saved as PNG.
Json gtk_icons(Runtime& runtime, const std::string& path) {
  GList* icons = gtk_window_get_icon_list(runtime.window);
  if (!icons) icons = gtk_window_get_default_icon_list();
  Json sizes = Json::array();
  GdkPixbuf* largest = nullptr;
  for (GList* item = icons; item; item = item->next) {
    auto* pixbuf = GDK_PIXBUF(item->data);
    int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    sizes.push_back(Json::array({width, height}));
    if (!largest || width * height > gdk_pixbuf_get_width(largest) * gdk_pixbuf_get_height(largest))
      largest = pixbuf;
  }
  if (largest) gdk_pixbuf_save(largest, path.c_str(), "png", nullptr, nullptr);
  g_list_free(icons);
  return sizes;
}

// What GTK holds and what a window manager reads of the window's identity and icon.
Json window_icon_state(Runtime& runtime, const std::string& folder) {
  return Json{{"class", window_class(runtime)},
              {"gtkSizes", gtk_icons(runtime, folder + "/gtk-icon.png")},
              {"x11Sizes", window_manager_icons(runtime, folder + "/x11-icon.png")}};
}

Display* x_display(Runtime& runtime) {
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(runtime.window));
  return surface && GDK_IS_X11_WINDOW(surface) ? GDK_WINDOW_XDISPLAY(surface) : nullptr;
}

// The key codes of one key with its modifiers ("shift+Tab"), modifiers first; empty when a name
// is not a key of the X server's keyboard.
std::vector<KeyCode> key_codes(Display* display, const std::string& keys) {
  std::vector<KeyCode> codes;
  for (size_t start = 0; start <= keys.size();) {
    size_t end = keys.find('+', start);
    if (end == std::string::npos) end = keys.size();
    std::string name = keys.substr(start, end - start);
    if (name == "shift") name = "Shift_L";
    if (name == "alt") name = "Alt_L";
    if (name == "ctrl") name = "Control_L";
    const KeySym symbol = XStringToKeysym(name.c_str());
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) return {};
    codes.push_back(code);
    start = end + 1;
  }
  return codes;
}

// Presses and releases each key in turn as the keyboard would, after giving the window the
// input focus (there is no window manager to give it).
Json press_keys(Runtime& runtime, const Json& keys) {
  Display* display = x_display(runtime);
  if (!display) return Json{{"error", "no X window"}};
  if (!keys.is_array()) return Json{{"error", "keys: expected an array of key names"}};
  std::vector<std::vector<KeyCode>> presses;
  for (const auto& key : keys) {
    auto codes =
        key.is_string() ? key_codes(display, key.get<std::string>()) : std::vector<KeyCode>{};
    if (codes.empty()) return Json{{"error", "unknown key " + key.dump()}};
    presses.push_back(std::move(codes));
  }
  gdk_window_focus(gtk_widget_get_window(GTK_WIDGET(runtime.window)), GDK_CURRENT_TIME);
  for (const auto& codes : presses) {
    for (KeyCode code : codes) XTestFakeKeyEvent(display, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
      XTestFakeKeyEvent(display, *code, False, CurrentTime);
    }
  }
  XSync(display, False);
  return Json{{"value", nullptr}};
}

// One step of a click, a moment after the one before, as the web view takes a press only once it
// has seen the pointer arrive.
gboolean click_step(gpointer data) {
  auto* step = static_cast<int*>(data);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XTestFakeButtonEvent(display, 1, *step == 0, CurrentTime);
  XSync(display, False);
  if (++*step < 2) return G_SOURCE_CONTINUE;
  delete step;
  answer(Json{{"value", nullptr}});
  return G_SOURCE_REMOVE;
}

// Moves the real pointer to a point of the web view and clicks the first button there; answers
// after the release.
void click_at(Runtime& runtime, int x, int y) {
  Display* display = x_display(runtime);
  if (!display) return answer(Json{{"error", "no X window"}});
  int window_x = 0, window_y = 0, origin_x = 0, origin_y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(runtime.view), GTK_WIDGET(runtime.window), x, y,
                                   &window_x, &window_y);
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(runtime.window)), &origin_x, &origin_y);
  XTestFakeMotionEvent(display, -1, origin_x + window_x, origin_y + window_y, CurrentTime);
  XSync(display, False);
  g_timeout_add(50, click_step, new int(0));
}

void handle(Runtime& runtime, const Json& request) {
  auto op = request.value("op", std::string());
  if (op == "eval") return evaluate(runtime, request.value("script", std::string()));
  if (op == "window") return answer(Json{{"value", window_state(runtime)}});
  if (op == "resize") {
    gtk_window_resize(runtime.window, request.value("width", 0), request.value("height", 0));
    return answer(Json{{"value", nullptr}});
  }
  if (op == "emit") {
    auto window = main_window_handle();
    std::thread([window, request] {
      const auto event = request["event"].get<std::string>();
      if (!request.contains("payloads")) return window.emit(event, request["payload"]);
      for (const auto& payload : request["payloads"]) window.emit(event, payload);
    }).join();
    return answer(Json{{"value", nullptr}});
  }
  if (op == "icon") {
    return answer(
        Json{{"value", window_icon_state(runtime, request.value("folder", std::string()))}});
  }
  if (op == "keys") return answer(press_keys(runtime, request.value("keys", Json())));
  if (op == "click") return click_at(runtime, request.value("x", 0), request.value("y", 0));
  if (op == "hold") return answer(set_hold(true));
  if (op == "hold_events") return answer(hold_events());
  if (op == "held") return answer(held_calls());
  if (op == "answered") return answer(answered_commands());
  if (op == "release") return answer(set_hold(false));
  if (op == "dialog") return answer_dialog(request);
  if (op == "snapshot") return save_snapshot(runtime, request.value("path", std::string()));
  if (op == "close") {
    answer(Json{{"value", nullptr}});
    gtk_window_close(runtime.window);
    return;
  }
  if (op == "exit") {
    answer(Json{{"value", nullptr}});
    std::thread([exit = runtime.app.exit, status = request.value("status", 0)] {
      exit(status);
    }).join();
    return;
  }
  answer(Json{{"error", "unknown op " + op}});
}

gboolean on_control_input(GIOChannel* channel, GIOCondition condition, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (condition & (G_IO_HUP | G_IO_ERR)) return G_SOURCE_REMOVE;
  gchar* line = nullptr;
  if (g_io_channel_read_line(channel, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    return G_SOURCE_REMOVE;
  }
  auto request = Json::parse(line, nullptr, false);
  g_free(line);
  if (request.is_discarded() || !request.is_object()) {
    answer(Json{{"error", "not a JSON object"}});
  } else {
    handle(runtime, request);
  }
  return G_SOURCE_CONTINUE;
}

void open_control_channel(Runtime& runtime) {
  // Console messages of the page help when a desktop test fails.
  webkit_settings_set_enable_write_console_messages_to_stdout(
      webkit_web_view_get_settings(runtime.view), TRUE);
  GIOChannel* channel = g_io_channel_unix_new(fileno(stdin));
  g_io_add_watch(channel, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), on_control_input, &runtime);
  g_io_channel_unref(channel);
}

}  // namespace
}  // namespace tarnwick::shell::detail

int main(int argc, char** argv) {
  using namespace tarnwick;
  // As the desktop program's own main does: batches in the test variant run as fast as there.
  base::keep_freed_memory_for_image_work(static_cast<int>(base::usable_processors()));
  if (const char* held = std::getenv("TARNWICK_TEST_HOST_HOLD"); held && std::string(held) == "1") {
    shell::detail::set_hold(true);
  }
  if (auto stand_ins = shell::detail::use_test_stand_ins(); !stand_ins) {
    std::fprintf(stderr, "tarnwick-test-host: %s\n", stand_ins.error().text().c_str());
    return 2;
  }
  return shell::detail::run_shell(argc, argv, shell::detail::open_control_channel,
                                  shell::detail::dispatch_unless_held);
}
