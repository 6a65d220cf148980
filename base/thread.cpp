/*
 * Starts and joins the POSIX threads behind NamedThread. The new thread names itself, runs the
 * body and records a fatal stop in the shared ThreadStart, which must outlive the thread and whose
 * flag is to be read after the join.
 */
#include "base/thread.h"

#include <cstring>

#include "base/fatal.h"

namespace brintle::base::detail {

namespace {
void* thread_main(void* arg) {
    auto* start = static_cast<ThreadStart*>(arg);
    set_thread_name(start->name);
    // A longer name would make the call below fail and set nothing.
    std::string os_name = start->name.substr(0, 15);
    pthread_setname_np(pthread_self(), os_name.c_str());
    try {
        start->body();
    } catch (const FatalStop&) {
        start->stopped = true;
    }
    return nullptr;
}

Error os_error(int e) {
    return Error(base::ErrorKind::Os, std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
}
}  // namespace

Result<pthread_t> spawn_raw(std::size_t stack_size, ThreadStart* start) {
    pthread_attr_t attr;
    if (int e = pthread_attr_init(&attr); e != 0) return std::unexpected(os_error(e));
    // These functions return their error code and leave errno out of it.
    int e = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread{};
    if (e == 0) e = pthread_create(&thread, &attr, thread_main, start);
    pthread_attr_destroy(&attr);
    if (e != 0) return std::unexpected(os_error(e));
    return thread;
}

void join_raw(pthread_t thread) { pthread_join(thread, nullptr); }

}  // namespace brintle::base::detail
