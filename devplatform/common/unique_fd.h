// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// Owns one file descriptor; closes it when the scope ends.
#ifndef KOVADEV_UNIQUE_FD_H
#define KOVADEV_UNIQUE_FD_H

#include <unistd.h>

namespace kovadev {

// Gives a descriptor one owner at a time: moves hand it over through release(), which leaves -1
// behind, and the destructor and move assignment close through reset().
class UniqueFd {
  public:
    explicit UniqueFd(int fd = -1) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        // release() runs first, so a self-move finds fd_ at -1, closes nothing and stores the same
        // descriptor back.
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_;
};

} // namespace kovadev

#endif
