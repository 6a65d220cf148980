// Fatal stops: an error the program does not handle. The report goes to standard
// error at once, then the stop unwinds to the boundary of its thread, where the
// thread's owner decides what happens (exit status 101 on the main thread).
#pragma once

#include <exception>
#include <source_location>
#include <string>
#include <string_view>

#include "base/error.h"

namespace brintle::base {

inline constexpr int kFatalExitStatus = 101;

// Thrown by fatal(); carries nothing because the report is already written.
struct FatalStop final : std::exception {
    const char* what() const noexcept override { return "fatal stop"; }
};

// The full name of the calling thread as reports show it ("main" for the main
// thread). Kept here because the OS name is cut to 15 bytes on Linux.
void set_thread_name(std::string name);
const std::string& thread_name();

// Where reports go: standard error unless the platform has moved it aside
// (toolkit chatter goes to the null device; reports must still be seen).
void set_report_fd(int fd);
int report_fd();
// Writes one diagnostic line (with its line feed) where reports go.
void write_report_line(std::string_view line);

// The report of a fatal stop at `where` ("file:line:column", or what stopped
// the process), in the one form every report has.
std::string fatal_report(std::string_view where, std::string_view message);

// For what cannot unwind (a C callback of a library that is about to end the
// process itself): writes the report and ends the process with status 101.
[[noreturn]] void stop_process(std::string_view where, std::string_view message);

// Writes the report and throws FatalStop.
[[noreturn]] void fatal(std::string_view message, std::source_location where = std::source_location::current());
// For a message that carries an error: "message: <diagnostic>".
[[noreturn]] void fatal(std::string_view message, const Error& error,
                        std::source_location where = std::source_location::current());

// The value or a fatal stop with the unwrap message.
template <typename T>
T unwrap(Result<T>&& r, std::source_location where = std::source_location::current()) {
    if (!r) fatal("called `Result::unwrap()` on an `Err` value", r.error(), where);
    if constexpr (!std::is_void_v<T>) return std::move(*r);
}

}  // namespace brintle::base
