#include "base/process.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "base/fatal.h"

namespace brintle::base {

namespace {

constexpr std::array kStopSignals = {SIGTERM, SIGINT, SIGHUP};

struct FatalSignal {
    int number;
    const char* name;
};
constexpr std::array<FatalSignal, 6> kFatalSignals = {{{SIGSEGV, "SIGSEGV"},
                                                       {SIGBUS, "SIGBUS"},
                                                       {SIGILL, "SIGILL"},
                                                       {SIGFPE, "SIGFPE"},
                                                       {SIGABRT, "SIGABRT"},
                                                       {SIGTRAP, "SIGTRAP"}}};

// Written before any handler can run: a handler may only pick and write.
// Each signal's report as the main thread's and as another thread's.
std::array<std::array<std::string, 2>, kFatalSignals.size()> g_signal_reports;
pthread_t g_main_thread;
std::string g_deadline_report;

void write_raw(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(report_fd(), p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void on_fatal_signal(int sig) {
    for (size_t i = 0; i < kFatalSignals.size(); ++i)
        if (kFatalSignals[i].number == sig) write_raw(g_signal_reports[i][::pthread_self() == g_main_thread ? 0 : 1]);
    ::_exit(kFatalExitStatus);
}

volatile std::sig_atomic_t g_held[3];

void on_stop_signal(int sig) {
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        if (kStopSignals[i] == sig) g_held[i] = 1;
}

void on_start_deadline(int) {
    write_raw(g_deadline_report);
    ::_exit(kFatalExitStatus);
}

}  // namespace

void open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is the one just found closed.
        int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            ::dup2(null_fd, fd);
            ::close(null_fd);
        }
    }
}

void hold_stop_signals() {
    for (int sig : kStopSignals) {
        struct sigaction sa{};
        sa.sa_handler = on_stop_signal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        ::sigaction(sig, &sa, nullptr);
    }
}

void pass_on_stop_signals() {
    for (size_t i = 0; i < kStopSignals.size(); ++i)
        if (g_held[i]) {
            g_held[i] = 0;
            ::raise(kStopSignals[i]);
        }
}

void report_fatal_signals() {
    // Called on the main thread, named as reports show it.
    g_main_thread = ::pthread_self();
    // The main thread's own stack may be what ran out.
    static std::array<char, 64 * 1024> alt_stack;
    stack_t ss{};
    ss.ss_sp = alt_stack.data();
    ss.ss_size = alt_stack.size();
    ::sigaltstack(&ss, nullptr);
    for (size_t i = 0; i < kFatalSignals.size(); ++i) {
        const auto& [number, name] = kFatalSignals[i];
        std::string where = std::string("signal ") + name;
        std::string message =
            std::string("the process received the fatal signal ") + name + " (" + ::strsignal(number) + ")";
        g_signal_reports[i][0] = fatal_report(where, message);
        std::string other = fatal_report(where, message);
        other.replace(other.find('\''), thread_name().size() + 2, "'<unnamed>'");
        g_signal_reports[i][1] = other;
        struct sigaction sa{};
        sa.sa_handler = on_fatal_signal;
        sa.sa_flags = SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(number, &sa, nullptr);
    }
}

void arm_start_deadline(unsigned seconds, std::string_view waiting) {
    g_deadline_report = fatal_report(
        "start-up", "the launch did not finish within " + std::to_string(seconds) + " s: " + std::string(waiting));
    struct sigaction sa{};
    sa.sa_handler = on_start_deadline;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGALRM, &sa, nullptr);
    ::alarm(seconds);
}

void finish_start() { ::alarm(0); }

}  // namespace brintle::base
