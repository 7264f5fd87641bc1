// Start-up: what `run` registers, the configuration built on its own thread, and the GTK main
// loop that runs until the window closes.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "backend/job_control.h"
#include "base/background_work.h"
#include "base/output_file.h"
#include "detail/runtime.h"
#include "shell/config_thread.h"
#include "shell/shell.h"
#include "shell/web_view_painting.h"

namespace tarnwick::shell {
namespace detail {
namespace {

constexpr int startup_failure_status = 101;

Runtime* current_runtime = nullptr;

Result<std::filesystem::path> cache_folder(const AppIdentity& identity) {
  const char* folder = g_get_user_cache_dir();
  if (!folder || !*folder) return fail("unknown path");
  return std::filesystem::path(folder) / identity.identifier;
}

backend::App application_handle(const AppIdentity& identity, int argc, char** argv) {
  backend::App app;
  app.arguments.assign(argv, argv + argc);
  // Worker threads (the updater's download) ask for it: read the folder once, here.
  app.cache_folder = [folder = cache_folder(identity)] { return folder; };
  app.exit = [](int status) {
    post_to_main([status] {
      if (auto* runtime = running()) quit(*runtime, status);
    });
  };
  return app;
}

void fail_setup(Runtime& runtime, const std::string& description) {
  fmt::print(stderr, "Failed to setup app: {}\n", description);
  quit(runtime, startup_failure_status);
}

// When the loop is ready: every window of the configuration, then the setup hook.
void start_windows(Runtime& runtime, const AfterSetup& after_setup) {
  for (const auto& record : runtime.config.windows) {
    if (auto created = create_window(runtime, record); !created) {
      return fail_setup(runtime, created.error().text());
    }
  }
  if (auto prepared = runtime.builder.setup_hook(runtime); !prepared) {
    return fail_setup(
        runtime, fmt::format("error encountered during setup hook: {}", prepared.error().text()));
  }
  if (after_setup) after_setup(runtime);
}

// Overlay scroll bars, which WebKit draws over the page and fades in and out, keep the web view
// composing frame after frame for as long as any part of the page can scroll, even when nothing
// changes: under software GL the idle window took about a processor (the web view's rasteriser
// and the X server), and a batch's window half again the processor it needs. Scroll bars beside
// the content cost nothing while nothing moves. The setting is the process's and WebKit follows
// it, so it is made once, before any web view.
void keep_scroll_bars_beside_the_page() {
  g_object_set(gtk_settings_get_default(), "gtk-overlay-scrolling", FALSE, nullptr);
}

[[noreturn]] void end_process(int status) {
  // Batches and downloads still running are abandoned as they are: no destructor may run under
  // their feet.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

int build_and_run(AppBuilder builder, AppConfig config, int argc, char** argv,
                  const AfterSetup& after_setup) {
  // The window's class (X11) and application id (Wayland) come from the program name: as the
  // identifier, they match the desktop entry, whose icon launchers and task bars then show.
  g_set_prgname(config.identity.identifier.c_str());
  g_set_application_name(config.identity.product_name.c_str());
  // GTK reads no option of ours: every argument belongs to the backend.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    if (!display) display = g_getenv("DISPLAY");
    fmt::print(stderr, "error while running Tarnwick: cannot open display: {}\n",
               display ? display : "");
    return startup_failure_status;
  }
  // GDK's start made the class from the program name with its first letter in upper case.
  gdk_set_program_class(config.identity.identifier.c_str());
  set_default_icon(config.identity.default_icon);
  keep_scroll_bars_beside_the_page();
  static Runtime runtime;
  runtime.builder = std::move(builder);
  runtime.app = application_handle(config.identity, argc, argv);
  runtime.config = std::move(config);
  current_runtime = &runtime;
  set_up_web_context(runtime);

  auto start = [&after_setup] { start_windows(runtime, after_setup); };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<decltype(start)*>(data))();
        return G_SOURCE_REMOVE;
      },
      &start, nullptr);
  gtk_main();
  end_process(runtime.exit_status.value_or(0));
}

}  // namespace

Runtime* running() { return current_runtime; }

void quit(Runtime& runtime, int status) {
  if (!runtime.exit_status) runtime.exit_status = status;
  gtk_main_quit();
}

void post_to_main(std::function<void()> task) {
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

int run_shell(int argc, char** argv, const AfterSetup& after_setup, CommandHandler handler) {
  // A kill, the quit key or the terminal closing in the middle of a batch or a page tool leaves
  // none of the temporaries being written. The low-level handler rather than one that the main
  // loop runs: it removes them at once, whatever the loop is busy with, and no worker creates
  // one after it began. Installed before any thread starts.
  base::remove_pending_outputs_on_signals();
  // The one JobControl of the process; the process ends without destroying it.
  static backend::JobControl control;
  // A batch works on every processor; the window that shows it must still get its frames.
  base::put_background_work_below_this_thread();
  AppBuilder builder;
  builder.managed_control = &control;
  builder.dialogs_enabled = true;
  builder.painting = choose_web_view_painting();
  builder.setup_hook = prepare_main_window;
  builder.command_handler = handler ? std::move(handler) : backend::dispatch_command;

  auto config = build_on_config_thread([] { return build_app_config(embedded_page()); });
  if (!config) {
    fmt::print(stderr, "{}\n", config.error().text());
    return startup_failure_status;
  }
  return build_and_run(std::move(builder), std::move(*config), argc, argv, after_setup);
}

}  // namespace detail

int run(int argc, char** argv) { return detail::run_shell(argc, argv, nullptr); }

}  // namespace tarnwick::shell
