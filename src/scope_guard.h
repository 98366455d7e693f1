// RAII guards for the C resources the library takes: one guard per resource.
#ifndef KOVAAFP_SCOPE_GUARD_H
#define KOVAAFP_SCOPE_GUARD_H

#include <cstdio>
#include <cstdlib>
#include <memory>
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

struct FileCloser {
    void operator()(std::FILE *file) const noexcept { std::fclose(file); }
};

template <typename T> using UniqueMalloc = std::unique_ptr<T, FreeDeleter>;
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

} // namespace kovaafp

#endif
