// Runs the real start sequence with one piece swapped for a failing one,
// chosen by the first argument: ok, entropy, context, run, thread.
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/fatal.h"
#include "src/context_builder.h"
#include "tests/unit/test_app_url.h"
#include "src/startup.h"

namespace {

class FailingEntropy final : public brintle::base::EntropySource {
public:
    // Leaves the buffer untouched and reports failure on every call, whatever its size.
    brintle::base::Result<void> fill(std::span<uint8_t>) override {
        return brintle::base::fail(brintle::base::ErrorKind::Os, "entropy source unavailable (os error 38)");
    }
};

// The kernel gives the size in kB, so "VmSize:    5000 kB" becomes 5000 * 1024 = 5120000 bytes.
// stol skips the blanks after the 7-character label and stops before the unit. Without such a line
// the result is 0.
long vm_size_bytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:")) return std::stol(line.substr(7)) * 1024;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace brintle;
    std::string mode = argc > 1 ? argv[1] : "ok";
    FailingEntropy failing;

    auto build = [&](shell::AssetTableRecord assets) {
        if (mode == "context")
            base::fatal("called `Result::unwrap()` on an `Err` value",
                        base::Error(base::ErrorKind::UrlParse, "relative URL without a base"));
        // Reads the stack size and name from inside the thread that runs this callback, so the
        // printed line shows what that thread really got.
        size_t stack = 0;
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        // Linux thread names take at most 16 bytes with the terminator, which is the size
        // PR_GET_NAME needs.
        char os_name[16] = {};
        prctl(PR_GET_NAME, os_name);
        std::printf("context thread: stack=%zu os-name=%s name=%s\n", stack, os_name, base::thread_name().c_str());
        return build_context(std::move(assets), brintle::test::kTestAppUrl);
    };
    auto run = [&](shell::AppBuilder builder, shell::AppContext context) -> base::Result<void> {
        // On Linux the thread id equals the process id only on the main thread.
        std::printf("run: main-thread=%d key-length=%zu windows=%zu\n", gettid() == getpid() ? 1 : 0,
                    builder.invoke_key.size(), context.config.app.windows.size());
        if (mode == "run") return base::fail(base::ErrorKind::Window, "failed to create window");
        return {};
    };

    if (mode == "thread") {
        // Leave too little address space for an 8 MiB stack.
        rlimit limit{static_cast<rlim_t>(vm_size_bytes() + 4 * 1024 * 1024), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
    }
    std::fflush(stdout);
    // The cast gives both arms of the conditional one type. The other modes act inside build and
    // run or through the limit above.
    StartupParts parts{mode == "entropy" ? static_cast<base::EntropySource&>(failing) : base::system_entropy(), build,
                       run};
    int status = start(parts);
    std::fflush(stdout);
    return status;
}
