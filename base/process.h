// What the process sets up before anything else runs, so that a machine that
// misbehaves at launch still gets a fatal stop (a report and status 101)
// rather than a silent death or a hang.
#pragma once

#include <string_view>

namespace brintle::base {

// Standard input, output and error that a launcher closed are opened on the
// null device, so that the first sockets and files do not take their numbers
// and receive what is written to them.
void open_standard_descriptors();

// SIGTERM, SIGINT and SIGHUP are held until the platform handles them: a
// stop request at launch then ends the process as one later would. Held by
// a handler that notes them (a library may have started a thread before the
// program, so blocking them on the main thread would not do);
// pass_on_stop_signals() raises the noted ones again once the platform's
// own handlers are in place.
void hold_stop_signals();
void pass_on_stop_signals();

// A fatal signal (a fault, an abort, a trap) writes a report where reports
// go and ends the process with status 101. Installed first, so that handlers
// installed later by libraries pass on to it what is not theirs.
void report_fatal_signals();

// A launch that has not finished `seconds` after this call (a display or a
// bus that never answers) ends the process with a report naming `waiting`
// and status 101. finish_start() disarms it; nothing runs afterwards.
void arm_start_deadline(unsigned seconds, std::string_view waiting);
void finish_start();

}  // namespace brintle::base
