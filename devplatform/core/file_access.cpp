// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "file_access.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "exclusive_lock.h"
#include "fault_injection.h"
#include "last_error.h"
#include "unique_fd.h"

namespace kovacore {
namespace {

using kovadev::lockExclusive;
using kovadev::ReadOutcome;
using kovadev::UniqueFd;

constexpr mode_t kNewFileMode = 0644;
constexpr mode_t kPermissionBits = 07777;
// mkostemp's "XXXXXX": six letters or digits.
constexpr size_t kTemporarySuffixLength = 6;

bool readAll(int fd, unsigned long long size, std::string &bytes) {
    if (faultInjectedAt(KORECDEV_FAULT_READ)) {
        return false;
    }
    return kovadev::readOpenFile(fd, size, bytes);
}

bool writeAll(int fd, const std::string &bytes) {
    if (faultInjectedAt(KORECDEV_FAULT_WRITE)) {
        return false;
    }
    size_t written = 0;
    while (written < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put < 0) {
            return false;
        }
        written += static_cast<size_t>(put);
    }
    return true;
}

std::string folderOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool syncFolder(const std::string &folder) {
    if (faultInjectedAt(KORECDEV_FAULT_FOLDER_SYNC)) {
        return false;
    }
    UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folderFd.valid() && ::fsync(folderFd.get()) == 0;
}

// A temporary file beside the target; removed when the scope ends unless committed.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string &target)
        : path_(folderOf(target) + "/." + baseNameOf(target) + ".XXXXXX") {}
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    ~TemporaryFile() {
        fd_.reset();
        if (created_ && !committed_) {
            int savedErrno = errno;
            ::unlink(path_.c_str());
            errno = savedErrno;
        }
    }

    bool create() {
        if (faultInjectedAt(KORECDEV_FAULT_CREATE_TEMP)) {
            return false;
        }
        fd_.reset(::mkostemp(&path_[0], O_CLOEXEC));
        created_ = fd_.valid();
        return created_;
    }
    // Owner first: fchown clears set-id bits that fchmod then puts back.
    bool takeOwnerAndMode(uid_t owner, gid_t group, mode_t mode) {
        return ::fchown(fd_.get(), owner, group) == 0 && ::fchmod(fd_.get(), mode) == 0;
    }
    bool takeMode(mode_t mode) { return ::fchmod(fd_.get(), mode) == 0; }
    bool fill(const std::string &bytes) {
        if (!writeAll(fd_.get(), bytes)) {
            return false;
        }
        if (faultInjectedAt(KORECDEV_FAULT_FSYNC)) {
            return false;
        }
        return ::fsync(fd_.get()) == 0;
    }
    bool renameOver(const std::string &target) {
        if (faultInjectedAt(KORECDEV_FAULT_RENAME) ||
            ::rename(path_.c_str(), target.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }
    // For a new file: link() never replaces a file that another writer created meanwhile.
    // The temporary name is removed either way.
    bool linkAsNew(const std::string &target) {
        return !faultInjectedAt(KORECDEV_FAULT_RENAME) &&
               ::link(path_.c_str(), target.c_str()) == 0;
    }

  private:
    std::string path_;
    UniqueFd fd_;
    bool created_ = false;
    bool committed_ = false;
};

// ".<name>." and six letters or digits: the names TemporaryFile gives for this target.
bool isTemporaryNameOf(const std::string &entry, const std::string &baseName) {
    const std::string prefix = "." + baseName + ".";
    if (entry.size() != prefix.size() + kTemporarySuffixLength ||
        entry.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < entry.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(entry[i]);
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) {
            return false;
        }
    }
    return true;
}

// A writer killed between creating its temporary file and the rename leaves the file behind.
// Called with the target's flock held: every writer of an existing file holds it, so any
// temporary name of the target is such a leftover. A creator of a missing file holds no
// lock; if its temporary file goes here, its link() fails and it edits the file that now
// exists instead. Best effort: a leftover that cannot be removed is no reason to fail.
void removeLeftoverTemporaries(const std::string &target) noexcept {
    const int savedErrno = errno;
    try {
        const std::string folder = folderOf(target);
        const std::string baseName = baseNameOf(target);
        std::unique_ptr<DIR, int (*)(DIR *)> listing(::opendir(folder.c_str()), ::closedir);
        while (listing) {
            const dirent *entry = ::readdir(listing.get());
            if (entry == nullptr) {
                break;
            }
            if (isTemporaryNameOf(entry->d_name, baseName)) {
                ::unlinkat(::dirfd(listing.get()), entry->d_name, 0);
            }
        }
    } catch (const std::exception &) {
        // Out of memory: the leftovers wait for the next write.
    }
    errno = savedErrno;
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class CreateOutcome { Created, AlreadyExists, Failed };

CreateOutcome createNewFile(const std::string &path, const std::string &bytes) {
    TemporaryFile temporary(path);
    if (!temporary.create() || !temporary.takeMode(kNewFileMode) || !temporary.fill(bytes)) {
        return CreateOutcome::Failed;
    }
    if (!temporary.linkAsNew(path)) {
        // ENOENT: a writer of the file that appeared meanwhile cleared this temporary file.
        return errno == EEXIST || errno == ENOENT ? CreateOutcome::AlreadyExists
                                                  : CreateOutcome::Failed;
    }
    return CreateOutcome::Created;
}

bool replaceFile(const std::string &path, const struct stat &original, const std::string &bytes) {
    TemporaryFile temporary(path);
    return temporary.create() &&
           temporary.takeOwnerAndMode(original.st_uid, original.st_gid,
                                      original.st_mode & kPermissionBits) &&
           temporary.fill(bytes) && temporary.renameOver(path);
}

// After a create: the leftovers of creators killed earlier are cleared under the new file's
// lock, unless another writer has replaced it meanwhile (that writer cleared them).
void removeLeftoversBesideNewFile(const std::string &path) noexcept {
    UniqueFd created(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat opened;
    struct stat named;
    if (created.valid() && lockExclusive(created.get()) && ::fstat(created.get(), &opened) == 0 &&
        ::lstat(path.c_str(), &named) == 0 && sameFile(opened, named)) {
        removeLeftoverTemporaries(path);
    }
}

} // namespace

ReadOutcome readWholeFile(const char *path, std::string &bytes) {
    UniqueFd fd;
    unsigned long long size = 0;
    ReadOutcome opened = kovadev::openRegularFile(path, fd, size);
    if (opened != ReadOutcome::Read) {
        return opened;
    }
    return readAll(fd.get(), size, bytes) ? ReadOutcome::Read : ReadOutcome::Failed;
}

int editFile(const char *path, const char *entry, MissingFile missing, CurrentText current,
             const Editor &edit) {
    const std::string target = path;
    // Taken now: once the new file is in place, nothing may fail for want of memory.
    const std::string folder = folderOf(target);
    // Each retry follows another writer's finished replace, so the editors as a whole always
    // progress; a cap would fail a writer merely for being unlucky under contention.
    for (;;) {
        // O_NOFOLLOW: the temporary file must never land beside a link's target instead.
        UniqueFd original(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!original.valid() && errno == ELOOP) {
            return fail(KORECDEV_ERR_PATH_REFUSED, entry);
        }
        if (!original.valid() && errno == ENOENT) {
            if (missing == MissingFile::Fail) {
                return fail(KORECDEV_ERR_NOT_FOUND, entry);
            }
            std::string replacement;
            if (int code = edit(nullptr, replacement)) {
                return fail(code, entry);
            }
            CreateOutcome created = createNewFile(target, replacement);
            if (created == CreateOutcome::AlreadyExists) {
                continue; // another writer made it first: edit that one
            }
            if (created == CreateOutcome::Failed) {
                return fail(KORECDEV_ERR_WRITE, entry);
            }
            removeLeftoversBesideNewFile(target);
            return syncFolder(folder) ? 0 : fail(KORECDEV_ERR_WRITE, entry);
        }
        if (!original.valid()) {
            return fail(KORECDEV_ERR_READ, entry);
        }

        if (!lockExclusive(original.get())) {
            return fail(KORECDEV_ERR_WRITE, entry);
        }
        // Another writer may have renamed its new file over the path while this one waited.
        struct stat opened;
        struct stat named;
        if (::fstat(original.get(), &opened) != 0) {
            return fail(KORECDEV_ERR_READ, entry);
        }
        if (::lstat(path, &named) != 0 || !sameFile(opened, named)) {
            continue;
        }
        if (!S_ISREG(opened.st_mode)) {
            return fail(KORECDEV_ERR_PATH_REFUSED, entry);
        }
        removeLeftoverTemporaries(target);

        std::string text;
        if (current == CurrentText::Read &&
            !readAll(original.get(), static_cast<unsigned long long>(opened.st_size), text)) {
            return fail(KORECDEV_ERR_READ, entry);
        }
        std::string replacement;
        if (int code = edit(current == CurrentText::Read ? &text : nullptr, replacement)) {
            return fail(code, entry);
        }
        if (!replaceFile(target, opened, replacement)) {
            return fail(KORECDEV_ERR_WRITE, entry);
        }
        // The lock goes with `original` only now, after the new file is in place.
        return syncFolder(folder) ? 0 : fail(KORECDEV_ERR_WRITE, entry);
    }
}

} // namespace kovacore
