// File helpers that the netsdk, systemd, sdk and sdutils stand-ins share.
#ifndef KOVADEV_STANDIN_FILES_H
#define KOVADEV_STANDIN_FILES_H

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kovacore_dev.h"

namespace kovadev {

// An exclusive flock on a descriptor of its own, so threads exclude each other too. The
// lock file is never a link: opening one with O_CREAT would make a file where it points.
class ExclusiveFileLock {
  public:
    ExclusiveFileLock(const char *path, mode_t mode) noexcept {
        fd_ = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd_ < 0) {
            return;
        }
        int result;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ExclusiveFileLock(const ExclusiveFileLock &) = delete;
    ExclusiveFileLock &operator=(const ExclusiveFileLock &) = delete;
    ~ExclusiveFileLock() {
        if (fd_ >= 0) {
            ::close(fd_); // closing the descriptor drops the flock
        }
    }
    bool held() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

// A small file read whole: open, fstat for the size, one read, close (stdio would
// add a second fstat and a read that only finds the end). Something other than a
// regular file is a failure (EINVAL); O_NONBLOCK keeps a FIFO from hanging the open.
enum class SmallFileRead { kRead, kMissing, kFailed };

inline SmallFileRead readSmallFile(const std::string &path, std::string &content) {
    content.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return errno == ENOENT ? SmallFileRead::kMissing : SmallFileRead::kFailed;
    }
    struct stat info;
    bool read = ::fstat(fd, &info) == 0;
    if (read && !S_ISREG(info.st_mode)) {
        errno = EINVAL;
        read = false;
    }
    if (read) {
        content.resize(static_cast<size_t>(info.st_size));
        size_t filled = 0;
        // One read in practice; more only if the kernel hands out less than asked.
        while (filled < content.size()) {
            ssize_t got = ::read(fd, &content[filled], content.size() - filled);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                read = false;
                break;
            }
            if (got == 0) {
                break; // shrank since the fstat
            }
            filled += static_cast<size_t>(got);
        }
        content.resize(filled);
    }
    int saved = errno;
    ::close(fd);
    errno = saved;
    return read ? SmallFileRead::kRead : SmallFileRead::kFailed;
}

// The lines of a text without their newlines; a last line without one counts too.
inline std::vector<std::string> linesOf(const std::string &content) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < content.size();) {
        size_t newline = content.find('\n', start);
        size_t end = newline == std::string::npos ? content.size() : newline;
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// A fixed path under the sandbox root (or as it is without one).
inline bool resolvePath(const std::string &fixedPath, std::string &resolved) {
    char buffer[PATH_MAX];
    if (KORECDevResolvePath(fixedPath.c_str(), buffer, sizeof buffer) != 0) {
        return false;
    }
    resolved = buffer;
    return true;
}

// mkdir -p, after one stat for the usual case of a folder already there.
inline bool makeFolders(const std::string &folder, mode_t mode) {
    struct stat existing;
    if (::stat(folder.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        return true;
    }
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        std::string prefix = folder.substr(0, slash);
        if (::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

} // namespace kovadev

#endif
