// KOVAUISetAFP: applies the AFP page's Time Machine share.
#include <cstring>
#include <syslog.h>

#include "diagnostics.h"
#include "kovaafp.h"
#include "kovacore.h"
#include "time_machine_share.h"

namespace {

constexpr const char *kSourceFile = "afputil_ui_set_afp";

constexpr int kCurrentShareFailedLine = 31;
constexpr int kStoreFailedLine = 36;

} // namespace

extern "C" int KOVAUISetAFP(int apply, const char *share) noexcept {
    using namespace kovaafp;

    if (share == nullptr || apply == 0) {
        return 0;
    }

    char currentShare[kCurrentShareSize] = {};
    if (KOVAAFPTimeMachineGet(currentShare, kCurrentShareSize) < 0) {
        // Debug only: the Time Machine functions have already logged the error.
        logMessage(LOG_DEBUG, "%s:%d [%X] Failed to KORECFileGetKeyValue 'time_machine_share'",
                   kSourceFile, kCurrentShareFailedLine, static_cast<unsigned>(KORECErrGet()));
        return -1;
    }
    // Exact on purpose: a share that differs only in letter case is stored
    // again in the page's own spelling.
    if (std::strcmp(currentShare, share) == 0) {
        return 0;
    }
    if (KOVAAFPTimeMachineSet(nullptr, share) < 0) {
        logMessage(LOG_ERR,
                   "%s:%d Failed to KOVAAFPTimeMachineSet 'time_machine_share', errno=0x%X",
                   kSourceFile, kStoreFailedLine, static_cast<unsigned>(KORECErrGet()));
        return -1;
    }
    return 0;
}
