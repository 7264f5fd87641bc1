// Files dragged from the system onto the web view become the page's drag events (enter with
// the paths, over, drop with the paths, leave) instead of a navigation to the dropped file.
// Drags that start inside the page (its own drag and drop) stay WebKit's.
#include "detail/runtime.h"
#include "shell/uri_list.h"

namespace tarnwick::shell::detail {
namespace {

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool is_file_drag(GdkDragContext* context) {
  if (gtk_drag_get_source_widget(context)) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target; target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list_target()) return true;
  }
  return false;
}

backend::Json position(const DragState& drag) {
  return backend::Json{{"x", drag.x}, {"y", drag.y}};
}

void cancel_pending_leave(DragState& drag) {
  if (drag.leave_source) g_source_remove(drag.leave_source);
  drag.leave_source = 0;
}

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                        gpointer data) {
  if (!is_file_drag(context)) return FALSE;
  auto& runtime = *static_cast<Runtime*>(data);
  auto& drag = runtime.drag;
  cancel_pending_leave(drag);
  drag.x = x;
  drag.y = y;
  if (!drag.entered) {
    drag.entered = true;
    // "enter" carries the paths, which arrive with the data.
    gtk_drag_get_data(view, context, uri_list_target(), time);
  } else if (drag.enter_sent) {
    deliver_event(runtime, "shell:drag-over", backend::Json{{"position", position(drag)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint x, gint y, guint time,
                      gpointer data) {
  if (!is_file_drag(context)) return FALSE;
  auto& drag = static_cast<Runtime*>(data)->drag;
  cancel_pending_leave(drag);
  drag.entered = true;
  drag.dropping = true;
  drag.x = x;
  drag.y = y;
  gtk_drag_get_data(view, context, uri_list_target(), time);
  return TRUE;
}

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  auto& drag = runtime.drag;
  if (!drag.entered || !is_file_drag(context)) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const guchar* bytes = gtk_selection_data_get_data(selection);
  gint length = gtk_selection_data_get_length(selection);
  std::string_view text = bytes && length > 0
                              ? std::string_view(reinterpret_cast<const char*>(bytes), length)
                              : std::string_view();
  backend::Json payload{{"paths", paths_from_uri_list(text)}, {"position", position(drag)}};
  if (drag.dropping) {
    deliver_event(runtime, "shell:drag-drop", payload);
    gtk_drag_finish(context, TRUE, FALSE, time);
    drag = DragState{};
  } else if (!drag.enter_sent) {
    drag.enter_sent = true;
    deliver_event(runtime, "shell:drag-enter", payload);
  }
}

// GTK announces a leave right before every drop, so the page hears of it only when no drop
// follows in the same turn of the loop.
void on_drag_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto& runtime = *static_cast<Runtime*>(data);
  if (!runtime.drag.entered || !is_file_drag(context)) return;
  g_signal_stop_emission_by_name(view, "drag-leave");
  cancel_pending_leave(runtime.drag);
  runtime.drag.leave_source = g_idle_add(
      [](gpointer runtime_data) {
        auto& later = *static_cast<Runtime*>(runtime_data);
        later.drag.leave_source = 0;
        if (!later.drag.dropping) {
          bool announced = later.drag.enter_sent;
          later.drag = DragState{};
          if (announced) deliver_event(later, "shell:drag-leave", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      &runtime);
}

}  // namespace

void connect_file_drops(Runtime& runtime, WebKitWebView* view) {
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), &runtime);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), &runtime);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), &runtime);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), &runtime);
}

}  // namespace tarnwick::shell::detail
