#include "shell/data_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

namespace brintle::shell {

namespace {

base::Result<void> make_folder(const std::string& path, const char* what) {
    // Each missing parent in turn, as mkdir -p.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return base::fail(base::ErrorKind::Os,
                              std::string("cannot make the ") + what + " folder " + path + ": " + std::strerror(errno));
        if (slash == std::string::npos) break;
    }
    struct stat st{};
    int err = ::stat(path.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (err != 0)
        return base::fail(base::ErrorKind::Os,
                          std::string("cannot make the ") + what + " folder " + path + ": " + std::strerror(err));
    return {};
}

std::string kib(std::uint64_t bytes) { return std::to_string(bytes / 1024) + " KiB"; }

}  // namespace

base::Result<void> prepare_store_folders(const WebsiteDataStore& store) {
    if (store.kind != WebsiteDataStore::Kind::Persistent) return {};
    if (auto r = make_folder(store.data_dir, "website-data"); !r) return r;
    if (auto r = make_folder(store.cache_dir, "cache"); !r) return r;
    if (::faccessat(AT_FDCWD, store.data_dir.c_str(), W_OK, AT_EACCESS) != 0)
        return base::fail(base::ErrorKind::Os, "the website-data folder " + store.data_dir + " cannot be written (" +
                                                   std::strerror(errno) + "): cookies and storage could not be kept");
    struct statvfs fs{};
    if (::statvfs(store.data_dir.c_str(), &fs) != 0)
        return base::fail(base::ErrorKind::Os,
                          "cannot read the free space of " + store.data_dir + ": " + std::strerror(errno));
    std::uint64_t free_bytes = std::uint64_t{fs.f_bavail} * fs.f_frsize;
    if (free_bytes < kStoreOpenSpace)
        return base::fail(base::ErrorKind::Os, "the disk that holds the website-data folder " + store.data_dir +
                                                   " is full (" + kib(free_bytes) + " free, " + kib(kStoreOpenSpace) +
                                                   " needed to open the stored data without losing it)");
    return {};
}

base::Result<bool> lock_store_folder(const std::string& data_dir) {
    // Held until the process ends; not passed on to helper processes.
    static std::map<std::string, int> held;
    if (held.contains(data_dir)) return true;
    int fd = ::open(data_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return base::fail(base::ErrorKind::Os,
                          "cannot open the website-data folder " + data_dir + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK) return false;
        return base::fail(base::ErrorKind::Os,
                          "cannot lock the website-data folder " + data_dir + ": " + std::strerror(err));
    }
    held.emplace(data_dir, fd);
    return true;
}

}  // namespace brintle::shell
