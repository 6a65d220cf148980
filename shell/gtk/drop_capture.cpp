#include "shell/gtk/drop_capture.h"

#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

// Blocks every handler connected to the drag signals of `target`; returns their ids.
std::vector<gulong> block_drag_handlers(GObject* target) {
    std::vector<gulong> blocked;
    for (const char* name : {"accept", "drag-enter", "drag-motion", "drag-leave", "drop"}) {
        guint signal = g_signal_lookup(name, G_OBJECT_TYPE(target));
        if (!signal) continue;
        while (gulong id = g_signal_handler_find(
                   target, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal, 0,
                   nullptr, nullptr, nullptr)) {
            g_signal_handler_block(target, id);
            blocked.push_back(id);
        }
    }
    return blocked;
}

}  // namespace

DropCapture::DropCapture(WebKitWebView* view, Report report) : m_view(view), m_report(std::move(report)) {
    // The engine's own drop targets hear nothing of any drag: they refuse it,
    // and their handlers wait, since a target that refused is still told
    // when the pointer leaves.
    GListModel* controllers = gtk_widget_observe_controllers(GTK_WIDGET(view));
    for (guint i = 0; i < g_list_model_get_n_items(controllers); ++i) {
        GObject* controller = G_OBJECT(g_list_model_get_item(controllers, i));
        if (GTK_IS_DROP_TARGET_ASYNC(controller) || GTK_IS_DROP_TARGET(controller)) {
            EngineTarget engine{controller, block_drag_handlers(controller), 0};
            engine.refusal = g_signal_connect(controller, "accept", G_CALLBACK(refuse), nullptr);
            m_engine_targets.push_back(std::move(engine));
        }
        g_object_unref(controller);
    }
    g_object_unref(controllers);

    m_target = gtk_drop_target_async_new(nullptr, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_target), GTK_PHASE_CAPTURE);
    g_signal_connect(m_target, "accept", G_CALLBACK(accept), this);
    g_signal_connect(m_target, "drag-enter", G_CALLBACK(entered), this);
    g_signal_connect(m_target, "drag-motion", G_CALLBACK(moved), this);
    g_signal_connect(m_target, "drag-leave", G_CALLBACK(left), this);
    g_signal_connect(m_target, "drop", G_CALLBACK(dropped), this);
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(m_target));
}

DropCapture::~DropCapture() {
    if (m_reading) g_cancellable_cancel(m_reading.get());
    for (auto& engine : m_engine_targets) {
        g_signal_handler_disconnect(engine.target, engine.refusal);
        for (gulong id : engine.blocked)
            if (g_signal_handler_is_connected(engine.target, id)) g_signal_handler_unblock(engine.target, id);
    }
    g_signal_handlers_disconnect_by_data(m_target, this);
    gtk_widget_remove_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(m_target));
}

gboolean DropCapture::accept(GtkDropTargetAsync*, GdkDrop*, gpointer) { return TRUE; }
gboolean DropCapture::refuse(GtkDropTargetAsync*, GdkDrop*, gpointer) { return FALSE; }

GdkDragAction DropCapture::entered(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) {
    return guard_callback(GDK_ACTION_COPY, [&] {
        auto* self = static_cast<DropCapture*>(data);
        self->reset();
        self->m_drop = GPtr<GdkDrop>::ref(drop);
        self->m_position = {x, y};
        self->m_stage = Stage::Reading;
        if (!gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST)) {
            self->finish_enter({});
            return GDK_ACTION_COPY;
        }
        self->m_reading = GPtr<GCancellable>::adopt(g_cancellable_new());
        gdk_drop_read_value_async(drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, self->m_reading.get(), paths_read,
                                  self);
        return GDK_ACTION_COPY;
    });
}

void DropCapture::paths_read(GObject* source, GAsyncResult* result, gpointer data) {
    guard_callback(0, [&] {
        GError* error = nullptr;
        const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, &error);
        std::vector<std::string> paths;
        if (error) {
            bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
            g_error_free(error);
            // Cancelled: the drag has moved on, or this object is gone.
            if (cancelled) return 0;
        } else if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
            auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
            GSList* files = list ? gdk_file_list_get_files(list) : nullptr;
            for (GSList* f = files; f; f = f->next) {
                // Only files with a place in the file system have a path to report.
                if (gchar* path = g_file_get_path(G_FILE(f->data))) {
                    paths.emplace_back(path);
                    g_free(path);
                }
            }
            g_slist_free(files);
        }
        static_cast<DropCapture*>(data)->finish_enter(std::move(paths));
        return 0;
    });
}

void DropCapture::finish_enter(std::vector<std::string> paths) {
    if (m_stage != Stage::Reading) return;
    m_reading = {};
    m_paths = std::move(paths);
    m_stage = Stage::Inside;
    m_report(change::DragEnter{m_paths, m_position});
    if (m_drop_waiting) finish_drop();
}

GdkDragAction DropCapture::moved(GtkDropTargetAsync*, GdkDrop*, double x, double y, gpointer data) {
    return guard_callback(GDK_ACTION_COPY, [&] {
        auto* self = static_cast<DropCapture*>(data);
        self->m_position = {x, y};
        if (self->m_stage == Stage::Inside) self->m_report(change::DragOver{self->m_position});
        return GDK_ACTION_COPY;
    });
}

void DropCapture::left(GtkDropTargetAsync*, GdkDrop*, gpointer data) {
    guard_callback(0, [&] {
        auto* self = static_cast<DropCapture*>(data);
        // A drop waiting for its paths still finishes when they arrive.
        if (self->m_drop_waiting) return 0;
        bool inside = self->m_stage == Stage::Inside;
        self->reset();
        if (inside) self->m_report(change::DragLeave{});
        return 0;
    });
}

gboolean DropCapture::dropped(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) {
    return guard_callback(FALSE, [&] {
        auto* self = static_cast<DropCapture*>(data);
        self->m_position = {x, y};
        if (!self->m_drop) self->m_drop = GPtr<GdkDrop>::ref(drop);
        if (self->m_stage == Stage::Reading) {
            // The paths are still on their way; the drop is reported with them.
            self->m_drop_waiting = true;
            return TRUE;
        }
        self->finish_drop();
        return TRUE;
    });
}

void DropCapture::finish_drop() {
    m_drop_waiting = false;
    m_stage = Stage::Dropped;
    m_report(change::DragDrop{m_paths, m_position});
    if (m_drop) gdk_drop_finish(m_drop.get(), GDK_ACTION_COPY);
}

void DropCapture::reset() {
    if (m_reading) g_cancellable_cancel(m_reading.get());
    m_reading = {};
    m_drop = {};
    m_paths.clear();
    m_drop_waiting = false;
    m_stage = Stage::Outside;
}

}  // namespace brintle::shell::gtk
