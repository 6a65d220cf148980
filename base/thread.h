// A thread with a given name and stack size whose result is either its value
// or the notice that it ended in a fatal stop.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"

namespace brintle::base {

namespace detail {
struct ThreadStart {
    std::string name;
    std::function<void()> body;  // stores the result itself; FatalStop is caught outside
    bool stopped = false;
};
Result<pthread_t> spawn_raw(std::size_t stack_size, ThreadStart* start);
void join_raw(pthread_t thread);
}  // namespace detail

template <typename T>
class NamedThread {
public:
    // std::nullopt when the body ended in a fatal stop (its report is written).
    std::optional<T> join() && {
        detail::join_raw(m_thread);
        if (m_start->stopped) return std::nullopt;
        return std::move(*m_result);
    }

private:
    template <typename U, typename F>
    friend Result<NamedThread<U>> spawn_named(std::string name, std::size_t stack_size, F body);
    NamedThread() = default;
    pthread_t m_thread{};
    std::unique_ptr<std::optional<T>> m_result;
    std::unique_ptr<detail::ThreadStart> m_start;
};

// The full name is kept for reports; the OS name is cut to fit Linux's 15 bytes.
template <typename T, typename F>
Result<NamedThread<T>> spawn_named(std::string name, std::size_t stack_size, F body) {
    NamedThread<T> t;
    t.m_result = std::make_unique<std::optional<T>>();
    t.m_start = std::make_unique<detail::ThreadStart>();
    t.m_start->name = std::move(name);
    t.m_start->body = [out = t.m_result.get(), b = std::move(body)]() mutable { out->emplace(b()); };
    auto handle = detail::spawn_raw(stack_size, t.m_start.get());
    if (!handle) return std::unexpected(handle.error());
    t.m_thread = *handle;
    return t;
}

}  // namespace brintle::base
