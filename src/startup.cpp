#include "src/startup.h"

#include <unistd.h>

#include "base/fatal.h"
#include "base/thread.h"

namespace brintle {

namespace {
void start_sequence(const StartupParts& parts) {
    // The builder comes first: it draws the invoke key.
    shell::AppBuilder builder = base::unwrap(shell::create_default_builder(parts.entropy));

    // The context is built on its own thread with a large stack.
    auto thread = base::spawn_named<shell::AppContext>(
        kContextThreadName, kContextStackSize,
        [build = parts.build_context, assets = shell::AssetTableRecord{}]() mutable {
            return build(std::move(assets));
        });
    if (!thread) base::fatal("unable to create thread with 8MiB stack", thread.error());

    // Waits for the context; a failed context thread ends the process here.
    std::optional<shell::AppContext> context = std::move(*thread).join();
    if (!context) {
        base::write_report_line("the generated Brintle `Context` panicked during creation");
        // No unwinding: the builder is deliberately left as it is.
        ::_exit(base::kFatalExitStatus);
    }

    // Builder and context move into the run operation, which keeps the main thread.
    auto result = parts.run(std::move(builder), std::move(*context));
    if (!result) base::fatal("error while running Brintle desktop", result.error());
}
}  // namespace

int start(const StartupParts& parts) {
    base::set_thread_name("main");
    try {
        start_sequence(parts);
    } catch (const base::FatalStop&) {
        return base::kFatalExitStatus;
    }
    return 0;
}

}  // namespace brintle
