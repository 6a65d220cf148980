#include "base/fatal.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace brintle::base {

namespace {
thread_local std::string t_name;
std::atomic<int> g_report_fd{STDERR_FILENO};

void write_all(std::string_view s) {
    // One write per report so that reports from two threads do not interleave.
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(g_report_fd.load(), p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}
}  // namespace

void set_report_fd(int fd) { g_report_fd = fd; }

int report_fd() { return g_report_fd.load(); }

void write_report_line(std::string_view line) { write_all(std::string(line) + "\n"); }

void set_thread_name(std::string name) { t_name = std::move(name); }

const std::string& thread_name() {
    static const std::string unnamed = "<unnamed>";
    return t_name.empty() ? unnamed : t_name;
}

std::string fatal_report(std::string_view where, std::string_view message) {
    std::string report = "thread '" + thread_name() + "' stopped fatally at ";
    report += where;
    report += ":\n";
    report += message;
    report += "\nnote: run the program under a debugger (gdb -ex run) to get a backtrace\n";
    return report;
}

void fatal(std::string_view message, std::source_location where) {
    write_all(fatal_report(
        std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column()),
        message));
    throw FatalStop{};
}

void stop_process(std::string_view where, std::string_view message) {
    write_all(fatal_report(where, message));
    ::_exit(kFatalExitStatus);
}

void fatal(std::string_view message, const Error& error, std::source_location where) {
    std::string m(message);
    m += ": ";
    m += error.diagnostic();
    fatal(m, where);
}

}  // namespace brintle::base
