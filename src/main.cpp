// Process entry: the start sequence with the real pieces. Arguments and the
// environment are not read.
#include "base/entropy.h"
#include "base/fatal.h"
#include "base/process.h"
#include "config/app_dirs.h"
#include "shell/platform.h"
#include "shell/run.h"
#include "src/context_builder.h"
#include "src/startup.h"
#ifdef BRINTLE_TEST_HOOKS
#include "tests/e2e/table_probe.h"
#endif

namespace {
// The longest a launch may take to show its window. A normal one takes
// about 1 s, under 3 s on a loaded machine.
constexpr unsigned kStartDeadlineSeconds = 20;
}  // namespace

int main(int, char**) {
    using namespace brintle;
    // Before anything can open a descriptor, fault, or be asked to stop.
    base::open_standard_descriptors();
    base::hold_stop_signals();
    base::set_thread_name("main");
    base::report_fatal_signals();
    config::normalize_xdg_environment();
    base::arm_start_deadline(kStartDeadlineSeconds, "the display or the D-Bus session bus does not answer");
    StartupParts parts{
        .entropy = base::system_entropy(),
        .build_context =
            [](shell::AssetTableRecord assets) { return build_context(std::move(assets), BRINTLE_APP_URL); },
        .run = [](shell::AppBuilder builder, shell::AppContext context) -> base::Result<void> {
            auto platform = shell::make_platform();
            shell::RunWatch watch;
#ifdef BRINTLE_TEST_HOOKS
            watch = test::report_tables_on_signal;
#endif
            return shell::run(std::move(builder), std::move(context), *platform, std::move(watch));
        },
    };
    return start(parts);
}
