// SPDX-FileCopyrightText: 2026-2027 libkovaafp developers
// SPDX-License-Identifier: LGPL-2.1-or-later

// RAII guards for the C resources the library takes: one guard per resource.
#ifndef KOVAAFP_SCOPE_GUARD_H
#define KOVAAFP_SCOPE_GUARD_H

#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <utility>

namespace kovaafp {

// Runs a callable when the scope ends, unless dismissed.
template <typename Callable> class ScopeExit {
  public:
    explicit ScopeExit(Callable callable) noexcept : callable_(std::move(callable)) {}
    ScopeExit(const ScopeExit &) = delete;
    ScopeExit &operator=(const ScopeExit &) = delete;
    ~ScopeExit() {
        if (active_) {
            callable_();
        }
    }
    void dismiss() noexcept { active_ = false; }

  private:
    Callable callable_;
    bool active_ = true;
};

struct FreeDeleter {
    void operator()(void *block) const noexcept { std::free(block); }
};

template <typename T> using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;

// An open file descriptor, closed when the scope ends; -1 holds none.
class UniqueFd {
  public:
    UniqueFd() = default;
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }

    void reset(int fd) noexcept {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }
    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace kovaafp

#endif
