/*
 * Takes over drags on a web view and turns them into enter, over, leave and drop reports. The
 * constructor silences the drop targets already on the view and adds its own in the capture phase,
 * whose signals lead to entered, moved, left and dropped. The dragged paths arrive asynchronously:
 * entered starts the read, paths_read collects the result and finish_enter reports it. m_stage and
 * m_drop_waiting tell the later steps whether the paths are there yet. The view is held as a plain
 * pointer and must outlive this object.
 */
#include "shell/gtk/drop_capture.h"

#include "shell/gtk/trampoline.h"

namespace brintle::shell::gtk {

namespace {

// Blocks every handler connected to the drag signals of `target`.
std::vector<SignalBlock> block_drag_handlers(GObject* target) {
    std::vector<SignalBlock> blocked;
    for (const char* name : {"accept", "drag-enter", "drag-motion", "drag-leave", "drop"}) {
        // A name that the target's type does not define looks up as 0 and is skipped.
        guint signal = g_signal_lookup(name, G_OBJECT_TYPE(target));
        if (!signal) continue;
        // Each handler found is blocked at once, so the search for unblocked ones moves on to the
        // next and ends when none is left. Without the UNBLOCKED match it would find the same
        // handler forever.
        while (gulong id = g_signal_handler_find(
                   target, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED), signal, 0,
                   nullptr, nullptr, nullptr))
            blocked.emplace_back(target, id);
    }
    return blocked;
}

}  // namespace

DropCapture::DropCapture(WebKitWebView* view, Report report) : m_view(view), m_report(std::move(report)) {
    // The engine's own drop targets hear nothing of any drag: they refuse it,
    // and their handlers wait, since a target that refused is still told
    // when the pointer leaves.
    auto controllers = GPtr<GListModel>::adopt(gtk_widget_observe_controllers(GTK_WIDGET(view)));
    for (guint i = 0; i < g_list_model_get_n_items(controllers.get()); ++i) {
        auto controller = GPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(controllers.get(), i)));
        if (GTK_IS_DROP_TARGET_ASYNC(controller.get()) || GTK_IS_DROP_TARGET(controller.get())) {
            // Blocking comes before connecting the refusal; the other way round, the search would
            // find the refusal's "accept" handler and block it too.
            EngineTarget engine{block_drag_handlers(controller.get()), {}};
            engine.refusal = connect(controller.get(), "accept", [](GObject*, GdkDrop*) -> gboolean { return FALSE; });
            m_engine_targets.push_back(std::move(engine));
        }
    }

    m_target = gtk_drop_target_async_new(nullptr, GDK_ACTION_COPY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(m_target), GTK_PHASE_CAPTURE);
    // Accepts whatever the drag carries, so one without files is taken as well and reported with
    // no paths.
    m_signals.push_back(connect(m_target, "accept", [](GtkDropTargetAsync*, GdkDrop*) -> gboolean { return TRUE; }));
    m_signals.push_back(connect(m_target, "drag-enter", [this](GtkDropTargetAsync*, GdkDrop* drop, double x, double y) {
        return entered(drop, x, y);
    }));
    m_signals.push_back(connect(m_target, "drag-motion",
                                [this](GtkDropTargetAsync*, GdkDrop*, double x, double y) { return moved(x, y); }));
    m_signals.push_back(connect(m_target, "drag-leave", [this](GtkDropTargetAsync*, GdkDrop*) { left(); }));
    m_signals.push_back(connect(m_target, "drop", [this](GtkDropTargetAsync*, GdkDrop* drop, double x, double y) {
        return dropped(drop, x, y);
    }));
    // The view takes over the reference from gtk_drop_target_async_new, so m_target is a plain
    // pointer that is not unreferenced here.
    gtk_widget_add_controller(GTK_WIDGET(view), GTK_EVENT_CONTROLLER(m_target));
}

DropCapture::~DropCapture() {
    // The read's callback can still run after this object is gone; the cancelled error makes
    // paths_read return before it uses its data pointer.
    if (m_reading) g_cancellable_cancel(m_reading.get());
    m_engine_targets.clear();
    // Disconnected before the removal, so nothing the removal emits can call back into this
    // object.
    m_signals.clear();
    gtk_widget_remove_controller(GTK_WIDGET(m_view), GTK_EVENT_CONTROLLER(m_target));
}

GdkDragAction DropCapture::entered(GdkDrop* drop, double x, double y) {
    reset();
    m_drop = GPtr<GdkDrop>::ref(drop);
    m_position = {x, y};
    // Set before either path below, since finish_enter does nothing in another stage.
    m_stage = Stage::Reading;
    if (!gdk_content_formats_contain_gtype(gdk_drop_get_formats(drop), GDK_TYPE_FILE_LIST)) {
        finish_enter({});
        return GDK_ACTION_COPY;
    }
    m_reading = GPtr<GCancellable>::adopt(g_cancellable_new());
    gdk_drop_read_value_async(drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, m_reading.get(), paths_read, this);
    return GDK_ACTION_COPY;
}

// A read that fails for another reason than cancelling, or yields another type, still ends in
// finish_enter with no paths, so a waiting drop is not left hanging.
void DropCapture::paths_read(GObject* source, GAsyncResult* result, gpointer data) {
    guard_callback(0, [&] {
        GErrorOut error;
        const GValue* value = gdk_drop_read_value_finish(GDK_DROP(source), result, error.out());
        std::vector<std::string> paths;
        if (error) {
            // Cancelled: the drag has moved on, or this object is gone.
            if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return 0;
        } else if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
            auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
            // The list nodes are ours to free but the files belong to the GdkFileList, hence
            // GSListPtr, which frees the nodes alone.
            GSListPtr files(list ? gdk_file_list_get_files(list) : nullptr);
            for (GSList* f = files.get(); f; f = f->next) {
                // Only files with a place in the file system have a path to report.
                if (GCharPtr path{g_file_get_path(G_FILE(f->data))}) paths.emplace_back(path.get());
            }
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

// While the paths are being read the position is stored but not reported. A drag that enters at
// (10, 10) and reaches (40, 25) before they arrive gives one DragEnter at (40, 25).
GdkDragAction DropCapture::moved(double x, double y) {
    m_position = {x, y};
    if (m_stage == Stage::Inside) m_report(change::DragOver{m_position});
    return GDK_ACTION_COPY;
}

void DropCapture::left() {
    // A drop waiting for its paths still finishes when they arrive.
    if (m_drop_waiting) return;
    // A leave is reported only if the enter was: one that comes during the read, or after the
    // drop, just clears the state.
    bool inside = m_stage == Stage::Inside;
    reset();
    if (inside) m_report(change::DragLeave{});
}

gboolean DropCapture::dropped(GdkDrop* drop, double x, double y) {
    m_position = {x, y};
    if (!m_drop) m_drop = GPtr<GdkDrop>::ref(drop);
    if (m_stage == Stage::Reading) {
        // The paths are still on their way; the drop is reported with them.
        m_drop_waiting = true;
        // TRUE tells GTK the drop is being handled; finish_drop ends it later.
        return TRUE;
    }
    finish_drop();
    return TRUE;
}

// Runs once the paths are settled, since gdk_drop_finish tells the source that the transfer is
// over.
void DropCapture::finish_drop() {
    m_drop_waiting = false;
    m_stage = Stage::Dropped;
    m_report(change::DragDrop{m_paths, m_position});
    if (m_drop) gdk_drop_finish(m_drop.get(), GDK_ACTION_COPY);
}

void DropCapture::reset() {
    // Without the cancel, a slow read from the previous drag could deliver its paths while the
    // next one is in Reading.
    if (m_reading) g_cancellable_cancel(m_reading.get());
    m_reading = {};
    m_drop = {};
    m_paths.clear();
    m_drop_waiting = false;
    m_stage = Stage::Outside;
}

}  // namespace brintle::shell::gtk
