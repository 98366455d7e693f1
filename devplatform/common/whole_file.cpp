// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

#include "whole_file.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kovadev {

// Reads a regular file in two steps, which can also be used apart: open and check it, then fill a
// string of the size fstat gave. readWholeFile chains them, and its UniqueFd closes the descriptor
// on every return.
ReadOutcome openRegularFile(const char *path, UniqueFd &fd, unsigned long long &size) {
    fd.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        // ENOENT also stands for a missing parent folder or a dangling link.
        return errno == ENOENT ? ReadOutcome::Missing : ReadOutcome::Failed;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0) {
        // The descriptor stays open in the caller's fd, and size is not set.
        return ReadOutcome::Failed;
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return ReadOutcome::Failed;
    }
    size = static_cast<unsigned long long>(info.st_size);
    return ReadOutcome::Read;
}

bool readOpenFile(int fd, unsigned long long size, std::string &bytes) {
    // Checked before resize(), so that an oversized file fails with EFBIG instead of a huge
    // allocation.
    if (size >= static_cast<unsigned long long>(SSIZE_MAX)) {
        errno = EFBIG;
        return false;
    }
    bytes.resize(static_cast<size_t>(size));
    size_t filled = 0;
    // One read in practice; more only if the kernel hands out less than asked.
    while (filled < bytes.size()) {
        ssize_t got = ::read(fd, &bytes[filled], bytes.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break; // shrank since its size was taken
        }
        filled += static_cast<size_t>(got);
    }
    // Drops the zero bytes that resize() added but no read filled: 10 expected and 6 read leaves
    // 6.
    bytes.resize(filled);
    return true;
}

ReadOutcome readWholeFile(const char *path, std::string &bytes) {
    bytes.clear();
    UniqueFd fd;
    unsigned long long size = 0;
    ReadOutcome opened = openRegularFile(path, fd, size);
    if (opened != ReadOutcome::Read) {
        return opened;
    }
    return readOpenFile(fd.get(), size, bytes) ? ReadOutcome::Read : ReadOutcome::Failed;
}

} // namespace kovadev
