// A fixed path mapped under the sandbox root, in a buffer of its own.
#ifndef KOVACORE_MAPPED_PATH_H
#define KOVACORE_MAPPED_PATH_H

#include <climits>

#include "kovacore_dev.h"

namespace kovacore {

class MappedPath {
  public:
    // ok() is false for a null path or one that does not fit PATH_MAX once mapped.
    explicit MappedPath(const char *path) noexcept
        : ok_(path != nullptr && path[0] != '\0' &&
              KORECDevResolvePath(path, mapped_, sizeof mapped_) == 0) {}
    bool ok() const noexcept { return ok_; }
    const char *c_str() const noexcept { return mapped_; }

  private:
    char mapped_[PATH_MAX] = {};
    bool ok_;
};

} // namespace kovacore

#endif
