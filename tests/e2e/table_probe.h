// Compiled into the end-to-end build of the app only: on SIGUSR2 it writes
// one line to standard error with the sizes of the native side's per-call
// state, having handed the free heap pages back, so a long run can check
// that nothing is left behind and read a resident size that counts what is
// live, and the bytes the heap has handed out. Counts only: nothing a page
// sent or the key.
#pragma once

#include "shell/app.h"
#include "shell/run.h"

namespace brintle::test {

// "brintle-tables held=<scheme requests> listeners=<n> channel=<n> heap=<live bytes>"
void report_tables_on_signal(shell::ShellApp& app, bridge::Bridge& bridge);

}  // namespace brintle::test
