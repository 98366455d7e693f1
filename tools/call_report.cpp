#include "call_report.h"

#include <cstdio>

#include "kovacore.h"

namespace kovaafp_cli {

void reportFailedCall(const char *what, const char *exportName, int result) {
    // Read before anything else can touch this thread's last error.
    const unsigned lastError = static_cast<unsigned>(KORECErrGet());
    std::fprintf(stderr, "kovaafp: %s: %s returned %d (last error 0x%04X)\n", what, exportName,
                 result, lastError);
}

int exitStatusOf(const char *what, const char *exportName, int result) {
    if (callFailed(result)) {
        reportFailedCall(what, exportName, result);
        return kExitFailure;
    }
    return kExitSuccess;
}

} // namespace kovaafp_cli
