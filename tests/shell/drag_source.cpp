// A test tool for the desktop test: drags files from a window of another program onto the
// desktop program, the way a user drags them from a file manager. It shows a small source window
// in the top left corner of the screen and moves the real pointer (X test extension): press on
// the source, move to the target point, wiggle there, then either release (a drop) or go back
// and release on the source (a drag that leaves without dropping).
//
// Usage: tarnwick-drag-source drop|leave X Y URI...     (X, Y: screen coordinates)
// Exit status 0 after the drag, 1 on a usage error, 2 when the drag never started.
// Compiled only for the tests, never into build/tarnwick.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

struct Step {
  enum Kind { move, press, release, wait } kind;
  int x = 0, y = 0;
};

struct Drag {
  std::vector<std::string> uris;
  std::vector<Step> steps;
  size_t next = 0;
  bool started = false;
};

constexpr int source_x = 40, source_y = 40;

void add_path(std::vector<Step>& steps, int from_x, int from_y, int to_x, int to_y) {
  constexpr int parts = 16;
  for (int i = 1; i <= parts; ++i) {
    steps.push_back(
        {Step::move, from_x + (to_x - from_x) * i / parts, from_y + (to_y - from_y) * i / parts});
  }
}

std::vector<Step> plan(bool drop, int x, int y) {
  std::vector<Step> steps{{Step::move, source_x, source_y}, {Step::press, 0, 0}};
  add_path(steps, source_x, source_y, x, y);
  for (int wiggle : {4, -4, 2, 0}) steps.push_back({Step::move, x + wiggle, y + wiggle});
  if (!drop) add_path(steps, x, y, source_x, source_y);
  steps.push_back({Step::release, 0, 0});
  // The target asks for the files after the release: stay a moment to hand them over.
  steps.insert(steps.end(), 25, Step{Step::wait, 0, 0});
  return steps;
}

gboolean take_step(gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  if (drag.next == drag.steps.size()) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  const Step& step = drag.steps[drag.next++];
  if (step.kind == Step::move) XTestFakeMotionEvent(display, -1, step.x, step.y, CurrentTime);
  if (step.kind == Step::press || step.kind == Step::release) {
    XTestFakeButtonEvent(display, 1, step.kind == Step::press, CurrentTime);
  }
  XFlush(display);
  return G_SOURCE_CONTINUE;
}

void give_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
               gpointer data) {
  auto& drag = *static_cast<Drag*>(data);
  std::vector<gchar*> uris;
  for (auto& uri : drag.uris) uris.push_back(uri.data());
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(selection, uris.data());
}

gboolean start_steps(gpointer data) {
  g_timeout_add(40, take_step, data);
  return G_SOURCE_REMOVE;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  using namespace tarnwick;
  if (argc < 5 || (std::string(argv[1]) != "drop" && std::string(argv[1]) != "leave")) {
    std::fprintf(stderr, "usage: tarnwick-drag-source drop|leave X Y URI...\n");
    return 1;
  }
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  Drag drag;
  drag.uris.assign(argv + 4, argv + argc);
  drag.steps = plan(std::string(argv[1]) == "drop", std::atoi(argv[2]), std::atoi(argv[3]));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 80, 80);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* source = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), source);
  GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(source, "drag-data-get", G_CALLBACK(give_uris), &drag);
  g_signal_connect(source, "drag-begin",
                   G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer data) {
                     static_cast<Drag*>(data)->started = true;
                   }),
                   &drag);
  gtk_widget_show_all(window);
  g_timeout_add(500, start_steps, &drag);
  gtk_main();
  return drag.started ? 0 : 2;
}
