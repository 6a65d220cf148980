// Process entry: the start sequence with the real pieces. Arguments and the
// environment are not read.
#include "base/entropy.h"
#include "shell/platform.h"
#include "shell/run.h"
#include "src/context_builder.h"
#include "src/startup.h"
#ifdef BRINTLE_TEST_HOOKS
#include "tests/e2e/table_probe.h"
#endif

int main(int, char**) {
    using namespace brintle;
    StartupParts parts{
        .entropy = base::system_entropy(),
        .build_context =
            [](shell::AssetTableRecord assets) { return build_context(std::move(assets), BRINTLE_APP_URL); },
        .run = [](shell::AppBuilder builder, shell::AppContext context) -> base::Result<void> {
            // Held in this local for the whole run, since shell::run is handed the pointee and not
            // the owner.
            auto platform = shell::make_platform();
            // Stays default-constructed unless the test hooks are compiled in.
            shell::RunWatch watch;
#ifdef BRINTLE_TEST_HOOKS
            watch = test::report_tables_on_signal;
#endif
            return shell::run(std::move(builder), std::move(context), *platform, std::move(watch));
        },
    };
    // An error returned by run becomes a fatal stop inside start, giving exit status 101 instead
    // of 0.
    return start(parts);
}
