// The window "main": its web view, the page scheme that serves the embedded files, and the
// setup hook that centres it.
#include <libsoup/soup.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "detail/runtime.h"

namespace tarnwick::shell::detail {
namespace {

// Ends the request with `text` as an error in the G_IO_ERROR domain, then frees the `GError` built
// for it.
void finish_with_error(WebKitURISchemeRequest* request, GIOErrorEnum code,
                       const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Serves the embedded files under tarnwick://localhost/; the entry document carries the
// content-security policy as a response header.
void serve_page_file(WebKitURISchemeRequest* request, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  // The full address is kept for the prefix check and for the not-found message.
  std::string address = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = nullptr;
  // Only addresses that begin with `page_origin` followed by "/" are looked up, so any other host
  // on this scheme is answered as not found.
  if (address.starts_with(fmt::format("{}/", page_origin)) && path) {
    file = find_embedded_file(runtime.config.page, path);
  }
  if (!file) return finish_with_error(request, G_IO_ERROR_NOT_FOUND, "not found: " + address);
  // Each request decompresses its file again, and a file that fails to decompress is answered as
  // invalid data.
  auto bytes = decompress(*file);
  if (!bytes) return finish_with_error(request, G_IO_ERROR_INVALID_DATA, bytes.error().text());

  // `g_bytes_new` copies the bytes, so the response does not depend on `bytes` once this function
  // returns.
  GBytes* body = g_bytes_new(bytes->data(), bytes->size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, std::string(file->content_type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(file->content_type).c_str());
  // Only the entry document, key "/index.html", gets the content-security policy.
  if (file->key == "/index.html") {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                runtime.config.content_security_policy.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // This function's own references are dropped once the request has been finished with the
  // response.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

// For example, base "/data", identifier "app" and name "webview" give "/data/app/webview".
std::string folder_below(const char* base, const std::string& identifier, const char* name) {
  return (std::filesystem::path(base) / identifier / name).string();
}

// The page stays on its own origin: links, drops and scripts cannot take the window elsewhere,
// and nothing opens a second window.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
  // Returning FALSE leaves response decisions to WebKit's default handling.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  // Requests to open a new window are ignored, and TRUE marks the decision as taken.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  std::string address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only navigation within the page's origin goes ahead. For example, an address on another scheme
  // or host is ignored, so the view stays where it is.
  if (address.starts_with(fmt::format("{}/", page_origin))) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

// Clearing both pointers makes `set_title` and `prepare_main_window` skip the window from now on.
// Closing the main window ends the loop with status 0.
void on_window_destroyed(GtkWidget*, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  runtime.window = nullptr;
  runtime.view = nullptr;
  quit(runtime, 0);
}

// The rule applies only to widgets with the class "tarnwick-main", which is given to this window
// alone. Alpha goes from 0–255 to 0–1, so 255 becomes 1 and 128 about 0.5.
void paint_window_background(GtkWindow* window, const Rgba& colour) {
  GtkCssProvider* css = gtk_css_provider_new();
  auto rule = fmt::format("window.tarnwick-main {{ background-color: rgba({}, {}, {}, {}); }}",
                          colour.red, colour.green, colour.blue, colour.alpha / 255.0);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(window));
  gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_style_context_add_class(style, "tarnwick-main");
  // The style context keeps its own hold on the provider, so this reference can go.
  g_object_unref(css);
}

// Every view shares the runtime's web context and content manager, so each view gets the page
// scheme and the command channel. `set_up_web_context` must have run first.
WebKitWebView* new_web_view(Runtime& runtime, const Rgba& colour) {
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", runtime.web_context,
                                   "user-content-manager", runtime.content_manager, nullptr));
  // Each channel is divided from 0–255 down to 0–1, so 255 becomes 1.0.
  GdkRGBA background{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                     colour.alpha / 255.0};
  webkit_web_view_set_background_color(view, &background);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Processor painting turns hardware acceleration off for this view; otherwise WebKit's default
  // policy stays.
  if (runtime.builder.painting == WebViewPainting::on_processor) {
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  return view;
}

// Tries the monitor under the window once it has a surface, then the primary monitor, then monitor
// 0. The result can still be null.
GdkMonitor* monitor_of(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  if (GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window))) {
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, surface)) return monitor;
  }
  if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
  return gdk_display_get_monitor(display, 0);
}

Status centre_window(GtkWindow* window) {
  GdkMonitor* monitor = monitor_of(window);
  if (!monitor) return fail("no monitor to centre the window on");
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window, &width, &height);
  // For example, a work area at x 0, 1920 wide, and a window 1200 wide give x = 0 + (1920 - 1200)
  // / 2 = 360. A window wider than the area gets a negative offset.
  gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
  return {};
}

}  // namespace

// Must run before any window is created, because `new_web_view` uses the context and content
// manager set here. `runtime` is given to the scheme handler as its data, so it must outlive the
// context.
void set_up_web_context(Runtime& runtime) {
  const auto& identifier = runtime.config.identity.identifier;
  auto data = folder_below(g_get_user_data_dir(), identifier, "webview");
  auto cache = folder_below(g_get_user_cache_dir(), identifier, "webview");
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  runtime.web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(runtime.web_context, scheme.c_str(), serve_page_file,
                                         &runtime, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(runtime.web_context);
  // The scheme is marked as secure and CORS-enabled, so the page on it is treated like an HTTPS
  // origin.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  runtime.content_manager = webkit_user_content_manager_new();
  // Needs `content_manager`, so it comes after it is created.
  connect_command_channel(runtime);
}

void set_default_icon(const WindowIcon& icon) {
  // An icon is skipped when its pixels are missing or fewer or more than width × height × 4 RGBA
  // bytes. The product is taken in `size_t` so that it cannot overflow `int`.
  if (icon.rgba.empty() || icon.rgba.size() != size_t{icon.width} * icon.height * 4) return;
  const int width = static_cast<int>(icon.width), height = static_cast<int>(icon.height);
  // Wraps the embedded pixels without copying them.
  GdkPixbuf* full = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, width,
                                             height, width * 4, nullptr, nullptr);
  // On X11, GTK hands the window manager (_NET_WM_ICON) the icons of the list up to the first
  // that no longer fits one request, and a 512 x 512 one alone never fits: smaller copies come
  // first, as task bars and window switchers draw them.
  GList* icons = nullptr;
  // Only sides smaller than the icon's width are made, each keeping the aspect ratio. A 48 × 48
  // icon gives 16, 24 and 32, and then the full 48; a 512 × 512 one gives all seven sizes before
  // the full icon.
  for (int side : {16, 24, 32, 48, 64, 128, 256}) {
    if (side < width) {
      icons = g_list_append(
          icons, gdk_pixbuf_scale_simple(full, side, side * height / width, GDK_INTERP_BILINEAR));
    }
  }
  // The full icon comes last, after every smaller copy.
  icons = g_list_append(icons, full);
  gtk_window_set_default_icon_list(icons);
  // Setting the list has GTK take its own references, so this list and every pixbuf in it,
  // including `full`, are released here.
  g_list_free_full(icons, g_object_unref);
}

// Always returns success; nothing in this function reports a failure.
Status create_window(Runtime& runtime, const WindowRecord& record) {
  auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, record.title.c_str());
  gtk_window_set_default_size(window, record.width, record.height);
  GdkGeometry limits{};
  limits.min_width = record.min_width;
  limits.min_height = record.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  // GTK centres the window first, and `prepare_main_window` later centres it again on the
  // monitor's work area.
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  paint_window_background(window, record.background);

  WebKitWebView* view = new_web_view(runtime, record.background);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  // Only the window labelled "main" is kept in the runtime, receives file drops and ends the
  // program when destroyed; any other window only shows its page.
  if (record.label == "main") {
    runtime.window = window;
    runtime.view = view;
    connect_file_drops(runtime, view);
    g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), &runtime);
  }
  // The page starts loading before the window is shown.
  webkit_web_view_load_uri(view, start_page_address(record).c_str());
  gtk_widget_show_all(GTK_WIDGET(window));
  gtk_window_present(window);
  return {};
}

Status prepare_main_window(Runtime& runtime) {
  // A configuration without a main window is not a setup failure.
  if (!runtime.window || !runtime.view) return {};
  if (auto centred = centre_window(runtime.window); !centred) return centred;
  // The zoom level is reset to 1.0 after the window is centred.
  webkit_web_view_set_zoom_level(runtime.view, 1.0);
  return {};
}

}  // namespace tarnwick::shell::detail
