/*
 * Fills a caller's buffer with random bytes from the kernel, asking again until it is full because
 * one getrandom call may deliver fewer bytes than requested. An empty buffer succeeds without a
 * system call.
 */
#include "base/entropy.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brintle::base {

namespace {
class SystemEntropy final : public EntropySource {
public:
    Result<void> fill(std::span<uint8_t> out) override {
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                // Saved first, since the calls that build the message may change errno.
                int e = errno;
                return fail(base::ErrorKind::Os,
                            std::string(std::strerror(e)) + " (os error " + std::to_string(e) + ")");
            }
            done += static_cast<size_t>(n);
        }
        return {};
    }
};
}  // namespace

EntropySource& system_entropy() {
    static SystemEntropy source;
    return source;
}

}  // namespace brintle::base
