#include <cstdio>
#include <cstdlib>

#include "kovacore_dev.h"

extern "C" int KORECDevResolvePath(const char *path, char *out, size_t size) {
    // secure_getenv: a set-uid program must never be redirected by its caller's environment.
    const char *root = secure_getenv("KOVA_ROOT");
    if (root == nullptr || root[0] == '\0' || path == nullptr || path[0] != '/') {
        root = "";
    }
    int written = std::snprintf(out, size, "%s%s", root, path == nullptr ? "" : path);
    return written >= 0 && static_cast<size_t>(written) < size ? 0 : -1;
}
