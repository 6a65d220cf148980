// An owning holder for a GObject: ref on copy, unref on destruction.
#pragma once

#include <glib-object.h>

#include <utility>

namespace brintle::shell::gtk {

template <typename T>
class GPtr {
public:
    GPtr() = default;
    // Takes over a reference the caller owns (a "transfer full" return).
    static GPtr adopt(T* p) {
        GPtr g;
        g.m_ptr = p;
        return g;
    }
    // Adds a reference of its own.
    static GPtr ref(T* p) {
        if (p) g_object_ref(p);
        return adopt(p);
    }
    GPtr(const GPtr& o) : m_ptr(o.m_ptr) {
        if (m_ptr) g_object_ref(m_ptr);
    }
    GPtr(GPtr&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
    GPtr& operator=(GPtr o) noexcept {
        std::swap(m_ptr, o.m_ptr);
        return *this;
    }
    ~GPtr() {
        if (m_ptr) g_object_unref(m_ptr);
    }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

private:
    T* m_ptr = nullptr;
};

// Disconnects a signal handler when its owner goes.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {}
    SignalConnection(SignalConnection&& o) noexcept
        : m_instance(std::exchange(o.m_instance, nullptr)), m_id(std::exchange(o.m_id, 0)) {}
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        disconnect();
        m_instance = std::exchange(o.m_instance, nullptr);
        m_id = std::exchange(o.m_id, 0);
        return *this;
    }
    ~SignalConnection() { disconnect(); }
    void disconnect() {
        if (m_instance && m_id && g_signal_handler_is_connected(m_instance, m_id))
            g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
        m_id = 0;
    }

private:
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

}  // namespace brintle::shell::gtk
