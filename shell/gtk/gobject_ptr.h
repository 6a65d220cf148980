// Owners for GLib resources: GObjects (ref on copy, unref on destruction),
// weak references, other GLib allocations (freed by their own function),
// signal connections (disconnected when their owner goes) and main-loop
// sources (removed when their owner goes).
#pragma once

#include <glib-object.h>

#include <memory>
#include <type_traits>
#include <utility>

#include "shell/gtk/trampoline.h"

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

// A reference that does not keep the object alive: empty once it is gone.
template <typename T>
class GWeak {
public:
    GWeak() { g_weak_ref_init(&m_ref, nullptr); }
    GWeak(GWeak&& o) noexcept : GWeak() { *this = std::move(o); }
    GWeak& operator=(GWeak&& o) noexcept {
        if (this != &o) {
            set(o.get().get());
            o.set(nullptr);
        }
        return *this;
    }
    ~GWeak() { g_weak_ref_clear(&m_ref); }
    void set(T* p) { g_weak_ref_set(&m_ref, p); }
    GPtr<T> get() const { return GPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(&m_ref))); }

private:
    mutable GWeakRef m_ref;
};

// A GLib allocation freed by `Free`: GUnique<GError, g_error_free>.
template <auto Free>
struct GFree {
    template <typename T>
    void operator()(T* p) const {
        Free(p);
    }
};
template <typename T, auto Free>
using GUnique = std::unique_ptr<T, GFree<Free>>;

using GCharPtr = GUnique<gchar, g_free>;
using GErrorPtr = GUnique<GError, g_error_free>;
using GBytesPtr = GUnique<GBytes, g_bytes_unref>;
using GUriPtr = GUnique<GUri, g_uri_unref>;
using GListPtr = GUnique<GList, g_list_free>;
using GSListPtr = GUnique<GSList, g_slist_free>;
using GVariantPtr = GUnique<GVariant, g_variant_unref>;

// An out-parameter GError that owns what it is given.
class GErrorOut {
public:
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    ~GErrorOut() { g_clear_error(&m_error); }

private:
    GError* m_error = nullptr;
};

// Disconnects a signal handler when its owner goes, or not at all once the
// instance is gone (it holds only a weak reference).
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_id(id) { g_weak_ref_init(&m_instance, instance); }
    SignalConnection(SignalConnection&& o) noexcept { take(o); }
    SignalConnection& operator=(SignalConnection&& o) noexcept {
        if (this != &o) {
            disconnect();
            take(o);
        }
        return *this;
    }
    ~SignalConnection() { disconnect(); }
    void disconnect() {
        if (m_id == 0) return;
        if (gpointer instance = g_weak_ref_get(&m_instance)) {
            if (g_signal_handler_is_connected(instance, m_id)) g_signal_handler_disconnect(instance, m_id);
            g_object_unref(instance);
        }
        g_weak_ref_clear(&m_instance);
        m_id = 0;
    }
    // The handler stays for the instance's whole life.
    void keep_for_life() {
        if (m_id != 0) g_weak_ref_clear(&m_instance);
        m_id = 0;
    }

private:
    void take(SignalConnection& o) {
        m_id = std::exchange(o.m_id, 0);
        if (m_id == 0) return;
        gpointer instance = g_weak_ref_get(&o.m_instance);
        g_weak_ref_init(&m_instance, instance);
        if (instance) g_object_unref(instance);
        g_weak_ref_clear(&o.m_instance);
    }

    GWeakRef m_instance{};
    gulong m_id = 0;
};

// Keeps a handler that someone else connected blocked until its owner goes.
class SignalBlock {
public:
    SignalBlock(GObject* instance, gulong id) : m_id(id) {
        m_instance.set(instance);
        g_signal_handler_block(instance, id);
    }
    SignalBlock(SignalBlock&& o) noexcept : m_instance(std::move(o.m_instance)), m_id(std::exchange(o.m_id, 0)) {}
    SignalBlock& operator=(SignalBlock&&) = delete;
    ~SignalBlock() {
        GPtr<GObject> instance = m_instance.get();
        if (m_id && instance && g_signal_handler_is_connected(instance.get(), m_id))
            g_signal_handler_unblock(instance.get(), m_id);
    }

private:
    GWeak<GObject> m_instance;
    gulong m_id = 0;
};

namespace detail {

template <typename F>
struct Handler : Handler<decltype(&F::operator())> {};
template <typename C, typename R, typename... A>
struct Handler<R (C::*)(A...) const> {
    using Result = R;
    template <typename F>
    static R thunk(A... args, gpointer data) {
        auto& handler = *static_cast<F*>(data);
        if constexpr (std::is_void_v<R>)
            guard_callback(0, [&] { return handler(args...), 0; });
        else
            return guard_callback(R{}, [&] { return handler(args...); });
    }
};

}  // namespace detail

// Connects `handler` to `signal` of `instance`. The handler takes the
// signal's arguments (the instance first, no user data) and runs behind
// guard_callback; it lives until the returned connection goes.
template <typename F>
[[nodiscard]] SignalConnection connect(gpointer instance, const char* signal, F handler) {
    using Fn = std::decay_t<F>;
    auto* owned = new Fn(std::move(handler));
    gulong id = g_signal_connect_data(
        instance, signal, G_CALLBACK((&detail::Handler<Fn>::template thunk<Fn>)), owned,
        +[](gpointer data, GClosure*) { delete static_cast<Fn*>(data); }, GConnectFlags{});
    return SignalConnection(instance, id);
}

// A source attached to the main context, destroyed when its owner goes (a
// no-op once it has run out, unlike removing a spent source by its id).
class ScopedSource {
public:
    ScopedSource() = default;
    explicit ScopedSource(GSource* adopted) : m_source(adopted) {}
    ScopedSource(ScopedSource&& o) noexcept : m_source(std::exchange(o.m_source, nullptr)) {}
    ScopedSource& operator=(ScopedSource&& o) noexcept {
        if (this != &o) {
            reset();
            m_source = std::exchange(o.m_source, nullptr);
        }
        return *this;
    }
    ~ScopedSource() { reset(); }
    void reset() {
        if (GSource* source = std::exchange(m_source, nullptr)) {
            g_source_destroy(source);
            g_source_unref(source);
        }
    }
    explicit operator bool() const { return m_source != nullptr; }

private:
    GSource* m_source = nullptr;
};

// Attaches `source` (a new one, taken over) to the default main context with
// `handler`, which returns G_SOURCE_CONTINUE or G_SOURCE_REMOVE and runs
// behind guard_callback. The handler may reset its own source.
template <typename F>
[[nodiscard]] ScopedSource attach(GSource* source, F handler) {
    using Fn = std::decay_t<F>;
    g_source_set_callback(
        source,
        +[](gpointer data) -> gboolean {
            return guard_callback(gboolean{G_SOURCE_REMOVE}, [&] { return gboolean{(*static_cast<Fn*>(data))()}; });
        },
        new Fn(std::move(handler)), +[](gpointer data) { delete static_cast<Fn*>(data); });
    g_source_attach(source, nullptr);
    return ScopedSource(source);
}

// Runs `handler` once the loop has nothing of higher priority to do.
template <typename F>
[[nodiscard]] ScopedSource add_idle(F handler) {
    return attach(g_idle_source_new(), std::move(handler));
}

}  // namespace brintle::shell::gtk
