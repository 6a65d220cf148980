// Drags over the web view while drag and drop is on: the window takes every
// drag as a copy, the engine never sees it, and each step is reported as a
// window change with the dragged paths and the pointer position.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/gtk/gobject_ptr.h"
#include "shell/window_event.h"

namespace brintle::shell::gtk {

class DropCapture {
public:
    using Report = std::function<void(const WindowChange&)>;
    DropCapture(WebKitWebView* view, Report report);
    ~DropCapture();
    DropCapture(const DropCapture&) = delete;
    DropCapture& operator=(const DropCapture&) = delete;

private:
    enum class Stage { Outside, Reading, Inside, Dropped };

    GdkDragAction entered(GdkDrop* drop, double x, double y);
    GdkDragAction moved(double x, double y);
    void left();
    gboolean dropped(GdkDrop* drop, double x, double y);
    static void paths_read(GObject* source, GAsyncResult* result, gpointer self);
    void finish_enter(std::vector<std::string> paths);
    void finish_drop();
    void reset();

    WebKitWebView* m_view;
    Report m_report;
    GtkDropTargetAsync* m_target = nullptr;
    // The engine's drop targets: their handlers kept waiting, and our refusal
    // (gone before they wake).
    struct EngineTarget {
        std::vector<SignalBlock> blocked;
        SignalConnection refusal;
    };
    std::vector<EngineTarget> m_engine_targets;
    std::vector<SignalConnection> m_signals;  // on m_target
    Stage m_stage = Stage::Outside;
    GPtr<GdkDrop> m_drop;
    GPtr<GCancellable> m_reading;
    std::vector<std::string> m_paths;
    change::Position m_position;
    bool m_drop_waiting = false;
};

}  // namespace brintle::shell::gtk
